#include "tests/host/PluginHost.h"

namespace PluginHost
{
    juce::File bundle()
    {
        return juce::File (GROVIK_VST3_BUNDLE);
    }

    std::unique_ptr<juce::AudioPluginInstance> loadInstance (juce::String& error, double sampleRate, int blockSize)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle().getFullPathName());
        if (types.isEmpty())
        {
            error = "no plug-in found in " + bundle().getFullPathName();
            return nullptr;
        }
        return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        return nullptr;
    }
} // namespace PluginHost
