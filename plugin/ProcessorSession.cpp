// The unit session as the processor runs it: events fed under the session's lock, the link's
// actions carried out before it is released and the others after it, in order; the ticker, the
// recall question's words, the answers, and this instance's row in the session view.

#include "plugin/HubStates.h"
#include "plugin/PanelMarkings.h"
#include "plugin/ParameterMapping.h"
#include "plugin/PluginDialogState.h"
#include "plugin/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "plugin/TextConversion.h"
#include "plugin/WaitedUnit.h"

namespace
{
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

InstanceRegistry<GrovikControlAudioProcessor>& GrovikControlAudioProcessor::instanceRegistry()
{
    static InstanceRegistry<GrovikControlAudioProcessor> registry;
    return registry;
}

GrovikControlAudioProcessor::HardwareList GrovikControlAudioProcessor::getAvailableHardware() const
{
    HardwareList list;
    const std::lock_guard lock (sessionLock);
    for (const auto& [id, state] : session.hubList())
        list[id] = HubStates::toHub (state);
    return list;
}

//==============================================================================
// The unit session

void GrovikControlAudioProcessor::feed (const std::function<UnitSession::Actions (UnitSession&)>& event)
{
    UnitSession::Actions later;
    {
        const std::lock_guard lock (sessionLock);
        for (auto& action : event (session))
            if (! carryOutOnLink (action))
                later.push_back (std::move (action));
        // Under the lock, so that the board never keeps an older state of this instance.
        questionBoard->post (this, { session.shownQuestion() ? 1 : 0, session.isAsking() ? 1 : 0 });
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
            sendGate.setMode (action.mode);
            pluginBridge.holdFullStates (action.holdFullStates);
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
            // Asked for by a restore, a pick or a grant (on the receive thread): a small file.
            // The link's threads start after the recall files are set up, so only a restore or
            // a pick may find them missing: the receive thread never takes hubLinkLock, which
            // an address change holds while it waits for that thread to end.
            if (recall == nullptr)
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
        {
            // "Keep unit": the parameters take the unit's values (the host hears of each) while
            // sending is held; the session then sends them back as one full state.
            unitKnobGestures.endAll();
            const auto before = currentSetting();
            {
                const LinkRelay::ScopedQuiet quiet; // the unit's values stay with this instance
                for (size_t id = 0; id < parameters.size(); ++id)
                    parameters[id]->setValueNotifyingHost (ParameterMapping::normalisedFromHardwareValue (*parameters[id], action.values[id]));
            }
            feed ([] (UnitSession& s) { return s.parametersApplied(); });
            recordSettingStep (before, { action.values, before.compare });
            break;
        }
        case Kind::SetParameter:
        {
            // The unit's own change: a hand on a knob, unless it only repeats the value the
            // parameter has (the unit answering our own send).
            auto* parameter = parameters[(size_t) action.control];
            const auto normalised = ParameterMapping::normalisedFromHardwareValue (*parameter, action.value);
            const bool changes = ParameterMapping::hardwareValueFromNormalised (*parameter, parameter->getValue()) != ParameterMapping::hardwareValueFromNormalised (*parameter, normalised);
            parameter->setValueNotifyingHost (normalised);
            if (changes)
                unitKnobGestures.unitChanged (action.control, normalised);
            break;
        }
        case Kind::ListUnit:
            withEditor ([&] (auto& e) { e.availableHardwareChanged (action.unit, HubStates::toHub (action.state)); });
            break;
        case Kind::TargetResult:
            withEditor ([&] (auto& e) { e.setHardwareTargetResult (action.unit, action.ok); });
            break;
        case Kind::UnitLost:
            unitKnobGestures.endAll();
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

    // A question stays until answered, also when the knobs came to agree.
    content.title = differing == 0 ? toJuceString (question.unit) + " matches this project now"
                                   : toJuceString (question.unit) + " differs from this project on " + juce::String (differing) + (differing == 1 ? " control" : " controls");
    content.note = lastSeenText (question.unitTimeMs);
    content.acceptText = SendProjectText;
    content.declineText = KeepUnitText;
    content.tickText = EveryInstanceText;
    return content;
}

juce::String GrovikControlAudioProcessor::everyInstanceText (int instancesWaiting)
{
    return EveryInstanceText + " (" + juce::String (instancesWaiting) + ")";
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
    row.activeSetting = activeSetting();
    row.linkGroup = getLinkGroup();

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
        instanceRegistry().forEach ([&rows] (GrovikControlAudioProcessor& instance) { rows.emplace_back (instance.getSessionRow(), &instance); });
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

EditorChangeListener::WaitedUnit GrovikControlAudioProcessor::waitedUnit() const
{
    const auto row = getSessionRow();
    return waitedUnitFrom (row.status, row.unit, getAvailableHardware().count (row.unit) != 0);
}

void GrovikControlAudioProcessor::recallQuestionAnswered (bool sendProject, bool forEveryInstanceWaiting)
{
    answerRecallQuestion (sendProject, forEveryInstanceWaiting);
}

void GrovikControlAudioProcessor::answerRecallQuestion (bool sendProject, bool forEveryInstanceWaiting)
{
    // Every restore of this process not yet answered takes the same answer: shown, hidden
    // while its unit is lost, or not yet granted (carried out at its grant).
    const auto answer = sendProject ? UnitSession::Answer::SendProject : UnitSession::Answer::KeepUnit;
    RecallAnswerGroup::process().answer (answerGroupMember, answer, forEveryInstanceWaiting);
}
