# Fails unless the module imports only DLLs that every Windows has: the C++ runtime, libgcc and
# winpthread must be linked in, and no library of ours may be looked for beside it.
#   cmake -DMODULE=<dll> -DOBJDUMP=<x86_64-w64-mingw32-objdump> -P CheckWindowsImports.cmake
cmake_minimum_required(VERSION 3.22)
set(systemLibraries
    advapi32 comctl32 comdlg32 crypt32 dwmapi dxgi gdi32 imm32 iphlpapi kernel32 msvcrt ole32 oleaut32
    opengl32 rpcrt4 setupapi shell32 shlwapi user32 uuid version winmm wininet ws2_32 wsock32
    api-ms-win-core-synch-l1-2-0)

execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cannot read the import table of ${MODULE}")
endif()

string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
if(NOT imports)
    message(FATAL_ERROR "no imports found in ${MODULE}")
endif()
set(foreign "")
foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" name "${line}")
    string(TOLOWER "${name}" name)
    string(REGEX REPLACE "\\.dll$" "" name "${name}")
    if(NOT name IN_LIST systemLibraries)
        list(APPEND foreign "${name}")
    endif()
    message(STATUS "imports ${name}")
endforeach()
if(foreign)
    message(FATAL_ERROR "imports libraries Windows does not have: ${foreign}")
endif()
