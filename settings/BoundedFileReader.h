#pragma once

#include "settings/BoundedRead.h"

#include <juce_core/juce_core.h>

#include <cstddef>

// BoundedRead for juce::File: the same rules and, outside Windows, the same code (see
// settings/BoundedRead.h), so that the plug-in and the command-line tool accept the same files.
namespace BoundedFileReader
{
    using Outcome = BoundedRead::Outcome;

    using Refusal = BoundedRead::Refusal;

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
