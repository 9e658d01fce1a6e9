#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string>

// The state a host keeps in its project: the parameter tree in the framework's binary
// encoding, then the selected hardware ID and the preset name as zero-terminated UTF-8 with the
// preset-modified flag (one byte) between them. No header, no length, no padding.
namespace StateBlob
{
    struct Contents
    {
        juce::ValueTree parameters; // invalid when the first field does not decode
        std::string hardwareId;
        bool presetModified = false;
        std::string presetName;
    };

    void write (juce::OutputStream& stream, const juce::ValueTree& parameters, const std::string& hardwareId,
                bool presetModified, const std::string& presetName);

    // Reads any bytes at all without reading outside them, in time linear in their number. A
    // field that is cut off reads as empty (or clear); a first field that is not a well-formed
    // tree gives an invalid tree and leaves nothing for the other fields. A tree far larger than
    // any of ours is kept in part (a node's first 256 property names and the ones we read, the
    // first 1024 nodes and up to 1024 "PARAM" nodes of the root after them);
    // properties with empty names and children without a type are left out.
    Contents read (const void* data, size_t size);

    // The number of bytes a well-formed tree at the start of data occupies in the framework's
    // binary encoding, as its writer puts them (a missing tree, empty names included), or 0 when
    // the bytes are not one (cut off, negative or impossible counts, nesting deeper than any tree
    // of ours).
    size_t measureValueTree (const uint8_t* data, size_t size);
} // namespace StateBlob
