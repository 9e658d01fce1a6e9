#pragma once

#include "hub/Commands.h"
#include "plugin/EditorChangeListener.h"
#include "plugin/PluginDialogState.h"
#include "settings/VnxPresetHandler.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <string>

// The plug-in window. The processor calls the public operations below from any thread with its
// editor lock held; each of them only posts its work to the message thread.
class GrovikControlAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    using HardwareList = std::map<std::string, AvailableHardwareCommand::AvailableHardwareState>;

    GrovikControlAudioProcessorEditor (juce::AudioProcessor& processor,
                                       VnxPresetHandler& presetHandler,
                                       EditorChangeListener& changeListener,
                                       juce::AudioProcessorValueTreeState& valueTreeState,
                                       const HardwareList& availableHardware,
                                       const std::string& selectedHardwareId,
                                       juce::Value& masterIpAddress,
                                       int width,
                                       int height,
                                       bool hubRegistered,
                                       const std::string& presetName,
                                       bool presetModified);
    ~GrovikControlAudioProcessorEditor() override;

    void resized() override;

    void availableHardwareChanged (const std::string& hardwareId, AvailableHardwareCommand::AvailableHardwareState state);
    void setHardwareTargetResult (const std::string& hardwareId, bool success);
    void notifyConnectionToHardwareLost (const std::string& hardwareId, ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason reason);
    void clearAllAvailableHardwareList (const std::string& selectedHardwareId);
    void setDialogState (const PluginDialogState& state);
    void setDisplayedPresetText (const std::string& text);
    void setMeterValue (uint16_t value);

private:
    EditorChangeListener& changeListener;
    juce::GenericAudioProcessorEditor parameterList;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrovikControlAudioProcessorEditor)
};
