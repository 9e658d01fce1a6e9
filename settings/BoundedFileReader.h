#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Reads the plug-in's own small files (settings, presets) from places where anything can be: a
// named pipe, a device, a link to /dev/zero, a file grown by some other program. Only a regular
// file up to a size bound is opened, without blocking, and read once; anything else is refused.
namespace BoundedFileReader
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
        juce::MemoryBlock data;
        Refusal refusal = Refusal::None;
    };

    Result read (const juce::File& file, size_t maxBytes);

    // The same verdict without reading: is it a regular file within the bound?
    bool isRegularFileWithin (const juce::File& file, size_t maxBytes);
} // namespace BoundedFileReader
