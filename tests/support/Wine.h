#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

// Whether this Windows program runs under wine, which lacks some of Windows' file and socket
// semantics; false elsewhere.
inline bool runningUnderWine()
{
#if defined(_WIN32)
    const auto ntdll = ::GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress (ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}
