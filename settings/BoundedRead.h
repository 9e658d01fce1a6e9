#pragma once

#include <cstddef>
#include <string>

// Reads the product's small files (settings, presets, unit memories, earlier settings) from
// places where anything can be: a named pipe, a device, a link to /dev/zero, a link loop, a file
// grown by some other program. Only a regular file up to a size bound is opened, without
// blocking, and read once; anything else is refused, and nothing here can hang. No JUCE: the
// command-line tool reads the same files by the same rules.
//
// Links: the user's own files (settings, presets) may be links to regular files; the recall
// folders, shared by every process on the computer, are read without following any link.
//
// Any thread except the audio thread (it touches the disk).
namespace BoundedRead
{
    enum class Links
    {
        Follow, // a link to a regular file is read as that file
        Refuse  // a link is refused, and never followed, even if swapped in after the look
    };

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
        NotRegularFile, // a pipe, a device, a folder, a link to one of these or to itself (or any link, when refused)
        TooLarge,
        Unreadable
    };

    struct Result
    {
        Outcome outcome = Outcome::Missing;
        std::string data;
        Refusal refusal = Refusal::None;
    };

    Result read (const std::string& path, size_t maxBytes, Links links = Links::Follow);

    // The same verdict without reading: Missing, Read (a regular file within the bound, nothing
    // read) or Refused.
    Outcome look (const std::string& path, size_t maxBytes, Links links = Links::Follow);

    // Whether it is a regular file within the bound (links followed).
    bool isRegularFileWithin (const std::string& path, size_t maxBytes);
} // namespace BoundedRead
