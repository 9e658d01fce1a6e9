#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <string>

// Loads the built VST3 bundle through JUCE's hosting classes, as a DAW would.
namespace PluginHost
{
    juce::File bundle();

    // What a host opens: the bundle, or on Windows the module inside it.
    juce::File loadableFile();

    // A new instance of the bundle's plug-in, or nullptr (with the reason in error).
    std::unique_ptr<juce::AudioPluginInstance> loadInstance (juce::String& error, double sampleRate = 48000.0, int blockSize = 512);

    // The plug-in's parameter with this name, or nullptr.
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name);

    // Writes the plug-in's per-user settings file (in the current home folder) with these values.
    void storeSettings (const std::map<juce::String, juce::String>& values);

    // The same, with only the hub address.
    void storeHubAddress (const std::string& address);

    // The names of the programs in the plug-in's program lists, read through the format's unit
    // interface.
    juce::StringArray programListNames (juce::AudioPluginInstance& instance);

    // The plug-in's own bytes inside a state blob of JUCE's VST3 host (what the plug-in wrote,
    // without the host's and the format wrapper's parts); empty if there are none.
    juce::MemoryBlock pluginOwnState (const juce::MemoryBlock& hostState);

    // A state blob of this instance in JUCE's VST3 host with the plug-in's own bytes replaced.
    juce::MemoryBlock stateWithPluginOwnState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& pluginOwn);

    // A state blob as the plug-in saves it, naming a hardware unit and a preset.
    juce::MemoryBlock stateNaming (juce::AudioPluginInstance& instance, const std::string& hardwareId, bool presetModified, const std::string& presetName);
} // namespace PluginHost
