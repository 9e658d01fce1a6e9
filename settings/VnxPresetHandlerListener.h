#pragma once

#include <juce_core/juce_core.h>

#include <map>

// What the preset handler tells its listeners, synchronously on the calling thread.
class VnxPresetHandlerListener
{
public:
    virtual ~VnxPresetHandlerListener() = default;

    // A preset was applied: its name and its integer values by parameter ID.
    virtual void PresetChanged (const juce::String& name, const std::map<juce::String, int>& values) = 0;

    // The parameter tree is about to be replaced.
    virtual void BeforeStateUpdate() = 0;

    // The parameter tree has been replaced.
    virtual void AfterStateUpdate() = 0;

    // The current state was saved as a preset under this name.
    virtual void AfterPresetSaved (const juce::String& name) = 0;
};
