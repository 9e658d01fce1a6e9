#include "recall/UnitSession.h"

#include <utility>

namespace
{
    using Action = UnitSession::Action;
    using Kind = UnitSession::Action::Kind;

    Action make (Kind kind, const std::string& unit = {})
    {
        Action action {};
        action.kind = kind;
        action.unit = unit;
        return action;
    }
} // namespace

UnitSession::UnitSession (ProjectValues values, Clock now, std::int64_t requestLifetime)
    : projectValues (std::move (values))
    , clock (std::move (now))
    , requestLifetimeMs (requestLifetime)
{
}

UnitSession::Values UnitSession::project() const
{
    // While a restore is applied the parameters are on their way to the state's values.
    return restoring ? restoredValues : projectValues();
}

UnitSession::SendMode UnitSession::sendMode() const
{
    if (replace == Replace::Replacing)
        return SendMode::HoldReplacing;
    if (ask.has_value() || applyingUnitValues)
        return SendMode::HoldAsking;
    if (! projectOnHeld())
        return SendMode::HoldForUnit;
    if (replace == Replace::Replaced)
        return SendMode::HoldReplaced;
    return SendMode::Send;
}

std::optional<std::string> UnitSession::askingFor() const
{
    if (! ask)
        return std::nullopt;
    return ask->unit;
}

std::optional<UnitSnapshot> UnitSession::knownValues (const std::string& unit) const
{
    const auto found = known.find (unit);
    if (found == known.end())
        return std::nullopt;
    return found->second;
}

UnitSession::Status UnitSession::status() const
{
    const auto claimed = [this] (const std::string& unit) {
        const auto listing = listed.find (unit);
        return listing != listed.end() && listing->second == HubState::Claimed;
    };
    if (ask)
    {
        if (question)
            return Status::QuestionStanding;
        if (! connected)
            return Status::WaitingForHub;
        return claimed (ask->unit) ? Status::ClaimedByAnother : Status::WaitingForUnit;
    }
    if (confirmed && ! held.empty() && held == wanted)
        return Status::Held;
    if (! connected)
        return wanted.empty() && takenOver.empty() ? Status::NoUnit : Status::WaitingForHub;
    if (wanted.empty())
        return takenOver.empty() ? Status::NoUnit : Status::ClaimedByAnother;
    return claimed (wanted) ? Status::ClaimedByAnother : Status::WaitingForUnit;
}

std::string UnitSession::statusUnit() const
{
    if (question)
        return question->unit;
    if (ask)
        return ask->unit;
    return wanted.empty() ? takenOver : wanted;
}

//==============================================================================
// Events

UnitSession::Actions UnitSession::restore (const std::string& unit, bool askFirst, const Values& stateValues)
{
    Actions out;
    const bool holdsProjectUnit = ! held.empty() && held == wanted;

    // A state load: the state names the project's unit, held and confirmed (and no question is
    // about it), or names no unit while the project's unit is held: the unit is kept. The
    // changes go out one by one as the parameters take them; what they overwrite is kept first.
    const bool askedAboutIt = ask && ask->unit == unit;
    if ((unit.empty() && holdsProjectUnit) || (isHolding (unit) && unit == wanted && ! askedAboutIt && ! deciding))
    {
        endAsk (out);
        // The unit got every change one at a time: it holds the project as it is now, and that
        // is what the load replaces.
        if (inStep && lastMode == SendMode::Send)
            learnProjectOnUnit();
        keepIfDifferent (out, held, stateValues, CauseStateLoad);
        restoring = true;
        restoredValues = stateValues;
        syncMode (out);
        return out;
    }

    // A restore: it ends any question, one for the same unit too (it is asked anew). Another
    // unit held until now gets nothing of this project: sending is held until its own unit is
    // granted, and an older request for another unit is given up.
    endAsk (out);
    deciding.reset();
    picked.clear();
    if (! pending.empty() && pending != unit)
        cancelPending (out, pending);
    wanted = unit;
    takenOver.clear();
    wantedCause = CauseProjectRestore;
    restoring = true;
    restoredValues = stateValues;

    if (askFirst && ! unit.empty())
        ask = Ask { unit, std::nullopt, false };

    // The unit is held already (a state naming it again, an undo): decided once its memory is
    // read and the parameters took the state.
    if (isHolding (unit))
        deciding = Decision { unit, CauseProjectRestore, false };
    syncMode (out);

    if (unit.empty())
        return out;

    // Asked for once the parameters hold the state's values (restoreApplied).
    out.push_back (make (Kind::ReadMemory, unit));
    return out;
}

UnitSession::Actions UnitSession::restoreApplied()
{
    Actions out;
    const bool wasRestoring = restoring;
    restoring = false;

    // A hold ended by this state kept values from the unit held: it gets them all now.
    if (sendMode() == SendMode::Send && connected && isHolding (held) && ! inStep)
        sendProjectTo (out, held, CauseStateLoad);

    // The hub reports its units once after registration: a restore after that asks at once.
    if (wasRestoring && ! wanted.empty() && connected && pending != wanted && ! isHolding (wanted))
    {
        const auto listing = listed.find (wanted);
        if (listing != listed.end() && listing->second == HubState::Available)
            request (out, wanted, CauseProjectRestore);
    }

    decideWhenReady (out);
    refreshQuestion (out);
    syncMode (out);
    return out;
}

UnitSession::Actions UnitSession::presetLoaded (const std::string& cause, const std::string& presetName)
{
    Actions out;
    loadingPreset = presetName;
    endAsk (out); // the preset is what the user wants now
    syncMode (out);

    // Only to the project's own unit once it is decided; a unit still to be granted or decided
    // gets the preset with the project's full state then.
    if (projectOnHeld())
        sendProjectTo (out, held, cause);
    loadingPreset.clear();
    return out;
}

UnitSession::Actions UnitSession::settingSwitched()
{
    Actions out;
    endAsk (out); // the other setting is what the user wants now
    syncMode (out);
    if (projectOnHeld())
        sendProjectTo (out, held, CauseStateLoad, false);
    return out;
}

UnitSession::Actions UnitSession::pick (const std::string& unit)
{
    Actions out;
    if (unit.size() != UnitIdLength)
        return out;

    endAsk (out);
    picked = unit;
    syncMode (out);

    if (! connected)
        return out; // nothing can be asked; the selector shows the pick as it is

    out.push_back (make (Kind::ReadMemory, unit));
    request (out, unit, CauseUnitPicked);
    return out;
}

UnitSession::Actions UnitSession::replacementStarted()
{
    Actions out;
    replace = Replace::Replacing;
    syncMode (out);
    return out;
}

UnitSession::Actions UnitSession::replacementEnded()
{
    Actions out;
    replace = Replace::Replaced;
    syncMode (out);
    return out;
}

UnitSession::Actions UnitSession::replacementResumed (bool changesHeldBack)
{
    Actions out;
    replace = Replace::None;
    syncMode (out);

    if (changesHeldBack && connected && sendMode() == SendMode::Send)
    {
        out.push_back (make (Kind::SendFullState, held));
        if (! held.empty())
        {
            learn (held, { projectValues(), clock() });
            inStep = true;
            knownExact = true;
            changesUnknown = false;
        }
    }
    return out;
}

UnitSession::Actions UnitSession::connectionUp()
{
    Actions out;
    connected = true;
    syncMode (out);

    Action notice = make (Kind::ShowNotice);
    notice.notice = Notice::WaitingForHardware;
    out.push_back (notice);
    return out;
}

UnitSession::Actions UnitSession::connectionDown()
{
    Actions out;
    connected = false;
    listed.clear();
    pending.clear(); // the link forgets a request with its connection
    picked.clear();
    hideQuestion (out);
    loseHeld();

    out.push_back (make (Kind::MeterRest));
    out.push_back (make (Kind::ClearList, wanted)); // the project's unit stays listed
    Action notice = make (Kind::ShowNotice);
    notice.notice = Notice::WaitingForHub;
    out.push_back (notice);
    syncMode (out);
    return out;
}

UnitSession::Actions UnitSession::addressChanged (bool askFirst)
{
    // The same as a lost connection, except that the project's unit is asked for at the new
    // address as after a restore.
    auto out = connectionDown();
    if (! wanted.empty())
    {
        wantedCause = CauseProjectRestore;
        if (askFirst && ! ask)
            ask = Ask { wanted, std::nullopt, false };
    }
    syncMode (out);
    return out;
}

UnitSession::Actions UnitSession::hubReport (const std::string& unit, HubState state)
{
    Actions out;

    if (state == HubState::Removed)
    {
        listed.erase (unit);
        unitGone (out, unit);
        if (wanted == unit)
            wanted.clear();
    }
    else
    {
        listed[unit] = state;
        if (unit == wanted && state == HubState::Available && pending != unit && ! restoring)
            request (out, unit, wantedCause); // taken back without the user
        // A unit claimed by another client stays the project's: it is asked for once available,
        // and a request for it now waits for nothing.
        else if (state == HubState::Claimed && ! isHolding (unit))
            cancelPending (out, unit);
    }

    Action listing = make (Kind::ListUnit, unit);
    listing.state = state;
    out.push_back (listing);
    syncMode (out);
    return out;
}

UnitSession::Actions UnitSession::targetAnswer (const std::string& unit, bool granted)
{
    Actions out;

    // The cause survives a request the link stopped waiting for: its answer may still come.
    const auto cause = requested == unit ? pendingCause : wantedCause;
    if (pending == unit)
        pending.clear();

    if (granted && listed.count (unit) != 0)
    {
        // The hub keeps one unit per client: another one held until now is not any more.
        if (held != unit)
        {
            if (question)
                hideQuestion (out);
            loseHeld();
            out.push_back (make (Kind::MeterRest)); // another unit: the last reading was not its
        }
        else
        {
            hideQuestion (out); // asked again below, against the memory as it is now
            leaveStep();
            deciding.reset();
        }

        held = unit;
        listed[unit] = HubState::Available; // held by this client: nobody else's claim
        confirmed = true;
        changesUnknown = false;
        heldMemoryRead = false;
        knownExact = false;
        heardSinceGrant = 0;
        lastHanded.reset();

        // Only the project's unit, a pick's or, for a project that names none, the hub's own
        // choice becomes the project's. A late answer to a request given up holds the unit on
        // this connection, but nothing of the project goes to it.
        const bool adopted = unit == wanted || unit == picked || wanted.empty();
        if (adopted)
        {
            takenOver.clear();
            wanted = unit;
            wantedCause = cause;
            picked.clear();

            // What is known of it may be older than the memory another DAW wrote: read first.
            deciding = Decision { unit, cause, false };
            out.push_back (make (Kind::ReadMemory, unit));

            Action result = make (Kind::TargetResult, unit);
            result.ok = true;
            out.push_back (result);
        }
        else
        {
            // Not the project's, but held by this client: the selector drops an older claimed mark.
            Action listing = make (Kind::ListUnit, unit);
            listing.state = HubState::Available;
            out.push_back (listing);
        }
        if (! adopted && ! wanted.empty() && connected && pending != wanted)
        {
            const auto listing = listed.find (wanted);
            if (listing != listed.end() && listing->second == HubState::Available)
                request (out, wanted, wantedCause);
        }
    }
    else if (! granted)
    {
        Action result = make (Kind::TargetResult, unit);
        result.ok = false;
        out.push_back (result);
    }
    syncMode (out);
    return out;
}

UnitSession::Actions UnitSession::requestExpired (const std::string& unit)
{
    Actions out;
    if (pending == unit)
        pending.clear();
    return out;
}

UnitSession::Actions UnitSession::unitLost (const std::string& unit, LostReason reason)
{
    Actions out;
    unitGone (out, unit);
    if (wanted == unit && reason == LostReason::Reclaimed)
    {
        wanted.clear(); // taken over: not asked for again
        takenOver = unit;
    }

    // Taken over is the hub's word that another client holds it now.
    if (const auto listing = listed.find (unit); listing != listed.end() && reason == LostReason::Reclaimed)
        listing->second = HubState::Claimed;

    Action lost = make (Kind::UnitLost, unit);
    lost.reason = reason;
    out.push_back (lost);
    syncMode (out);
    return out;
}

UnitSession::Actions UnitSession::unitReported (int control, std::uint16_t value)
{
    Actions out;
    if (control < 0 || control >= UnitSnapshot::NumValues)
        return out;

    if (! held.empty())
        noteReport (held, control, value);

    // While the project waits for an answer, or belongs to another unit, the unit's change is
    // the unit's alone: the project keeps its values, and a question shows the new one. During
    // "Keep unit" the project takes it, like the unit's other values, before the full state.
    const bool keepingUnit = applyingUnitValues && held == applyingFor;
    if (! keepingUnit && (ask || applyingUnitValues || held.empty() || held != wanted))
    {
        refreshQuestion (out);
        return out;
    }

    Action change = make (Kind::SetParameter);
    change.control = control;
    change.value = value;
    out.push_back (change);
    return out;
}

UnitSession::Actions UnitSession::memoryRead (const std::string& unit, const std::optional<UnitSnapshot>& memory)
{
    Actions out;
    // The unit held (asked for again or not) was read at its grant: since then nobody else can
    // have changed it, and a newer memory of that name comes from a unit behind another address.
    // Nor can it change behind this connection's back: what it reported since its grant stays
    // over any memory of its name, however new (that one is of a unit of the same name behind
    // another address).
    if (memory && ! (held == unit && heldMemoryRead))
        learn (unit, *memory, held == unit ? heardSinceGrant : 0);
    if (held == unit)
        heldMemoryRead = true;
    if (deciding && deciding->unit == unit)
        deciding->memoryRead = true;
    decideWhenReady (out);
    refreshQuestion (out);
    syncMode (out);
    return out;
}

UnitSession::Actions UnitSession::answer (Answer given)
{
    Actions out;
    if (! ask)
        return out;

    if (question && isHolding (question->unit) && question->unit == ask->unit)
        carryOut (out, given, question->unit);
    else
        ask->answer = given; // carried out at the grant

    syncMode (out);
    return out;
}

UnitSession::Actions UnitSession::parametersApplied()
{
    Actions out;
    if (! applyingUnitValues)
        return out;

    applyingUnitValues = false;
    syncMode (out);

    // The parameters now hold the unit's values; the full state makes sure the unit has them,
    // and goes only to the unit that was asked about.
    if (isHolding (applyingFor))
    {
        out.push_back (make (Kind::SendFullState, applyingFor));
        learn (applyingFor, { projectValues(), clock() });
        inStep = true;
        knownExact = true;
        changesUnknown = false;
    }
    applyingFor.clear();
    return out;
}

UnitSession::Actions UnitSession::tick()
{
    Actions out;
    if (! pending.empty() && clock() - pendingSinceMs >= requestLifetimeMs)
        pending.clear(); // the link gave up on it: a later report may ask again

    if (! connected || ! confirmed || held.empty())
        return out;

    // Outside a hold the unit has the project's values only since a full state; otherwise it
    // got some changes and missed others, and nothing certain can be handed over.
    if (sendMode() == SendMode::Send)
    {
        if (inStep)
            learnProjectOnUnit();
        else
            knownExact = false;
    }

    // Single changes that went out while the unit held other values than the project are not
    // known here: until a full state, what is known of the unit is not what it holds.
    const auto current = (knownExact || heardSinceGrant != 0) && ! changesUnknown ? knownValues (held) : std::nullopt;
    if (current && (! lastHanded || *lastHanded != current->values))
    {
        Action hand = make (Kind::HandToMemory, held);
        hand.values = current->values;
        hand.timeMs = current->timeMs;
        out.push_back (hand);
        lastHanded = current->values;
    }

    refreshQuestion (out);
    return out;
}

//==============================================================================

void UnitSession::request (Actions& out, const std::string& unit, const std::string& cause)
{
    // Asking again for the unit held drops the confirmation until the answer.
    if (isHolding (unit))
    {
        if (question)
            hideQuestion (out);
        confirmed = false;
        lastHanded.reset();
    }

    pending = unit;
    pendingSinceMs = clock();
    requested = unit;
    pendingCause = cause;
    out.push_back (make (Kind::RequestUnit, unit));
}

void UnitSession::unitGone (Actions& out, const std::string& unit)
{
    // No answer will come for it, its question leaves the screen, and the meter's last reading
    // was its own.
    cancelPending (out, unit);
    if (question && question->unit == unit)
        hideQuestion (out);
    if (held == unit)
    {
        loseHeld();
        out.push_back (make (Kind::MeterRest));
    }
}

void UnitSession::cancelPending (Actions& out, const std::string& unit)
{
    if (pending != unit)
        return;
    pending.clear();
    out.push_back (make (Kind::CancelRequest, unit));
}

void UnitSession::loseHeld()
{
    leaveStep();
    changesUnknown = false;
    held.clear();
    knownExact = false;
    confirmed = false;
    heardSinceGrant = 0;
    lastHanded.reset();
    deciding.reset();
}

void UnitSession::hideQuestion (Actions& out)
{
    if (! question)
        return;
    question.reset();
    out.push_back (make (Kind::EndQuestion));
}

void UnitSession::endAsk (Actions& out)
{
    hideQuestion (out);
    ask.reset();
    applyingUnitValues = false;
    applyingFor.clear();
}

void UnitSession::syncMode (Actions& out)
{
    const auto mode = sendMode();
    if (mode == SendMode::Send && ! inStep && confirmed)
        changesUnknown = true; // the unit holds other values, and single changes go to it
    // A full state the link repairs with goes to whatever unit the connection holds.
    const bool holdFullStates = ask.has_value() || applyingUnitValues || ! projectOnHeld();
    if (mode == lastMode && holdFullStates == lastHoldFullStates)
        return;

    // The project moves on without the unit from here.
    if (mode != lastMode && (mode == SendMode::HoldAsking || mode == SendMode::HoldReplacing || mode == SendMode::HoldForUnit))
        leaveStep();

    lastMode = mode;
    lastHoldFullStates = holdFullStates;
    Action set = make (Kind::SetMode);
    set.mode = mode;
    set.holdFullStates = holdFullStates;
    out.push_back (set);
}

void UnitSession::decideWhenReady (Actions& out)
{
    if (! deciding || ! deciding->memoryRead || restoring)
        return;
    const auto decision = *deciding;
    deciding.reset();
    if (isHolding (decision.unit) && decision.unit == wanted)
        decideAtGrant (out, decision.unit, decision.cause);
}

void UnitSession::noteReport (const std::string& unit, int control, std::uint16_t value)
{
    // Known values take the report; a unit known by nothing else is known once every control
    // has been reported.
    const auto now = clock();
    if (unit == held)
        heardSinceGrant |= 1u << control;
    if (auto found = known.find (unit); found != known.end())
    {
        found->second.values[(size_t) control] = value;
        found->second.timeMs = now;
        return;
    }

    // Known later with the memory read at a grant or restore, and handed over then.
    constexpr std::uint32_t everyControl = (1u << UnitSnapshot::NumValues) - 1;
    auto& seen = partial[unit];
    seen.values[(size_t) control] = value;
    seen.reportedMask |= 1u << control;
    seen.timeMs = now;
    if (seen.reportedMask == everyControl)
    {
        known[unit] = { seen.values, now };
        partial.erase (unit);
    }
}

void UnitSession::decideAtGrant (Actions& out, const std::string& unit, const std::string& cause)
{
    if (! ask)
    {
        sendProjectTo (out, unit, cause);
        return;
    }

    // The hold is for another unit (a grant nobody asked for): nothing of the project goes.
    if (ask->unit != unit)
        return;

    if (ask->answer)
    {
        carryOut (out, *ask->answer, unit);
        return;
    }

    // Asked when the unit is known to hold other values; once asked, asked again until answered.
    const auto values = project();
    const auto unitHas = knownValues (unit);
    if (unitHas && (ask->asked || unitHas->values != values))
    {
        ask->asked = true;
        question = Question { unit, values, unitHas->values, unitHas->timeMs };
        Action show = make (Kind::ShowQuestion);
        show.unit = unit;
        show.question = *question;
        out.push_back (show);
        return;
    }

    // Equal or unknown: nothing to ask.
    ask.reset();
    sendProjectTo (out, unit, CauseProjectRestore);
}

void UnitSession::carryOut (Actions& out, Answer given, const std::string& unit)
{
    hideQuestion (out);
    ask.reset();

    const auto unitHas = knownValues (unit);
    if (given == Answer::KeepUnit && unitHas)
    {
        // The parameters take the unit's values first (mode stays held); parametersApplied
        // sends them back as one full state.
        applyingUnitValues = true;
        applyingFor = unit;
        syncMode (out);
        Action apply = make (Kind::SetParameters);
        apply.unit = unit;
        apply.values = unitHas->values;
        out.push_back (apply);
        return;
    }

    sendProjectTo (out, unit, CauseProjectRestore);
}

void UnitSession::sendProjectTo (Actions& out, const std::string& unit, const std::string& cause, bool keepFirst)
{
    const auto values = project();
    if (keepFirst)
        keepIfDifferent (out, unit, values, cause);
    syncMode (out);
    out.push_back (make (Kind::SendFullState, unit));
    learn (unit, { values, clock() });
    if (unit == held)
    {
        inStep = sendMode() != SendMode::HoldAsking && sendMode() != SendMode::HoldForUnit;
        knownExact = true;
        changesUnknown = false;
    }
}

void UnitSession::keepIfDifferent (Actions& out, const std::string& unit, const Values& incoming, const std::string& cause)
{
    const auto unitHas = knownValues (unit);
    if (! unitHas || unitHas->values == incoming)
        return;

    Action keep = make (Kind::KeepEarlierSetting, unit);
    keep.values = unitHas->values;
    keep.cause = cause;
    keep.preset = loadingPreset;
    out.push_back (keep);
}

void UnitSession::learn (const std::string& unit, const UnitSnapshot& snapshot, std::uint32_t heard)
{
    auto keepHeard = [heard] (UnitSnapshot& merged, const Values& reported, std::uint32_t mask) {
        for (int control = 0; control < UnitSnapshot::NumValues; ++control)
            if ((mask & (1u << control)) != 0)
                merged.values[(size_t) control] = reported[(size_t) control];
    };

    const auto found = known.find (unit);
    if (found != known.end())
    {
        if (snapshot.timeMs >= found->second.timeMs)
        {
            auto merged = snapshot;
            keepHeard (merged, found->second.values, heard);
            found->second = merged;
        }
        return;
    }

    // A unit known so far only by some of its reports: the controls it reported after the
    // snapshot was taken are newer than the snapshot's.
    auto merged = snapshot;
    if (const auto seen = partial.find (unit); seen != partial.end())
    {
        if (seen->second.timeMs > snapshot.timeMs)
        {
            keepHeard (merged, seen->second.values, seen->second.reportedMask);
            merged.timeMs = seen->second.timeMs;
        }
        else
        {
            keepHeard (merged, seen->second.values, seen->second.reportedMask & heard);
        }
        partial.erase (seen);
    }
    known[unit] = merged;
}

void UnitSession::leaveStep()
{
    // Up to now every change went out: the unit has what the project has.
    if (inStep && lastMode == SendMode::Send && ! held.empty())
        learnProjectOnUnit();
    inStep = false;
}

void UnitSession::learnProjectOnUnit()
{
    const auto values = projectValues();
    const auto current = knownValues (held);
    if (! current || current->values != values)
        known[held] = { values, clock() };
}

void UnitSession::refreshQuestion (Actions& out)
{
    if (! question)
        return;

    const auto unitHas = knownValues (question->unit);
    Question now { question->unit, project(), unitHas ? unitHas->values : question->unitValues,
                   unitHas ? unitHas->timeMs : question->unitTimeMs };
    if (now == *question)
        return;

    question = now;
    Action show = make (Kind::ShowQuestion);
    show.unit = now.unit;
    show.question = now;
    out.push_back (show);
}
