#include "plugin/PluginProcessor.h"

#include "hub/WireFormat.h"
#include "plugin/HostValueText.h"
#include "plugin/PanelMarkings.h"
#include "plugin/ParameterMapping.h"
#include "plugin/PluginDialogState.h"
#include "plugin/PluginEditor.h"
#include "plugin/StateBlob.h"
#include "plugin/TextConversion.h"
#include "recall/EarlierSettingsFolder.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "ui/VnxGlobalDimensions.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <vector>

namespace
{
    // With "Values in the host" set to the panel's markings, a knob's texts in the host are the
    // panel's ("30 ms"), and a typed text is read as a physical value. Fixed for the instance's
    // life: the host reads a parameter's text functions once.
    bool hostShowsMarkings()
    {
        using namespace VnxSettingsConstants;
        return VnxApplicationSettings::getValue (ValuesInHost, DefaultValuesInHost) == ValuesInHostMarkings;
    }

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (int index, bool markings)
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
        if (! markings)
            return std::make_unique<juce::AudioParameterInt> (id, definition.name, 0, definition.maximum, definition.defaultValue);

        const auto attributes = juce::AudioParameterIntAttributes()
                                    .withStringFromValueFunction ([index] (int step, int) { return juce::String (HostValueText::textForStep (index, step)); })
                                    .withValueFromStringFunction ([index] (const juce::String& text) {
                                        return HostValueText::stepForText (index, text.toStdString());
                                    });
        return std::make_unique<juce::AudioParameterInt> (id, definition.name, 0, definition.maximum, definition.defaultValue, attributes);
    }

    // The control ID a parameter ID names: its leading decimal number as an unsigned byte.
    uint8_t controlIdOf (const juce::String& parameterId)
    {
        return (uint8_t) parameterId.getIntValue();
    }

    constexpr size_t HardwareIdLength = 10; // the hub's units are named with 10 characters

    // The plain value a parameter holds, clamped into its range, as the hardware gets it.
    double heldPlainValue (const juce::RangedAudioParameter& parameter)
    {
        const auto normalised = parameter.getValue();
        return ParameterMapping::hardwareValueFromNormalised (parameter, normalised > 0.0f ? std::min (normalised, 1.0f) : 0.0f);
    }

    // Whether a stored value reads as exactly this number: a number, a bool or a text such as a
    // preset file's "4.0". NaN, other texts and other kinds do not.
    bool holdsExactly (const juce::var& stored, double value)
    {
        if (stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isBool())
            return (double) stored == value;
        if (! stored.isString())
            return false;

        const auto text = stored.toString().toStdString();
        double parsed = 0.0;
        const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), parsed);
        return error == std::errc() && end == text.data() + text.size() && parsed == value;
    }

    // Every instance of this process, so that one answer can be given to all that wait for one.
    // Answers, construction and destruction run on the message thread.
    struct Instances
    {
        std::mutex lock;
        std::vector<GrovikControlAudioProcessor*> all;

        void add (GrovikControlAudioProcessor* p)
        {
            const std::lock_guard guard (lock);
            all.push_back (p);
        }

        void remove (GrovikControlAudioProcessor* p)
        {
            const std::lock_guard guard (lock);
            all.erase (std::remove (all.begin(), all.end(), p), all.end());
        }

        std::vector<GrovikControlAudioProcessor*> copy()
        {
            const std::lock_guard guard (lock);
            return all;
        }
    };

    Instances& instances()
    {
        static Instances registry;
        return registry;
    }

    // The hub address as every instance of this process sees it: a change made in one window's
    // settings moves them all.
    juce::Value& sharedHubAddress()
    {
        static juce::Value address;
        return address;
    }

    UnitSession::HubState sessionState (AvailableHardwareCommand::AvailableHardwareState state)
    {
        using State = AvailableHardwareCommand::AvailableHardwareState;
        switch (state)
        {
            case State::Claimed: return UnitSession::HubState::Claimed;
            case State::Removed: return UnitSession::HubState::Removed;
            case State::Available: break;
        }
        return UnitSession::HubState::Available;
    }

    AvailableHardwareCommand::AvailableHardwareState hubState (UnitSession::HubState state)
    {
        using State = AvailableHardwareCommand::AvailableHardwareState;
        switch (state)
        {
            case UnitSession::HubState::Claimed: return State::Claimed;
            case UnitSession::HubState::Removed: return State::Removed;
            case UnitSession::HubState::Available: break;
        }
        return State::Available;
    }

    bool projectRecallAsks()
    {
        using namespace VnxSettingsConstants;
        return asksOnProjectOpen (VnxApplicationSettings::getValue (ProjectRecall, DefaultProjectRecall));
    }

    // "at 14:02", or with the day when it was not today.
    juce::String lastSeenText (std::int64_t timeMs)
    {
        const juce::Time seen (timeMs);
        const auto now = juce::Time::getCurrentTime();
        auto text = "unit as last seen here at " + seen.formatted ("%H:%M");
        if (seen.getYear() != now.getYear() || seen.getDayOfYear() != now.getDayOfYear())
            text << " on " << seen.formatted ("%Y-%m-%d");
        return text;
    }
} // namespace

//==============================================================================
GrovikControlAudioProcessor::GrovikControlAudioProcessor()
    // Both buses start deactivated; hosts activate the layout they use.
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), false))
    , pluginBridge (this)
    , session ([this] { return pluginBridge.controlValues(); }, [] { return GrovikUnitRecall::nowMs(); })
    , parameterState (*this, nullptr, "Parameters", createParameterLayout())
{
    masterIpAddress.referTo (sharedHubAddress());
    masterIpAddress.addListener (this);
    instances().add (this);
    parameterState.state.setProperty ("version", Version, nullptr);

    presetHandler = std::make_unique<VnxPresetHandler> (parameterState);
    presetHandler->addListener (this);

    // A fresh instance holds the init preset's values and is compared with them, as an instance
    // that restored an empty state is, so that its first change shows the modified mark. Its
    // saved state still names no preset, as it always has.
    presetTracker.setReference (presetHandler->tryGetValuesForPresetFromName (VnxPresetHandler::InitPresetName).values);
    hasPresetName = true;

    for (int index = 0; index < GrovikParameters::Count; ++index)
    {
        parameters[(size_t) index] = parameterState.getParameter (juce::String (index));
        parameterState.addParameterListener (juce::String (index), this);

        // The link's copy of the unit's state holds every value from the start: a full state is
        // built from it alone, so it must never lack one.
        const auto& parameter = *parameters[(size_t) index];
        pluginBridge.rememberControlValue ((uint8_t) index, ParameterMapping::hardwareValueFromNormalised (parameter, parameter.getValue()));
    }
}

GrovikControlAudioProcessor::~GrovikControlAudioProcessor()
{
    // What the unit holds now goes to its memory while the link is still up to say so.
    sessionTicker.tickNow();
    sessionTicker.stop();
    instances().remove (this);
    GrovikUnitRecall::presetShown (this, {});

    masterIpAddress.removeListener (this);
    presetHandler->removeListener (this);
    isBeingDestroyed = true;
    {
        const std::lock_guard lock (hubLinkLock);
        pluginBridge.shutdown();
    }

    // Jobs already posted to the message thread find no processor any more.
    masterReference.clear();
    presetDisplayUpdater.stop();

    if (recall != nullptr)
        recall->flush();

    for (int index = 0; index < GrovikParameters::Count; ++index)
        parameterState.removeParameterListener (juce::String (index), this);
}

juce::AudioProcessorValueTreeState::ParameterLayout GrovikControlAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // An LV2 host reads the texts from the TTL files written at build time, with the steps.
    const bool markings = wrapperType != wrapperType_LV2 && hostShowsMarkings();
    for (int index = 0; index < GrovikParameters::Count; ++index)
    {
        auto parameter = makeParameter (index, markings);
        parameter->addListener (this);
        layout.add (std::move (parameter));
    }

    return layout;
}

//==============================================================================
const juce::String GrovikControlAudioProcessor::getName() const { return JucePlugin_Name; }
void GrovikControlAudioProcessor::prepareToPlay (double, int)
{
    artworkLease.prepare();
}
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
bool GrovikControlAudioProcessor::hasEditor() const { return true; }
int GrovikControlAudioProcessor::getNumPrograms() { return 1; }
int GrovikControlAudioProcessor::getCurrentProgram() { return 0; }
void GrovikControlAudioProcessor::setCurrentProgram (int) {}
// One program with a name: the VST3 wrapper publishes it in a program list, and a format
// validator rejects a list whose program has no name.
const juce::String GrovikControlAudioProcessor::getProgramName (int) { return ProgramName; }
void GrovikControlAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* GrovikControlAudioProcessor::createEditor()
{
    // Opening the window is as clear a sign of use as a state query: a host that never asks for
    // the state before the user looks (the Standalone app on its first run) still connects.
    ensureHubLinkRunning();
    artworkLease.prepare();

    const auto hardware = getAvailableHardware();
    auto selected = getSelectedHardwareId();
    if (hardware.find (selected) == hardware.end())
        selected.clear();
    const auto question = getRecallQuestion();

    // A stored size that does not fit the screen opens at the largest that does; the stored
    // choice is kept for a larger screen.
    const auto dimensions = VnxGlobalDimensions::fitToMainDisplay();
    presetDisplayUpdater.start();

    // Built with the editor lock held, so that whatever the hub reports after the list was
    // copied reaches the new editor instead of being lost.
    const Poco::Mutex::ScopedLock lock (editorLock);
    editor = new GrovikControlAudioProcessorEditor (*this, *presetHandler, *this, parameterState, hardware, selected,
                                                    masterIpAddress, dimensions.width, dimensions.height,
                                                    pluginBridge.isRegistered(), getCurrentPresetName(), presetModified);

    // A question that waited for a window.
    if (question)
        editor->showRecallQuestion (*question);
    return editor;
}

//==============================================================================
// Saved state

void GrovikControlAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    ensureHubLinkRunning();
    artworkLease.prepare();

    juce::MemoryOutputStream stream (destData, true);
    StateBlob::write (stream, stateToSave(), getSelectedHardwareId(), presetModified, getCurrentPresetName());
}

juce::ValueTree GrovikControlAudioProcessor::stateToSave()
{
    // copyState() writes the parameters' latest values into the tree before copying it; the
    // tree alone lags behind a change made less than a timer tick ago.
    auto tree = parameterState.copyState();

    // A value the parameter could not take (NaN, text, out of range, from a damaged project)
    // stays in the tree until the parameter next changes: save what the parameter holds. A value
    // the parameter holds exactly is left as it is, so that valid states keep their bytes.
    for (auto* parameter : parameters)
    {
        auto child = tree.getChildWithProperty ("id", parameter->getParameterID());
        if (! child.isValid())
            continue;
        const auto held = heldPlainValue (*parameter);
        if (! holdsExactly (child["value"], held))
            child.setProperty ("value", held, nullptr);
    }
    return tree;
}

void GrovikControlAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    artworkLease.prepare(); // in the background, while the state is read
    const auto blob = StateBlob::read (data, sizeInBytes > 0 ? (size_t) sizeInBytes : 0);

    // The session decides first (a hold must be in place before the parameters change), then
    // the parameters take the state, then the unit is asked for.
    const auto incoming = blob.parameters.isValid() ? valuesOfState (blob.parameters) : pluginBridge.controlValues();
    const bool askFirst = projectRecallAsks();
    feed ([&] (UnitSession& s) { return s.restore (blob.hardwareId, askFirst, incoming); });

    if (blob.parameters.isValid())
        parameterState.replaceState (blob.parameters);

    presetModified = blob.presetModified;
    setCurrentPresetName (toJuceString (blob.presetName));

    // The preset whose values the parameters are compared with from now on: the named one, also
    // when it was stored as modified, or the init preset when no name was stored. A preset that
    // is no longer known keeps the previous reference.
    if (blob.presetName.empty())
        setCurrentPresetName (VnxPresetHandler::InitPresetName);

    if (const auto preset = presetHandler->tryGetValuesForPresetFromName (toJuceString (getCurrentPresetName())); preset.found)
        presetTracker.setReference (preset.values);

    feed ([] (UnitSession& s) { return s.restoreApplied(); });

    // An open window's preset bar names what was restored, whether or not the mark changed.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<GrovikControlAudioProcessor> (this)] {
        if (auto* processor = weakThis.get())
            processor->showPresetTextInEditor (processor->presetModified);
    });
    ensureHubLinkRunning();
}

UnitSession::Values GrovikControlAudioProcessor::valuesOfState (const juce::ValueTree& tree) const
{
    // What each parameter will hold once the tree replaces the state; a parameter the tree does
    // not name keeps its value.
    auto values = pluginBridge.controlValues();
    for (size_t id = 0; id < parameters.size(); ++id)
    {
        const auto child = tree.getChildWithProperty ("id", parameters[id]->getParameterID());
        if (! child.isValid())
            continue;
        const auto normalised = parameters[id]->convertTo0to1 ((float) (double) child["value"]);
        values[id] = ParameterMapping::hardwareValueFromNormalised (*parameters[id], std::isfinite (normalised) ? juce::jlimit (0.0f, 1.0f, normalised) : 0.0f);
    }
    return values;
}

void GrovikControlAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    const std::lock_guard lock (presetNameLock);
    trackName = properties.name;
}

juce::String GrovikControlAudioProcessor::getTrackName() const
{
    const std::lock_guard lock (presetNameLock);
    return trackName;
}

//==============================================================================
// Hub link

void GrovikControlAudioProcessor::ensureHubLinkRunning()
{
    const std::lock_guard lock (hubLinkLock);
    if (pluginBridge.isRunning() || isBeingDestroyed)
        return;

    const auto address = VnxApplicationSettings::getValue (VnxSettingsConstants::MasterIpAddress,
                                                           VnxSettingsConstants::DefaultMasterIpAddress);
    startRecallLocked();
    pluginBridge.start (address.toStdString(), instanceId.toString().toStdString());
}

void GrovikControlAudioProcessor::restartHubLinkKeepingItsUnit (const std::string& hubAddress)
{
    const std::lock_guard lock (hubLinkLock);
    if (isBeingDestroyed)
        return;

    // The old hub's link stops first, so that nothing it reports lands after this. The project's
    // unit is kept and asked for at the new address, as after a restore.
    pluginBridge.shutdown();
    const bool askFirst = projectRecallAsks();
    feed ([&] (UnitSession& s) { return s.addressChanged (askFirst); });

    startRecallLocked();
    pluginBridge.start (hubAddress, instanceId.toString().toStdString());
}

void GrovikControlAudioProcessor::valueChanged (juce::Value& value)
{
    if (value == masterIpAddress)
        restartHubLinkKeepingItsUnit (value.toString().toStdString());
}

//==============================================================================
// Hub commands

template <typename Function>
void GrovikControlAudioProcessor::withEditor (Function&& f)
{
    const Poco::Mutex::ScopedLock lock (editorLock);
    if (editor != nullptr)
        f (*editor);
}

void GrovikControlAudioProcessor::handleCommands (std::vector<std::shared_ptr<ICommand>>& commands)
{
    if (isBeingDestroyed)
        return;

    for (const auto& command : commands)
    {
        if (command == nullptr)
            continue;

        switch (command->commandType())
        {
            case CommandType::AvailableHardware:
            {
                const auto& report = static_cast<const AvailableHardwareCommand&> (*command);
                feed ([&] (UnitSession& s) { return s.hubReport (report.hardwareId, sessionState (report.state)); });
                break;
            }
            case CommandType::HardwareTarget:
            {
                const auto& answer = static_cast<const HardwareTargetCommand&> (*command);
                // What this process handed over of the unit, newest first: no disk on this thread.
                const auto memory = recall != nullptr ? recall->latestMemory (answer.hardwareId) : std::nullopt;
                feed ([&] (UnitSession& s) { return s.targetAnswer (answer.hardwareId, answer.success, memory); });
                break;
            }
            case CommandType::ControlChanged:
            {
                const auto& change = static_cast<const ControlChangedCommand&> (*command);
                if (change.controlId == GrovikParameters::GainMeterControlId)
                    withEditor ([&] (auto& e) { e.setMeterValue (change.value); });
                else
                    feed ([&] (UnitSession& s) { return s.unitReported (change.controlId, change.value); });
                break;
            }
            case CommandType::ConnectionToHardwareLost:
            {
                const auto& lost = static_cast<const ConnectionToHardwareLostCommand&> (*command);
                const auto reason = lost.reason == ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason::Disconnected
                                        ? UnitSession::LostReason::Disconnected
                                        : UnitSession::LostReason::Reclaimed;
                feed ([&] (UnitSession& s) { return s.unitLost (lost.hardwareId, reason); });
                break;
            }
            case CommandType::HardwareRegistration:
            case CommandType::PluginRegistration:
                break; // the link itself deals with the registration
        }
    }
}

void GrovikControlAudioProcessor::connectionStateChanged (const VnxConnectionState& state)
{
    if (isBeingDestroyed)
        return;

    if (state == VnxConnectionState::Connected)
        feed ([] (UnitSession& s) { return s.connectionUp(); });
    else
        feed ([] (UnitSession& s) { return s.connectionDown(); });
}

void GrovikControlAudioProcessor::currentEditorIsBeingDeleted()
{
    {
        const Poco::Mutex::ScopedLock lock (editorLock);
        editor = nullptr;
    }
    presetDisplayUpdater.stop();
}

void GrovikControlAudioProcessor::hardwareSelectionChanged (const std::string& hardwareId)
{
    ensureRecall(); // the pick's grant compares with the unit's memory
    feed ([&] (UnitSession& s) { return s.pick (hardwareId); });
}

std::string GrovikControlAudioProcessor::heldHardwareId() const
{
    const std::lock_guard lock (sessionLock);
    return session.unitHeld();
}

bool GrovikControlAudioProcessor::isHardwareRequestPending (const std::string& hardwareId) const
{
    return pluginBridge.isHardwareTargetPending (hardwareId);
}

std::string GrovikControlAudioProcessor::hubConnectionTarget() const
{
    return pluginBridge.connectionTarget();
}

std::string GrovikControlAudioProcessor::hubConnectionProblem() const
{
    // Only a remote hub's: a local one that is missing is the "Waiting for Hub" notice's job.
    const auto location = VnxApplicationSettings::getValue (VnxSettingsConstants::HubLocation, VnxSettingsConstants::DefaultHubLocation);
    return location == VnxSettingsConstants::DefaultHubLocation ? std::string() : pluginBridge.lastConnectionProblem();
}

//==============================================================================
// Parameter sync

void GrovikControlAudioProcessor::parameterChanged (const juce::String& parameterId, float newValue)
{
    // Every change reaches the link's copy of the unit's state, in order, whether or not it is
    // sent on its own: a state replacement or a preset load is sent as one full state instead.
    const auto controlId = controlIdOf (parameterId);
    const auto value = ParameterMapping::hardwareValueFromPlain (newValue);

    if (pluginBridge.isRunning() && sendMode.load (std::memory_order_acquire) == UnitSession::SendMode::Send)
    {
        pluginBridge.sendControlChanged (controlId, value);
        return;
    }

    pluginBridge.rememberControlValue (controlId, value);

    // A change after the replacement, before sending resumes (the host automating meanwhile),
    // may have missed the full state that the replacement asked for.
    if (stateUpdateInProgress && ! replacingState)
        changesHeldBack = true;
}

void GrovikControlAudioProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    // Runs on whatever thread changed the parameter, the audio thread among them: no lock, no
    // allocation on this path.
    if (! pluginBridge.isRunning() || stateUpdateInProgress || ! hasPresetName)
        return;
    if (parameterIndex < 0 || parameterIndex >= GrovikParameters::Count)
        return;

    const auto plain = ParameterMapping::hardwareValueFromNormalised (*parameters[(size_t) parameterIndex], newValue);
    const auto anyChanged = presetTracker.update (parameterIndex, plain);
    if (! anyChanged.has_value())
        return;

    const auto oldFlag = presetModified.exchange (*anyChanged);
    if (oldFlag != *anyChanged)
        presetDisplayUpdater.post (oldFlag);
}

void GrovikControlAudioProcessor::parameterGestureChanged (int, bool) {}

void GrovikControlAudioProcessor::PresetDisplayUpdater::start()
{
    oldFlagPending = NoneOutstanding; // a new editor shows the mark as it is now
    startTimer (IntervalMs);
}

void GrovikControlAudioProcessor::PresetDisplayUpdater::stop()
{
    stopTimer();
}

void GrovikControlAudioProcessor::PresetDisplayUpdater::post (bool oldFlag)
{
    // Only the first transition since the last delivery counts: the display compares it with
    // the flag as it is when the message thread gets to it.
    int expected = NoneOutstanding;
    oldFlagPending.compare_exchange_strong (expected, oldFlag ? 1 : 0);
}

void GrovikControlAudioProcessor::PresetDisplayUpdater::timerCallback()
{
    const auto oldFlag = oldFlagPending.exchange (NoneOutstanding);
    if (oldFlag == NoneOutstanding)
        return;

    const bool modifiedNow = processor.presetModified;
    if ((oldFlag == 1) != modifiedNow)
        processor.showPresetTextInEditor (modifiedNow);
}

void GrovikControlAudioProcessor::showPresetTextInEditor (bool modified)
{
    auto name = getCurrentPresetName();
    if (name.empty())
        name = VnxPresetHandler::InitPresetName.toStdString(); // a fresh instance's
    withEditor ([&] (auto& e) { e.setDisplayedPresetText (modified ? name + "*" : name); });
}

void GrovikControlAudioProcessor::sendFullStateToHardware()
{
    // Built by the link from its own copy when the packet leaves: reading the parameters here
    // would race a change on the audio thread and could send the older value last.
    pluginBridge.sendFullState();
}

void GrovikControlAudioProcessor::BeforeStateUpdate()
{
    replacingState = true;
    stateUpdateInProgress = true;
    feed ([] (UnitSession& s) { return s.replacementStarted(); });
}

void GrovikControlAudioProcessor::AfterStateUpdate()
{
    replacingState = false;
    feed ([] (UnitSession& s) { return s.replacementEnded(); });

    // Sending resumes only once the message thread has dealt with what the replacement queued.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<GrovikControlAudioProcessor> (this)] {
        auto* processor = weakThis.get();
        if (processor == nullptr)
            return;

        processor->stateUpdateInProgress = false;
        const bool heldBack = processor->changesHeldBack.exchange (false);
        processor->feed ([heldBack] (UnitSession& s) { return s.replacementResumed (heldBack); });
    });
}

void GrovikControlAudioProcessor::PresetChanged (const juce::String& name, const std::map<juce::String, int>& values)
{
    if (name.isEmpty())
        return;

    // The preset is what the user wants now: it ends a question, and what it overwrites on the
    // unit is kept first.
    adoptPresetReference (name, values);
    const auto preset = name.toStdString();
    feed ([&] (UnitSession& s) { return s.presetLoaded (EarlierSettingsFolder::presetCause (preset), preset); });
}

void GrovikControlAudioProcessor::AfterPresetSaved (const juce::String& name)
{
    adoptPresetReference (name, presetHandler->tryGetValuesForPresetFromName (name).values);
}

void GrovikControlAudioProcessor::adoptPresetReference (const juce::String& name, const std::map<juce::String, int>& values)
{
    presetTracker.clearChanges();
    setCurrentPresetName (name);
    presetModified = false;
    presetTracker.setReference (values);
}

//==============================================================================

void GrovikControlAudioProcessor::setCurrentPresetName (const juce::String& name)
{
    {
        const std::lock_guard lock (presetNameLock);
        currentPresetName = name.toStdString();
        hasPresetName = ! currentPresetName.empty();
    }
    GrovikUnitRecall::presetShown (this, name.toStdString()); // never pruned while shown
}

std::string GrovikControlAudioProcessor::getCurrentPresetName() const
{
    const std::lock_guard lock (presetNameLock);
    return currentPresetName;
}

std::string GrovikControlAudioProcessor::getSelectedHardwareId() const
{
    const std::lock_guard lock (sessionLock);
    return session.unitWanted();
}

GrovikControlAudioProcessor::HardwareList GrovikControlAudioProcessor::getAvailableHardware() const
{
    HardwareList list;
    const std::lock_guard lock (sessionLock);
    for (const auto& [id, state] : session.hubList())
        list[id] = hubState (state);
    return list;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GrovikControlAudioProcessor();
}

//==============================================================================
// The unit session

template <typename Event>
void GrovikControlAudioProcessor::feed (Event&& event)
{
    UnitSession::Actions later;
    {
        const std::lock_guard lock (sessionLock);
        for (auto& action : event (session))
            if (! carryOutOnLink (action))
                later.push_back (std::move (action));
    }

    for (const auto& action : later)
        carryOut (action);
}

bool GrovikControlAudioProcessor::carryOutOnLink (const UnitSession::Action& action)
{
    // With sessionLock held: these decide what reaches the unit, in the session's order.
    using Kind = UnitSession::Action::Kind;
    switch (action.kind)
    {
        case Kind::RequestUnit:
            pluginBridge.setHardwareTarget (action.unit);
            return true;
        case Kind::CancelRequest:
            pluginBridge.cancelHardwareTarget (action.unit);
            return true;
        case Kind::SendFullState:
            pluginBridge.sendFullState();
            return true;
        case Kind::SetMode:
            sendMode.store (action.mode, std::memory_order_release);
            pluginBridge.holdFullStates (action.mode == UnitSession::SendMode::HoldAsking);
            return true;
        default:
            return false;
    }
}

void GrovikControlAudioProcessor::carryOut (const UnitSession::Action& action)
{
    using Kind = UnitSession::Action::Kind;
    using Reason = ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason;

    switch (action.kind)
    {
        case Kind::KeepEarlierSetting:
            if (recall == nullptr)
                break;
            if (! action.preset.empty())
                recall->keepEarlierSettingBeforePreset (action.unit, action.preset, action.values);
            else
                recall->keepEarlierSetting (action.unit, action.cause, action.values);
            break;
        case Kind::HandToMemory:
            if (recall != nullptr)
                recall->remember (action.unit, action.values, action.timeMs);
            break;
        case Kind::ReadMemory:
        {
            // Asked for by a restore or a pick, on a thread that may read a small file.
            ensureRecall();
            const auto memory = recall->readMemory (action.unit);
            feed ([&] (UnitSession& s) { return s.memoryRead (action.unit, memory); });
            break;
        }
        case Kind::ShowQuestion:
        {
            const auto content = recallQuestionContent (action.question);
            withEditor ([&] (auto& e) { e.showRecallQuestion (content); });
            break;
        }
        case Kind::EndQuestion:
            withEditor ([] (auto& e) { e.withdrawRecallQuestion(); });
            break;
        case Kind::SetParameters:
            // "Keep unit": the parameters take the unit's values (the host hears of each) while
            // sending is held; the session then sends them back as one full state.
            for (size_t id = 0; id < parameters.size(); ++id)
                parameters[id]->setValueNotifyingHost (ParameterMapping::normalisedFromHardwareValue (*parameters[id], action.values[id]));
            feed ([] (UnitSession& s) { return s.parametersApplied(); });
            break;
        case Kind::SetParameter:
        {
            auto* parameter = parameters[(size_t) action.control];
            parameter->setValueNotifyingHost (ParameterMapping::normalisedFromHardwareValue (*parameter, action.value));
            break;
        }
        case Kind::ListUnit:
            withEditor ([&] (auto& e) { e.availableHardwareChanged (action.unit, hubState (action.state)); });
            break;
        case Kind::TargetResult:
            withEditor ([&] (auto& e) { e.setHardwareTargetResult (action.unit, action.ok); });
            break;
        case Kind::UnitLost:
            withEditor ([&] (auto& e) {
                e.notifyConnectionToHardwareLost (action.unit, action.reason == UnitSession::LostReason::Disconnected ? Reason::Disconnected : Reason::Reclaimed);
            });
            break;
        case Kind::ClearList:
            withEditor ([&] (auto& e) { e.clearAllAvailableHardwareList (action.unit); });
            break;
        case Kind::ShowNotice:
            withEditor ([&] (auto& e) {
                e.setDialogState (action.notice == UnitSession::Notice::WaitingForHub ? PluginDialogState::WaitingForHub
                                                                                      : PluginDialogState::WaitingForHardware);
            });
            break;
        case Kind::MeterRest:
            withEditor ([] (auto& e) { e.setMeterValue (0); });
            break;
        case Kind::RequestUnit:
        case Kind::CancelRequest:
        case Kind::SendFullState:
        case Kind::SetMode:
            break; // carried out on the link
    }
}

void GrovikControlAudioProcessor::SessionTicker::tickNow()
{
    if (processor.recall == nullptr)
        return;

    // A request the link stopped waiting for (it asks twice) is over: a later report of the
    // unit may ask again.
    const auto pending = [this] {
        const std::lock_guard lock (processor.sessionLock);
        return processor.session.pendingRequest();
    }();
    if (! pending.empty() && ! processor.pluginBridge.isHardwareTargetPending (pending))
        processor.feed ([&] (UnitSession& s) { return s.requestExpired (pending); });

    processor.feed ([] (UnitSession& s) { return s.tick(); });
}

void GrovikControlAudioProcessor::ensureRecall()
{
    const std::lock_guard lock (hubLinkLock);
    startRecallLocked();
}

void GrovikControlAudioProcessor::startRecallLocked()
{
    // With hubLinkLock held. Only an instance that is used (a state, a window, a unit) opens
    // the recall files and its ticker, never one a host merely scans; once set, before the
    // link's threads start, it stays for the instance's life.
    if (recall != nullptr)
        return;

    recall = GrovikUnitRecall::acquire();
    sessionTicker.start();
}

VnxQuestionOverlay::Content GrovikControlAudioProcessor::recallQuestionContent (const UnitSession::Question& question) const
{
    VnxQuestionOverlay::Content content;
    int differing = 0;

    for (size_t id = 0; id < question.project.size(); ++id)
    {
        if (question.project[id] == question.unitValues[id])
            continue;

        ++differing;
        // In the panel's markings, so that a person compares what the knobs show.
        const auto controlId = (int) id;
        const auto projectText = toJuceString (PanelMarkings::marking (controlId, question.project[id]));
        const auto unitText = toJuceString (PanelMarkings::marking (controlId, question.unitValues[id]));
        content.lines.add (parameters[id]->getName (64) + ": project " + projectText + ", unit " + unitText);
    }

    content.title = toJuceString (question.unit) + " differs from this project on " + juce::String (differing) + (differing == 1 ? " control" : " controls");
    content.note = lastSeenText (question.unitTimeMs);
    content.acceptText = SendProjectText;
    content.declineText = KeepUnitText;
    content.tickText = EveryInstanceText;
    return content;
}

bool GrovikControlAudioProcessor::hasRecallQuestion() const
{
    const std::lock_guard lock (sessionLock);
    return session.shownQuestion().has_value();
}

bool GrovikControlAudioProcessor::isWaitingForRecallAnswer() const
{
    const std::lock_guard lock (sessionLock);
    return session.isAsking();
}

std::optional<VnxQuestionOverlay::Content> GrovikControlAudioProcessor::getRecallQuestion() const
{
    std::optional<UnitSession::Question> question;
    {
        const std::lock_guard lock (sessionLock);
        question = session.shownQuestion();
    }
    if (! question)
        return std::nullopt;
    return recallQuestionContent (*question);
}

GrovikControlAudioProcessor::SessionRow GrovikControlAudioProcessor::getSessionRow() const
{
    SessionRow row;
    row.trackName = getTrackName();
    auto preset = getCurrentPresetName();
    row.presetName = preset.empty() ? VnxPresetHandler::InitPresetName.toStdString() : preset;
    row.presetModified = presetModified;

    const auto project = pluginBridge.controlValues();
    const std::lock_guard lock (sessionLock);
    row.unit = session.statusUnit();
    row.status = session.status();
    if (const auto known = session.knownValues (row.unit); known && ! row.unit.empty())
        row.differsFromMemory = known->values != project;
    return row;
}

std::vector<GrovikControlAudioProcessor::SessionRow> GrovikControlAudioProcessor::sessionRows()
{
    std::vector<SessionRow> rows;
    for (const auto& instance : instancesByTrack())
        if (auto* alive = instance.get())
            rows.push_back (alive->getSessionRow());
    return rows;
}

std::vector<juce::WeakReference<GrovikControlAudioProcessor>> GrovikControlAudioProcessor::instancesByTrack()
{
    // The registry's lock keeps each instance alive while its row is taken: destruction leaves
    // the registry first.
    std::vector<std::pair<SessionRow, GrovikControlAudioProcessor*>> rows;
    {
        auto& registry = instances();
        const std::lock_guard guard (registry.lock);
        for (auto* instance : registry.all)
            rows.emplace_back (instance->getSessionRow(), instance);
    }
    std::stable_sort (rows.begin(), rows.end(), [] (const auto& a, const auto& b) {
        const auto byTrack = a.first.trackName.compareNatural (b.first.trackName);
        return byTrack != 0 ? byTrack < 0 : a.first.unit < b.first.unit;
    });

    // Message thread, where instances are also destroyed: each is alive while it is referenced.
    std::vector<juce::WeakReference<GrovikControlAudioProcessor>> result;
    for (auto& [row, instance] : rows)
        result.emplace_back (instance);
    return result;
}

void GrovikControlAudioProcessor::recallQuestionAnswered (bool sendProject, bool forEveryInstanceWaiting)
{
    answerRecallQuestion (sendProject, forEveryInstanceWaiting);
}

void GrovikControlAudioProcessor::answerRecallQuestion (bool sendProject, bool forEveryInstanceWaiting)
{
    const auto answer = sendProject ? UnitSession::Answer::SendProject : UnitSession::Answer::KeepUnit;
    feed ([&] (UnitSession& s) { return s.answer (answer); });

    // Every restore of this process not yet answered takes the same answer: shown, hidden
    // while its unit is lost, or not yet granted (carried out at its grant).
    if (forEveryInstanceWaiting)
        for (auto* other : instances().copy())
            if (other != this)
                other->feed ([&] (UnitSession& s) { return s.answer (answer); });
}
