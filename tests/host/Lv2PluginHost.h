#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Loads the built LV2 bundle through JUCE's LV2 hosting classes, as an LV2 host does: the bundle's
// folder is searched, the plug-in is found by its URI.
namespace Lv2PluginHost
{
    juce::File bundle();
    juce::String uri();

    // A new instance of the bundle's plug-in, or nullptr (with the reason in error).
    std::unique_ptr<juce::AudioPluginInstance> loadInstance (juce::String& error, double sampleRate = 48000.0, int blockSize = 512);

    // The same for another LV2 bundle of this build (the benchmarks' minimal plug-in).
    std::unique_ptr<juce::AudioPluginInstance> loadInstanceOf (const juce::File& bundle, const juce::String& uri,
                                                               juce::String& error, double sampleRate = 48000.0, int blockSize = 512);

    // The plug-in's own bytes inside a state of JUCE's LV2 host (the host keeps the plug-in's
    // state property in Turtle); empty if there are none.
    juce::MemoryBlock pluginOwnState (const juce::MemoryBlock& hostState);

    // The host's state with the plug-in's own bytes replaced by these.
    juce::MemoryBlock withPluginOwnState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& own);
} // namespace Lv2PluginHost
