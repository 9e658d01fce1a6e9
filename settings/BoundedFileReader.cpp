/*
 * Gives JUCE callers a size-checked file read. On Windows the checks go through juce::File;
 * elsewhere both functions pass the full path to BoundedRead, and read repackages its answer as a
 * MemoryBlock. Nothing is kept between calls.
 */
#include "settings/BoundedFileReader.h"

namespace BoundedFileReader
{
#if JUCE_WINDOWS
    bool isRegularFileWithin (const juce::File& file, size_t maxBytes)
    {
        return file.existsAsFile() && (size_t) file.getSize() <= maxBytes;
    }

    Result read (const juce::File& file, size_t maxBytes)
    {
        if (! file.exists())
            return {};
        if (! file.existsAsFile())
            return { Outcome::Refused, {}, Refusal::NotRegularFile };
        if ((size_t) file.getSize() > maxBytes)
            return { Outcome::Refused, {}, Refusal::TooLarge };

        Result result { Outcome::Read, {}, Refusal::None };
        if (! file.loadFileAsData (result.data))
            return { Outcome::Refused, {}, Refusal::Unreadable };
        // The size is checked again on the bytes actually loaded, since the file may have grown
        // after the check above.
        if (result.data.getSize() > maxBytes)
            return { Outcome::Refused, {}, Refusal::TooLarge };
        return result;
    }
#else
    bool isRegularFileWithin (const juce::File& file, size_t maxBytes)
    {
        return BoundedRead::isRegularFileWithin (file.getFullPathName().toStdString(), maxBytes);
    }

    Result read (const juce::File& file, size_t maxBytes)
    {
        const auto bytes = BoundedRead::read (file.getFullPathName().toStdString(), maxBytes);
        Result result { bytes.outcome, {}, bytes.refusal };
        // A refused or missing file arrives with no bytes, so this appends nothing.
        result.data.append (bytes.data.data(), bytes.data.size());
        return result;
    }
#endif
} // namespace BoundedFileReader
