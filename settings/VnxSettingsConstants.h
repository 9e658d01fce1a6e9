#pragma once

#include <juce_core/juce_core.h>

// Keys of the per-user settings file. Each reader passes its own default when it reads.
namespace VnxSettingsConstants
{
    inline const juce::String HubLocation { "HubLocation" };           // "Local" or "Remote"; default "Local"
    inline const juce::String MasterIpAddress { "MasterIpAddress" };   // dotted IPv4 text; default "127.0.0.1"
    inline const juce::String WindowResolution { "WindowResolution" }; // "75%" ... "400%"; default "100%"

    inline const juce::String DefaultHubLocation { "Local" };
    inline const juce::String DefaultMasterIpAddress { "127.0.0.1" };
    inline const juce::String DefaultWindowResolution { "100%" };
} // namespace VnxSettingsConstants
