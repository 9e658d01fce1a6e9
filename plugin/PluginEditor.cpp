#include "plugin/PluginEditor.h"

GrovikControlAudioProcessorEditor::GrovikControlAudioProcessorEditor (juce::AudioProcessor& processor,
                                                                      VnxPresetHandler&,
                                                                      EditorChangeListener& listener,
                                                                      juce::AudioProcessorValueTreeState&,
                                                                      const HardwareList&,
                                                                      const std::string&,
                                                                      juce::Value&,
                                                                      int width,
                                                                      int height,
                                                                      bool,
                                                                      const std::string&,
                                                                      bool)
    : juce::AudioProcessorEditor (processor),
      changeListener (listener),
      parameterList (processor)
{
    addAndMakeVisible (parameterList);
    setSize (width, height);
    setResizable (false, false);
}

GrovikControlAudioProcessorEditor::~GrovikControlAudioProcessorEditor()
{
    changeListener.currentEditorIsBeingDeleted();
}

void GrovikControlAudioProcessorEditor::resized()
{
    parameterList.setBounds (getLocalBounds());
}

void GrovikControlAudioProcessorEditor::availableHardwareChanged (const std::string&, AvailableHardwareCommand::AvailableHardwareState) {}
void GrovikControlAudioProcessorEditor::setHardwareTargetResult (const std::string&, bool) {}
void GrovikControlAudioProcessorEditor::notifyConnectionToHardwareLost (const std::string&, ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason) {}
void GrovikControlAudioProcessorEditor::clearAllAvailableHardwareList (const std::string&) {}
void GrovikControlAudioProcessorEditor::setDialogState (const PluginDialogState&) {}
void GrovikControlAudioProcessorEditor::setDisplayedPresetText (const std::string&) {}
void GrovikControlAudioProcessorEditor::setMeterValue (uint16_t) {}
