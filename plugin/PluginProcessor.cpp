#include "plugin/PluginProcessor.h"

#include "hub/WireFormat.h"
#include "plugin/ParameterMapping.h"
#include "plugin/PluginDialogState.h"
#include "plugin/PluginEditor.h"
#include "plugin/StateBlob.h"
#include "plugin/TextConversion.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "ui/VnxGlobalDimensions.h"

#include <charconv>
#include <mutex>
#include <vector>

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

    // The instances of this process whose project restore waits for the user's answer, so that
    // one answer can be given to all of them. Answers and destruction run on the message thread.
    struct WaitingInstances
    {
        std::mutex lock;
        std::vector<GrovikControlAudioProcessor*> instances;

        void add (GrovikControlAudioProcessor* p)
        {
            const std::lock_guard guard (lock);
            if (std::find (instances.begin(), instances.end(), p) == instances.end())
                instances.push_back (p);
        }

        void remove (GrovikControlAudioProcessor* p)
        {
            const std::lock_guard guard (lock);
            instances.erase (std::remove (instances.begin(), instances.end(), p), instances.end());
        }

        std::vector<GrovikControlAudioProcessor*> all()
        {
            const std::lock_guard guard (lock);
            return instances;
        }
    };

    WaitingInstances& waitingInstances()
    {
        static WaitingInstances instances;
        return instances;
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
    , parameterState (*this, nullptr, "Parameters", createParameterLayout())
{
    masterIpAddress.addListener (this);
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
    unitMemoryRecorder.recordNow();
    unitMemoryRecorder.stop();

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

    waitingInstances().remove (this);
    if (recall != nullptr)
        recall->flush();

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
    if (const auto question = getRecallQuestion())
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
    const auto& unit = blob.hardwareId;

    // Another restore ends a question that stands; one for the same unit asks it anew.
    bool questionForThisUnit = false;
    {
        const std::lock_guard lock (recallLock);
        questionForThisUnit = standingQuestion.has_value() && standingQuestion->hardwareId == unit;
    }
    endRecallQuestion();

    bool holdsUnit = false;
    {
        const Poco::Mutex::ScopedLock lock (hardwareListLock);
        holdsUnit = unit == selectedHardwareId && hardwareTargetConfirmed;
    }

    // With "Ask", a restore that takes its unit anew sends nothing (no single changes, no full
    // state) until it is clear whether the user wants the project's values on the unit.
    const bool askFirst = ! unit.empty() && (questionForThisUnit || ! holdsUnit) && projectRecallAsks();
    sendingHeld = askFirst;
    if (! unit.empty() && ! holdsUnit)
        prefetchMemoryOf (unit);

    if (blob.parameters.isValid())
        parameterState.replaceState (blob.parameters);

    adoptRestoredUnit (unit, askFirst);
    presetModified = blob.presetModified;
    setCurrentPresetName (toJuceString (blob.presetName));

    // The preset whose values the parameters are compared with from now on: the named one, also
    // when it was stored as modified, or the init preset when no name was stored. A preset that
    // is no longer known keeps the previous reference.
    if (blob.presetName.empty())
        setCurrentPresetName (VnxPresetHandler::InitPresetName);

    if (const auto preset = presetHandler->tryGetValuesForPresetFromName (toJuceString (getCurrentPresetName())); preset.found)
        presetTracker.setReference (preset.values);

    // The unit is held already: the question is decided now rather than on a grant.
    if (askFirst && holdsUnit)
        unitConfirmed (unit, true, std::string (EarlierSettingsFolder::CauseProjectRestore));

    ensureHubLinkRunning();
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

void GrovikControlAudioProcessor::adoptRestoredUnit (const std::string& hardwareId, bool askFirst)
{
    // One hold of the lock, so that the hub's unit list arriving meanwhile on the receive thread
    // either sees the restored unit or is seen by it, and the unit is asked for once.
    const Poco::Mutex::ScopedLock lock (hardwareListLock);

    // An undo or an A/B compare in the host restores the unit this instance holds: asking again
    // would drop the confirmation and cost the unit a second full state.
    if (hardwareId == selectedHardwareId && hardwareTargetConfirmed)
        return;

    // Another unit: the one held until now is not the one this state is about.
    if (hardwareId != selectedHardwareId)
        hardwareTargetConfirmed = false;

    selectedHardwareId = hardwareId;
    askBeforeSending = askFirst ? hardwareId : std::string();
    requestCause = EarlierSettingsFolder::CauseProjectRestore;

    // The hub reports its units once after registration; a project restored after that would
    // otherwise wait for the unit's next change of state before taking it back.
    const auto it = availableHardware.find (hardwareId);
    if (it != availableHardware.end() && it->second == AvailableHardwareCommand::AvailableHardwareState::Available)
        askForUnit (hardwareId);
}

void GrovikControlAudioProcessor::askForUnit (const std::string& hardwareId)
{
    // With hardwareListLock held. While the hub has not answered a request for this unit, a
    // second one would only bring a second grant and a second full state. The link forgets a
    // request that went unanswered (it asks twice), so a later report asks again.
    if (! pluginBridge.isHardwareTargetPending (hardwareId))
        requestUnit (hardwareId, requestCause);
}

void GrovikControlAudioProcessor::requestUnit (const std::string& hardwareId, const std::string& cause)
{
    // With hardwareListLock held. Asking again for the unit held drops its confirmation until
    // the answer; asking for another leaves the held one confirmed, since the hub keeps it with
    // this client unless it grants the new one.
    if (hardwareId == selectedHardwareId)
        hardwareTargetConfirmed = false;

    requestCause = cause.empty() ? std::string (EarlierSettingsFolder::CauseProjectRestore) : cause;
    pluginBridge.setHardwareTarget (hardwareId);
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

void GrovikControlAudioProcessor::ensureRecall()
{
    const std::lock_guard lock (hubLinkLock);
    startRecallLocked();
}

void GrovikControlAudioProcessor::startRecallLocked()
{
    // With hubLinkLock held. Only an instance that is used (a state, a window, a unit) opens
    // the recall files and its recorder, never one a host merely scans; once set, before the
    // link's threads start, it stays for the instance's life.
    if (recall != nullptr)
        return;

    recall = GrovikUnitRecall::acquire();
    unitMemoryRecorder.start();
}

void GrovikControlAudioProcessor::restartHubLinkWithoutItsUnits (const std::string& hubAddress)
{
    const std::lock_guard lock (hubLinkLock);
    if (isBeingDestroyed)
        return;

    // The old hub's link stops first: nothing it reports can then land after the lists are
    // emptied, and the units listed from now on are the new hub's.
    pluginBridge.shutdown();
    {
        const Poco::Mutex::ScopedLock listLock (hardwareListLock);
        availableHardware.clear();
        selectedHardwareId.clear();
    }
    withEditor ([] (auto& e) {
        e.clearAllAvailableHardwareList ({});
        e.setDialogState (PluginDialogState::WaitingForHub);
    });

    startRecallLocked();
    pluginBridge.start (hubAddress, instanceId.toString().toStdString());
}

void GrovikControlAudioProcessor::valueChanged (juce::Value& value)
{
    if (value == masterIpAddress)
        restartHubLinkWithoutItsUnits (value.toString().toStdString());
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
                handleAvailableHardware (static_cast<const AvailableHardwareCommand&> (*command));
                break;
            case CommandType::HardwareTarget:
                handleHardwareTarget (static_cast<const HardwareTargetCommand&> (*command));
                break;
            case CommandType::ControlChanged:
                handleControlChanged (static_cast<const ControlChangedCommand&> (*command));
                break;
            case CommandType::ConnectionToHardwareLost:
                handleConnectionToHardwareLost (static_cast<const ConnectionToHardwareLostCommand&> (*command));
                break;
            case CommandType::HardwareRegistration:
            case CommandType::PluginRegistration:
                break; // the link itself deals with the registration
        }
    }
}

void GrovikControlAudioProcessor::handleAvailableHardware (const AvailableHardwareCommand& command)
{
    using State = AvailableHardwareCommand::AvailableHardwareState;
    const auto& id = command.hardwareId;
    {
        const Poco::Mutex::ScopedLock lock (hardwareListLock);
        const bool isSelected = id == selectedHardwareId;

        if (command.state == State::Removed)
        {
            availableHardware.erase (id);
            if (isSelected)
                selectedHardwareId.clear();
            pluginBridge.cancelHardwareTarget (id); // no answer will come
            if (isSelected)
                askBeforeSending.clear();
        }
        else
        {
            availableHardware[id] = command.state;

            // The unit we control or want to control is free: ask for it (again).
            if (isSelected && command.state == State::Available)
                askForUnit (id);
            else if (isSelected && command.state == State::Claimed && ! hardwareTargetConfirmed)
                selectedHardwareId.clear();
        }
    }

    if (command.state == State::Removed)
        endRecallQuestionFor (id);

    withEditor ([&] (auto& e) { e.availableHardwareChanged (id, command.state); });
}

void GrovikControlAudioProcessor::handleHardwareTarget (const HardwareTargetCommand& command)
{
    bool confirmed = false;
    bool askFirst = false;
    std::string cause;
    {
        const Poco::Mutex::ScopedLock lock (hardwareListLock);
        if (command.success && availableHardware.find (command.hardwareId) != availableHardware.end())
        {
            selectedHardwareId = command.hardwareId;
            hardwareTargetConfirmed = true;
            confirmed = true;

            // Only the grant that follows the restore asks; a grant after a lost connection
            // sends as always.
            askFirst = askBeforeSending == command.hardwareId;
            askBeforeSending.clear();
            cause = requestCause;
        }
    }

    if (confirmed)
        unitConfirmed (command.hardwareId, askFirst, cause);

    withEditor ([&] (auto& e) { e.setHardwareTargetResult (command.hardwareId, command.success); });
}

void GrovikControlAudioProcessor::handleControlChanged (const ControlChangedCommand& command)
{
    if (command.controlId < GrovikParameters::Count)
    {
        auto* parameter = parameters[command.controlId];
        parameter->setValueNotifyingHost (ParameterMapping::normalisedFromHardwareValue (*parameter, command.value));
    }
    else if (command.controlId == GrovikParameters::GainMeterControlId)
    {
        withEditor ([&] (auto& e) { e.setMeterValue (command.value); });
    }
}

void GrovikControlAudioProcessor::handleConnectionToHardwareLost (const ConnectionToHardwareLostCommand& command)
{
    {
        const Poco::Mutex::ScopedLock lock (hardwareListLock);
        pluginBridge.cancelHardwareTarget (command.hardwareId);
        if (command.hardwareId == selectedHardwareId)
        {
            hardwareTargetConfirmed = false;
            if (command.reason == ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason::Reclaimed)
                selectedHardwareId.clear();
        }
    }

    endRecallQuestionFor (command.hardwareId);
    withEditor ([&] (auto& e) { e.notifyConnectionToHardwareLost (command.hardwareId, command.reason); });
}

void GrovikControlAudioProcessor::connectionStateChanged (const VnxConnectionState& state)
{
    if (isBeingDestroyed)
        return;

    if (state == VnxConnectionState::Connected)
    {
        withEditor ([] (auto& e) { e.setDialogState (PluginDialogState::WaitingForHardware); });
        return;
    }

    std::string selected;
    {
        const Poco::Mutex::ScopedLock lock (hardwareListLock);
        availableHardware.clear(); // a request made on the connection that ended died with it
        selected = selectedHardwareId;
    }
    endRecallQuestion();
    withEditor ([&] (auto& e) {
        e.clearAllAvailableHardwareList (selected);
        e.setDialogState (PluginDialogState::WaitingForHub);
    });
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
    if (hardwareId.size() != HardwareIdLength)
        return;

    prefetchMemoryOf (hardwareId);

    // A pick by the user always asks, even while an earlier request waits for its answer.
    const Poco::Mutex::ScopedLock lock (hardwareListLock);
    requestUnit (hardwareId, std::string (EarlierSettingsFolder::CauseUnitPicked));
}

std::string GrovikControlAudioProcessor::heldHardwareId() const
{
    const Poco::Mutex::ScopedLock lock (hardwareListLock);
    return hardwareTargetConfirmed ? selectedHardwareId : std::string();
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

    if (pluginBridge.isRunning() && ! stateUpdateInProgress && ! sendingHeld)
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
}

void GrovikControlAudioProcessor::AfterStateUpdate()
{
    replacingState = false;

    // Sending resumes only once the message thread has dealt with what the replacement queued.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<GrovikControlAudioProcessor> (this)] {
        auto* processor = weakThis.get();
        if (processor == nullptr)
            return;

        processor->stateUpdateInProgress = false;
        if (processor->changesHeldBack.exchange (false) && processor->pluginBridge.isRunning() && ! processor->sendingHeld)
            processor->sendFullStateToHardware();
    });
}

void GrovikControlAudioProcessor::PresetChanged (const juce::String& name, const std::map<juce::String, int>& values)
{
    if (name.isEmpty())
        return;

    // A preset load ends a question that stands: the preset is what the user wants now.
    endRecallQuestion();
    adoptPresetReference (name, values);

    if (hardwareTargetConfirmed)
    {
        const auto unit = getSelectedHardwareId();
        keepEarlierSettingIfDifferent (unit, EarlierSettingsFolder::presetCause (name.toStdString()), recall->readMemory (unit));
    }

    sendFullStateToHardware();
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
    const std::lock_guard lock (presetNameLock);
    currentPresetName = name.toStdString();
    hasPresetName = ! currentPresetName.empty();
}

std::string GrovikControlAudioProcessor::getCurrentPresetName() const
{
    const std::lock_guard lock (presetNameLock);
    return currentPresetName;
}

std::string GrovikControlAudioProcessor::getSelectedHardwareId() const
{
    const Poco::Mutex::ScopedLock lock (hardwareListLock);
    return selectedHardwareId;
}

GrovikControlAudioProcessor::HardwareList GrovikControlAudioProcessor::getAvailableHardware() const
{
    const Poco::Mutex::ScopedLock lock (hardwareListLock);
    return availableHardware;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GrovikControlAudioProcessor();
}

//==============================================================================
// Recall

void GrovikControlAudioProcessor::prefetchMemoryOf (const std::string& hardwareId)
{
    // Read here, where the disk may be touched, for the grant that the link's thread handles.
    ensureRecall();
    auto memory = recall->readMemory (hardwareId);
    const std::lock_guard lock (recallLock);
    if (memory)
        prefetchedMemory[hardwareId] = *memory;
    else
        prefetchedMemory.erase (hardwareId);
}

std::optional<UnitSnapshot> GrovikControlAudioProcessor::knownMemoryOf (const std::string& hardwareId)
{
    auto latest = recall->latestMemory (hardwareId);
    const std::lock_guard lock (recallLock);
    const auto read = prefetchedMemory.find (hardwareId);
    if (read != prefetchedMemory.end() && (! latest || read->second.timeMs > latest->timeMs))
        return read->second;
    return latest;
}

void GrovikControlAudioProcessor::keepEarlierSettingIfDifferent (const std::string& hardwareId, const std::string& cause,
                                                                 const std::optional<UnitSnapshot>& memory)
{
    // What the full state is about to overwrite stays within reach, as a preset.
    if (memory && memory->values != pluginBridge.controlValues())
        recall->keepEarlierSetting (hardwareId, cause, memory->values);
}

void GrovikControlAudioProcessor::unitConfirmed (const std::string& hardwareId, bool askFirst, const std::string& cause)
{
    const auto memory = knownMemoryOf (hardwareId);
    const bool differs = memory && memory->values != pluginBridge.controlValues();

    if (askFirst && differs)
    {
        standRecallQuestion (hardwareId, *memory);
        return;
    }

    sendingHeld = false;
    keepEarlierSettingIfDifferent (hardwareId, cause, memory);
    sendFullStateToHardware();
}

VnxQuestionOverlay::Content GrovikControlAudioProcessor::recallQuestionContent (const std::string& hardwareId, const UnitSnapshot& memory) const
{
    const auto projectValues = pluginBridge.controlValues();
    VnxQuestionOverlay::Content content;
    int differing = 0;

    for (size_t id = 0; id < projectValues.size(); ++id)
    {
        if (projectValues[id] == memory.values[id])
            continue;

        ++differing;
        const auto& parameter = *parameters[id];
        const auto projectText = parameter.getText (ParameterMapping::normalisedFromHardwareValue (parameter, projectValues[id]), 64);
        const auto unitText = parameter.getText (ParameterMapping::normalisedFromHardwareValue (parameter, memory.values[id]), 64);
        content.lines.add (parameter.getName (64) + ": project " + projectText + ", unit " + unitText);
    }

    content.title = toJuceString (hardwareId) + " differs from this project on " + juce::String (differing) + (differing == 1 ? " control" : " controls");
    content.note = lastSeenText (memory.timeMs);
    content.acceptText = SendProjectText;
    content.declineText = KeepUnitText;
    content.tickText = EveryInstanceText;
    return content;
}

void GrovikControlAudioProcessor::standRecallQuestion (const std::string& hardwareId, const UnitSnapshot& memory)
{
    const auto content = recallQuestionContent (hardwareId, memory);
    {
        const std::lock_guard lock (recallLock);
        standingQuestion = RecallQuestion { hardwareId, memory, content };
    }
    waitingInstances().add (this);
    withEditor ([&] (auto& e) { e.showRecallQuestion (content); });
}

void GrovikControlAudioProcessor::endRecallQuestion()
{
    {
        const std::lock_guard lock (recallLock);
        if (! standingQuestion)
            return;
        standingQuestion.reset();
    }

    sendingHeld = false;
    waitingInstances().remove (this);
    withEditor ([] (auto& e) { e.withdrawRecallQuestion(); });
}

void GrovikControlAudioProcessor::endRecallQuestionFor (const std::string& hardwareId)
{
    {
        const std::lock_guard lock (recallLock);
        if (! standingQuestion || standingQuestion->hardwareId != hardwareId)
            return;
    }
    endRecallQuestion();
}

bool GrovikControlAudioProcessor::hasRecallQuestion() const
{
    const std::lock_guard lock (recallLock);
    return standingQuestion.has_value();
}

std::optional<VnxQuestionOverlay::Content> GrovikControlAudioProcessor::getRecallQuestion() const
{
    const std::lock_guard lock (recallLock);
    if (! standingQuestion)
        return std::nullopt;
    return standingQuestion->content;
}

void GrovikControlAudioProcessor::recallQuestionAnswered (bool sendProject, bool forEveryInstanceWaiting)
{
    answerRecallQuestion (sendProject, forEveryInstanceWaiting);
}

void GrovikControlAudioProcessor::answerRecallQuestion (bool sendProject, bool forEveryInstanceWaiting)
{
    std::optional<RecallQuestion> question;
    {
        const std::lock_guard lock (recallLock);
        question.swap (standingQuestion);
    }

    if (question)
    {
        waitingInstances().remove (this);
        withEditor ([] (auto& e) { e.withdrawRecallQuestion(); });

        if (sendProject)
        {
            sendingHeld = false;
            keepEarlierSettingIfDifferent (question->hardwareId, std::string (EarlierSettingsFolder::CauseProjectRestore), question->memory);
        }
        else
        {
            // The parameters take the unit's values (the host hears of each), and the unit gets
            // them back as one full state, so that it surely matches: nothing goes one by one.
            for (size_t id = 0; id < parameters.size(); ++id)
                parameters[id]->setValueNotifyingHost (ParameterMapping::normalisedFromHardwareValue (*parameters[id], question->memory.values[id]));
            sendingHeld = false;
        }

        sendFullStateToHardware();
    }

    if (forEveryInstanceWaiting)
        for (auto* other : waitingInstances().all())
            if (other != this)
                other->answerRecallQuestion (sendProject, false);
}

void GrovikControlAudioProcessor::UnitMemoryRecorder::recordNow()
{
    // Only what reaches the unit: held, connected, and not waiting for the user's answer.
    if (processor.recall == nullptr || ! processor.hardwareTargetConfirmed || processor.sendingHeld || ! processor.pluginBridge.isConnected())
        return;

    const auto unit = processor.getSelectedHardwareId();
    const auto values = processor.pluginBridge.controlValues();
    if (unit.empty() || (unit == lastUnit && values == lastValues))
        return;

    processor.recall->remember (unit, values);
    lastUnit = unit;
    lastValues = values;
}
