#pragma once

#include <juce_data_structures/juce_data_structures.h>

// A saved state whose root carries many foreign properties (180,000 make 10 MiB) before the
// processor's own parameters, followed by unit "GRVK000002", the modified flag and preset
// "Lead". Encoded by hand: building such a tree through the framework would itself take many
// seconds. Shared by the restore test and its benchmark.
inline juce::MemoryBlock largeForeignState (const juce::ValueTree& parameters, int foreignProperties)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    stream.writeString (parameters.getType().toString());
    stream.writeCompressedInt (foreignProperties + parameters.getNumProperties());
    for (int i = 0; i < foreignProperties; ++i)
    {
        stream.writeString (juce::String (i)); // named by number, as a foreign format might
        juce::var (juce::String::repeatedString ("v", 48)).writeToStream (stream);
    }
    for (int i = 0; i < parameters.getNumProperties(); ++i)
    {
        stream.writeString (parameters.getPropertyName (i).toString());
        parameters.getProperty (parameters.getPropertyName (i)).writeToStream (stream);
    }
    stream.writeCompressedInt (parameters.getNumChildren());
    for (const auto& child : parameters)
        child.writeToStream (stream);
    stream.writeString ("GRVK000002");
    stream.writeByte (1);
    stream.writeString ("Lead");
    stream.flush();
    return block;
}
