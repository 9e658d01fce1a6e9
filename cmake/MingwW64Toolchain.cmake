# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix threads).
# The third-party libraries come from scripts/windows-deps.sh, installed into GROVIK_WINDOWS_PREFIX.
#   cmake -S . -B build-windows/x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/MingwW64Toolchain.cmake

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_grovik_triple x86_64-w64-mingw32)
# The -posix compilers: std::thread and std::mutex need the winpthreads flavour.
set(CMAKE_C_COMPILER ${_grovik_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_grovik_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_grovik_triple}-windres)
# POCO's logging messages need a message compiler; cached, as POCO looks for mc.exe unless one is.
set(CMAKE_MC_COMPILER ${_grovik_triple}-windmc CACHE FILEPATH "Message compiler")

get_filename_component(_grovik_default_prefix "${CMAKE_CURRENT_LIST_DIR}/../build-windows/prefix" ABSOLUTE)
set(GROVIK_WINDOWS_PREFIX "${_grovik_default_prefix}" CACHE PATH
    "Where scripts/windows-deps.sh installed the Windows libraries")
# try_compile projects read this file again without the cache: hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GROVIK_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH "${GROVIK_WINDOWS_PREFIX}" /usr/${_grovik_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's MinGW zlib ships an import library next to libz.a; the plug-in must not need zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# pkg-config must see the cross-built .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${GROVIK_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${_grovik_triple}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# JUCE and POCO overflow the 2^15 sections of a plain COFF object.
set(CMAKE_C_FLAGS_INIT "-Wa,-mbig-obj")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")

# A host loads the plug-in on a bare Windows: everything but the system DLLs is linked in
# (libstdc++, libgcc and winpthread included).
set(_grovik_static_link "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_grovik_static_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_grovik_static_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_grovik_static_link}")

# Tests run on this machine through wine (a 64-bit capable wine is installed as plain `wine`).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
