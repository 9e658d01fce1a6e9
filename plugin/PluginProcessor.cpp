#include "plugin/PluginProcessor.h"

#include "plugin/HostParameters.h"
#include "plugin/HubStates.h"
#include "plugin/LinkState.h"
#include "plugin/ParameterMapping.h"
#include "plugin/PluginEditor.h"
#include "plugin/PresetDisplayName.h"
#include "plugin/StateBlob.h"
#include "plugin/TextConversion.h"
#include "recall/EarlierSettingsFolder.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "ui/VnxGlobalDimensions.h"

#include <mutex>
#include <vector>

namespace
{
    // The control ID a parameter ID names: its leading decimal number as an unsigned byte.
    uint8_t controlIdOf (const juce::String& parameterId)
    {
        return (uint8_t) parameterId.getIntValue();
    }

    // The hub address as every instance of this process sees it: a change made in one window's
    // settings moves them all.
    juce::Value& sharedHubAddress()
    {
        static juce::Value address;
        return address;
    }

    bool unitKnobsWriteAutomation()
    {
        using namespace VnxSettingsConstants;
        return VnxSettingsConstants::unitKnobsWriteAutomation (VnxApplicationSettings::getValue (UnitKnobsWriteAutomation, DefaultUnitKnobsWriteAutomation));
    }

    bool projectRecallAsks()
    {
        using namespace VnxSettingsConstants;
        return asksOnProjectOpen (VnxApplicationSettings::getValue (ProjectRecall, DefaultProjectRecall));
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
    , unitKnobGestures (parameters, unitKnobsWriteAutomation)
{
    // As the session starts: no unit held, nothing of the project may leave.
    pluginBridge.holdFullStates (true);
    masterIpAddress.referTo (sharedHubAddress());
    masterIpAddress.addListener (this);
    instanceRegistry().add (this);
    answerGroupMember = RecallAnswerGroup::process().join ([weakThis = juce::WeakReference<GrovikControlAudioProcessor> (this)] (UnitSession::Answer answer) {
        if (auto* processor = weakThis.get())
            processor->feed ([answer] (UnitSession& s) { return s.answer (answer); });
    });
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
    compare.reset (pluginBridge.controlValues()); // B starts equal to A
}

GrovikControlAudioProcessor::~GrovikControlAudioProcessor()
{
    setLinkGroup (LinkGroups::Off); // waits for a delivery under way; nothing more arrives
    unitKnobGestures.endAll();
    // What the unit holds now goes to its memory while the link is still up to say so.
    sessionTicker.tickNow();
    sessionTicker.stop();
    instanceRegistry().remove (this);
    RecallAnswerGroup::process().leave (answerGroupMember);
    GrovikUnitRecall::presetShown (this, {});

    masterIpAddress.removeListener (this);
    presetHandler->removeListener (this);
    isBeingDestroyed = true;
    {
        const std::lock_guard lock (hubLinkLock);
        pluginBridge.shutdown();
    }
    questionBoard->forget (this); // after the link's threads, which feed the session, have ended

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
    // An LV2 host reads the texts from the TTL files written at build time, with the steps.
    return HostParameters::createLayout (this, wrapperType != wrapperType_LV2);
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

    // The parameters' own nodes hold the active setting, which is all an earlier version reads.
    auto tree = HostParameters::treeToSave (parameterState, parameters);
    // The A/B child only when it holds something: A active with B equal to it is what a state
    // without it reads as, so a project that never compared keeps its bytes.
    const auto saved = HostParameters::valuesOfState (tree, parameters, pluginBridge.controlValues());
    {
        const std::lock_guard lock (compareLock);
        if (compare.active() != CompareSettings::Slot::A || compare.otherValues() != saved)
            tree.appendChild (compare.toTree(), nullptr);
    }
    LinkState::add (tree, getLinkGroup());
    juce::MemoryOutputStream stream (destData, true);
    StateBlob::write (stream, tree, getSelectedHardwareId(), presetModified, getCurrentPresetName());
}

void GrovikControlAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    artworkLease.prepare(); // in the background, while the state is read
    auto blob = StateBlob::read (data, sizeInBytes > 0 ? (size_t) sizeInBytes : 0);
    unitKnobGestures.endAll(); // a restore is no hand on a knob
    const auto linkGroup = LinkState::take (blob.parameters);
    setLinkGroup (linkGroup);
    withEditor ([&] (auto& e) { e.showLinkGroup (linkGroup); });

    // The session decides first (a hold must be in place before the parameters change), then
    // the parameters take the state, then the unit is asked for.
    const auto incoming = blob.parameters.isValid() ? HostParameters::valuesOfState (blob.parameters, parameters, pluginBridge.controlValues())
                                                    : pluginBridge.controlValues();
    auto tree = blob.parameters;
    readCompareSettings (tree, incoming);
    const bool askFirst = projectRecallAsks();
    feed ([&] (UnitSession& s) { return s.restore (blob.hardwareId, askFirst, incoming); });

    if (tree.isValid())
    {
        const LinkRelay::ScopedQuiet quiet; // a restore is not passed on to the group
        parameterState.replaceState (tree);
    }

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
                feed ([&] (UnitSession& s) { return s.hubReport (report.hardwareId, HubStates::toSession (report.state)); });
                break;
            }
            case CommandType::HardwareTarget:
            {
                const auto& answer = static_cast<const HardwareTargetCommand&> (*command);
                feed ([&] (UnitSession& s) { return s.targetAnswer (answer.hardwareId, answer.success); });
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
    {
        unitKnobGestures.endAll();
        feed ([] (UnitSession& s) { return s.connectionDown(); });
    }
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

    if (pluginBridge.isRunning() && sendGate.route() == SendGate::Route::Send)
        pluginBridge.sendControlChanged (controlId, value);
    else
        pluginBridge.rememberControlValue (controlId, value);

    // The host's, the window's and the unit's own changes go to the link group; a preset does not.
    if (! stateUpdateInProgress)
        linkMember.changed (controlId, value);
}

void GrovikControlAudioProcessor::applyLinkedChange (int control, std::uint16_t value)
{
    // Another instance's change, as the same change here: the host hears it without a gesture, so
    // that a DAW writes automation only on the track that was touched; the unit gets it through
    // parameterChanged as any change, or not while a question stands.
    if (control < 0 || control >= GrovikParameters::Count)
        return;
    auto& parameter = *parameters[(size_t) control];
    parameter.setValueNotifyingHost (ParameterMapping::normalisedFromHardwareValue (parameter, value));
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

void GrovikControlAudioProcessor::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    unitKnobGestures.gestureChanged (parameterIndex, gestureIsStarting);
}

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
    const auto shown = PresetDisplayName::text (getCurrentPresetName(), modified);
    withEditor ([&] (auto& e) { e.setDisplayedPresetText (shown); });
}

void GrovikControlAudioProcessor::sendFullStateToHardware()
{
    // Built by the link from its own copy when the packet leaves: reading the parameters here
    // would race a change on the audio thread and could send the older value last.
    pluginBridge.sendFullState();
}

void GrovikControlAudioProcessor::BeforeStateUpdate()
{
    settingBeforeLoad = currentSetting(); // a preset load's undo step starts here
    stateUpdateInProgress = true;
    unitKnobGestures.endAll(); // a preset is no hand on a knob
    feed ([] (UnitSession& s) { return s.replacementStarted(); });
}

void GrovikControlAudioProcessor::AfterStateUpdate()
{
    feed ([] (UnitSession& s) { return s.replacementEnded(); });
    resumeSendingLater();
}

void GrovikControlAudioProcessor::resumeSendingLater()
{
    // Sending resumes only once the message thread has dealt with what the replacement queued.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<GrovikControlAudioProcessor> (this)] {
        auto* processor = weakThis.get();
        if (processor == nullptr)
            return;

        processor->stateUpdateInProgress = false;
        const bool heldBack = processor->sendGate.takeHeldBack();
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
    recordSettingStep (settingBeforeLoad, currentSetting()); // presets load from the window only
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

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new GrovikControlAudioProcessor();
}
