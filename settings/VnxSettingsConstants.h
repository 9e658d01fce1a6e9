#pragma once

#include <juce_core/juce_core.h>

// Keys of the per-user settings file. Each reader passes its own default when it reads.
namespace VnxSettingsConstants
{
    inline const juce::String HubLocation { "HubLocation" };                           // "Local" or "Remote"; default "Local"
    inline const juce::String MasterIpAddress { "MasterIpAddress" };                   // dotted IPv4 text; default "127.0.0.1"
    inline const juce::String WindowResolution { "WindowResolution" };                 // "75%" ... "400%"; default "100%"
    inline const juce::String ProjectRecall { "ProjectRecall" };                       // "Send" or "Ask"; default "Send"
    inline const juce::String RemoteHubAddress { "RemoteHubAddress" };                 // the last remote address saved; none by default
    inline const juce::String ValuesInHost { "ValuesInHost" };                         // "Steps" or "PanelMarkings"; default "Steps"
    inline const juce::String UnitKnobsWriteAutomation { "UnitKnobsWriteAutomation" }; // "On" or "Off"; default "On"

    inline const juce::String DefaultHubLocation { "Local" };
    inline const juce::String DefaultMasterIpAddress { "127.0.0.1" };
    inline const juce::String DefaultWindowResolution { "100%" };
    inline const juce::String ValuesInHostSteps { "Steps" };
    inline const juce::String ValuesInHostMarkings { "PanelMarkings" };
    inline const juce::String DefaultValuesInHost { ValuesInHostSteps };

    // What opening a project does: send its values to the unit at once, or ask first when the
    // unit was last seen holding other values. Only the exact text "Ask" asks; anything else
    // (absent, hand-edited) sends, as the plug-in always did.
    inline const juce::String ProjectRecallSend { "Send" };
    inline const juce::String ProjectRecallAsk { "Ask" };
    inline const juce::String DefaultProjectRecall { ProjectRecallSend };

    // Whether the unit's own knobs write automation (host gestures around their changes). Only
    // the exact text "Off" switches it off.
    inline const juce::String UnitKnobsOn { "On" };
    inline const juce::String UnitKnobsOff { "Off" };
    inline const juce::String DefaultUnitKnobsWriteAutomation { UnitKnobsOn };
    inline bool unitKnobsWriteAutomation (const juce::String& stored) { return stored != UnitKnobsOff; }

    inline bool asksOnProjectOpen (const juce::String& storedProjectRecall) { return storedProjectRecall == ProjectRecallAsk; }
} // namespace VnxSettingsConstants
