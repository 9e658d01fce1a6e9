#pragma once

#include <cstddef>
#include <string>

// Reads the plug-in's own small files (settings, presets) from places where anything can be: a
// named pipe, a device, a link to /dev/zero, a file grown by some other program. Only a regular
// file up to a size bound is opened, without blocking, and read once; anything else is refused.
// No JUCE: the command-line tool reads the same files by the same rules.
namespace BoundedRead
{
    enum class Outcome
    {
        Missing, // nothing there (or a link to nothing)
        Read,    // a regular file within the bound; its bytes are in data
        Refused  // something there that is not to be read: not a regular file, too large, unreadable
    };

    // Why a file was refused.
    enum class Refusal
    {
        None,
        NotRegularFile, // a pipe, a device, a folder, a link to one of these or to itself
        TooLarge,
        Unreadable
    };

    struct Result
    {
        Outcome outcome = Outcome::Missing;
        std::string data;
        Refusal refusal = Refusal::None;
    };

    Result read (const std::string& path, size_t maxBytes);

    // The same verdict without reading: is it a regular file within the bound?
    bool isRegularFileWithin (const std::string& path, size_t maxBytes);
} // namespace BoundedRead
