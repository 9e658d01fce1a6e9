#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// Reads the recall files (unit memories, earlier settings) from folders where anything can be:
// a named pipe, a device, a link to /dev/zero, a link loop, a file grown past any sense. Only a
// regular file that is not a link, up to a size bound, is opened (without blocking, without
// following a link) and read once; anything else is refused, and nothing here can hang.
//
// The same rules as the plug-in's settings reader (settings/BoundedFileReader), without JUCE and
// stricter on links: this one never follows one, since these folders are shared by every
// process on the computer. The two can become one reader once both live without JUCE.
//
// Any thread except the audio thread (it touches the disk).
namespace RecallFileReader
{
    enum class Outcome
    {
        Missing, // nothing there
        Read,    // a regular file within the bound; its bytes are in data
        Refused  // something there that is not to be read: a link, not a regular file, too large, unreadable
    };

    struct Result
    {
        Outcome outcome = Outcome::Missing;
        std::string data;
    };

    Result read (const std::filesystem::path& file, size_t maxBytes);

    // What is at path, without following a link: Missing, Read (a regular file within the bound,
    // nothing read) or Refused.
    Outcome look (const std::filesystem::path& file, size_t maxBytes);
} // namespace RecallFileReader
