# Fails unless a Windows program carries the manifest that opts into long paths.
#   cmake -DPROGRAM=<exe> -P CheckLongPathAware.cmake
cmake_minimum_required(VERSION 3.22)
file(STRINGS "${PROGRAM}" manifest REGEX "<ws2:longPathAware>true</ws2:longPathAware>")
if(NOT manifest)
    message(FATAL_ERROR "${PROGRAM} has no manifest with longPathAware")
endif()
message(STATUS "${PROGRAM}: ${manifest}")
