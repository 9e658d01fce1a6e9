#pragma once

#include <string>
#include <string_view>

// Windows refuses a path of 260 characters or more (248 for a folder) unless it is written in the
// "\\?\" form, which goes to the file system as it stands, or the program's manifest opts into
// long paths. A plug-in lives under its host's manifest, so its own file calls use this form.
// Pure text work, so it is built and tested on every system.
namespace LongPath
{
    // Paths shorter than this reach every Windows call as they are.
    inline constexpr size_t ShortLimit = 248;

    // An absolute Windows path ("C:\a\b", "C:/a/./b/../c", "\\server\share\x") of ShortLimit or
    // more characters in the "\\?\" form ("\\?\C:\a\c", "\\?\UNC\server\share\x"): separators
    // become backslashes and "." and ".." are resolved, since that form takes every name as it
    // stands. A shorter path, a relative one, or one in a "\\?\" or "\\.\" form already comes
    // back as it was.
    std::wstring windowsForm (std::wstring_view path);
} // namespace LongPath
