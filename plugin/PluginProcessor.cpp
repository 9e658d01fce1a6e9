#include "plugin/PluginProcessor.h"

#include "plugin/ParameterTable.h"

namespace
{
    std::unique_ptr<juce::RangedAudioParameter> makeParameter (int index)
    {
        using namespace GrovikParameters;
        const auto& definition = Table[(size_t) index];
        const juce::ParameterID id { juce::String (index), VersionHint };

        switch (definition.kind)
        {
            case Kind::Switch:
                return std::make_unique<juce::AudioParameterBool> (id, definition.name, definition.defaultValue != 0);
            case Kind::Selector:
                return std::make_unique<juce::AudioParameterChoice> (id, definition.name,
                                                                     juce::StringArray (SelectorChoices, (int) std::size (SelectorChoices)),
                                                                     definition.defaultValue);
            case Kind::Stepped:
                break;
        }
        return std::make_unique<juce::AudioParameterInt> (id, definition.name, 0, definition.maximum, definition.defaultValue);
    }
} // namespace

GrovikControlAudioProcessor::GrovikControlAudioProcessor()
    // Both buses start deactivated; hosts activate the layout they use.
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), false)),
      parameterState (*this, nullptr, "Parameters", createParameterLayout())
{
    parameterState.state.setProperty ("version", Version, nullptr);

    for (int index = 0; index < GrovikParameters::Count; ++index)
        parameterState.addParameterListener (juce::String (index), this);
}

GrovikControlAudioProcessor::~GrovikControlAudioProcessor()
{
    isBeingDestroyed = true;

    for (int index = 0; index < GrovikParameters::Count; ++index)
        parameterState.removeParameterListener (juce::String (index), this);
}

juce::AudioProcessorValueTreeState::ParameterLayout GrovikControlAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int index = 0; index < GrovikParameters::Count; ++index)
    {
        auto parameter = makeParameter (index);
        parameter->addListener (this);
        layout.add (std::move (parameter));
    }

    return layout;
}

const juce::String GrovikControlAudioProcessor::getName() const { return "Grovik Control"; }
void GrovikControlAudioProcessor::prepareToPlay (double, int) {}
void GrovikControlAudioProcessor::releaseResources() {}

void GrovikControlAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    // The inputs share the buffer with the outputs and so pass through as they are; outputs
    // without an input of their own would otherwise carry whatever the host left in them.
    // AudioBuffer::clear skips channels that are already marked as clear.
    for (auto channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

double GrovikControlAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool GrovikControlAudioProcessor::acceptsMidi() const { return false; }
bool GrovikControlAudioProcessor::producesMidi() const { return false; }
bool GrovikControlAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* GrovikControlAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool GrovikControlAudioProcessor::hasEditor() const { return true; }
int GrovikControlAudioProcessor::getNumPrograms() { return 1; }
int GrovikControlAudioProcessor::getCurrentProgram() { return 0; }
void GrovikControlAudioProcessor::setCurrentProgram (int) {}
const juce::String GrovikControlAudioProcessor::getProgramName (int) { return {}; }
void GrovikControlAudioProcessor::changeProgramName (int, const juce::String&) {}

void GrovikControlAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::MemoryOutputStream stream (destData, true);
    parameterState.copyState().writeToStream (stream);
}

void GrovikControlAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
    if (tree.isValid())
        parameterState.replaceState (tree);
}

void GrovikControlAudioProcessor::parameterChanged (const juce::String&, float) {}
void GrovikControlAudioProcessor::parameterValueChanged (int, float) {}
void GrovikControlAudioProcessor::parameterGestureChanged (int, bool) {}
void GrovikControlAudioProcessor::handleCommands (std::vector<std::shared_ptr<ICommand>>&) {}
void GrovikControlAudioProcessor::connectionStateChanged (const VnxConnectionState&) {}
void GrovikControlAudioProcessor::currentEditorIsBeingDeleted() {}
void GrovikControlAudioProcessor::hardwareSelectionChanged (const std::string&) {}
void GrovikControlAudioProcessor::valueChanged (juce::Value&) {}
void GrovikControlAudioProcessor::PresetChanged (const juce::String&, const std::map<juce::String, int>&) {}
void GrovikControlAudioProcessor::BeforeStateUpdate() {}
void GrovikControlAudioProcessor::AfterStateUpdate() {}
void GrovikControlAudioProcessor::AfterPresetSaved (const juce::String&) {}
void GrovikControlAudioProcessor::sendFullStateToHardware() {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GrovikControlAudioProcessor();
}
