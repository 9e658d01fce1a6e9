#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The product keeps paths as UTF-8 text (the framework's strings are UTF-8). std::filesystem
// reads and writes a plain std::string in the system's narrow encoding, which on Windows is a
// code page, not UTF-8: a user name such as "Jörg" would come out garbled. These two go through
// UTF-8 explicitly; on Linux and macOS they are the same as path (text) and path.string().
namespace Utf8Path
{
    inline std::filesystem::path fromUtf8 (std::string_view text)
    {
        return std::filesystem::path (std::u8string (text.begin(), text.end()));
    }

    inline std::string toUtf8 (const std::filesystem::path& path)
    {
        const auto text = path.u8string();
        return std::string (text.begin(), text.end());
    }
} // namespace Utf8Path
