#pragma once

#include "hub/VnxCommunicationMessageHandler.h"
#include "plugin/EditorChangeListener.h"
#include "settings/VnxPresetHandlerListener.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// One plug-in instance: exposes the unit's 22 controls as host parameters and passes audio
// through untouched.
class GrovikControlAudioProcessor : public juce::AudioProcessor,
                                    public VnxCommunicationMessageHandler,
                                    public EditorChangeListener,
                                    public juce::Value::Listener,
                                    public VnxPresetHandlerListener,
                                    public juce::AudioProcessorParameter::Listener,
                                    public juce::AudioProcessorValueTreeState::Listener
{
public:
    GrovikControlAudioProcessor();
    ~GrovikControlAudioProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Listener interfaces
    void parameterChanged (const juce::String& parameterId, float newValue) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void handleCommands (std::vector<std::shared_ptr<ICommand>>& commands) override;
    void connectionStateChanged (const VnxConnectionState& state) override;
    void currentEditorIsBeingDeleted() override;
    void hardwareSelectionChanged (const std::string& hardwareId) override;
    void valueChanged (juce::Value& value) override;
    void PresetChanged (const juce::String& name, const std::map<juce::String, int>& values) override;
    void BeforeStateUpdate() override;
    void AfterStateUpdate() override;
    void AfterPresetSaved (const juce::String& name) override;

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void sendFullStateToHardware();

    juce::AudioProcessorValueTreeState& getParameterState() { return parameterState; }
    juce::String getInstanceId() const { return instanceId.toString(); }

    static inline const juce::String Version { "1.2.2" };

private:
    const juce::Uuid instanceId;
    std::atomic<bool> hardwareTargetConfirmed { false };
    std::atomic<bool> isBeingDestroyed { false };
    std::atomic<bool> stateUpdateInProgress { false };
    std::atomic<bool> presetModified { false };

    juce::AudioProcessorValueTreeState parameterState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrovikControlAudioProcessor)
};
