# A Windows program of ours opts into paths past 260 characters through its manifest (where the
# system has long paths enabled), so that the framework's file calls, which do not use the
# "\\?\" form, reach them too. Only for programs: a plug-in lives under its host's manifest and
# uses the "\\?\" form itself (settings/LongPath).
#   grovik_long_path_aware(<executable target>)
function(grovik_long_path_aware target)
    if(NOT WIN32)
        return()
    endif()
    # Resource 1 of type 24 (RT_MANIFEST) is the manifest Windows reads when it starts a program.
    set(rcFile "${CMAKE_BINARY_DIR}/long-path-aware/long-path-aware.rc")
    file(CONFIGURE OUTPUT "${rcFile}"
        CONTENT "1 24 \"${PROJECT_SOURCE_DIR}/cmake/LongPathAware.manifest\"\n")
    target_sources(${target} PRIVATE "${rcFile}")
    set_property(SOURCE "${rcFile}" APPEND PROPERTY OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/LongPathAware.manifest")
endfunction()
