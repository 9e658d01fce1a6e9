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

UnitSession::UnitSession (ProjectValues values, Clock now)
    : projectValues (std::move (values))
    , clock (std::move (now))
{
}

UnitSession::SendMode UnitSession::sendMode() const
{
    if (replace == Replace::Replacing)
        return SendMode::HoldReplacing;
    if (ask.has_value() || applyingUnitValues)
        return SendMode::HoldAsking;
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
    if (ask)
        return question ? Status::QuestionStanding : (connected ? Status::WaitingForUnit : Status::WaitingForHub);
    if (confirmed && ! held.empty())
        return Status::Held;
    if (! connected)
        return wanted.empty() && takenOver.empty() ? Status::NoUnit : Status::WaitingForHub;
    if (wanted.empty())
        return takenOver.empty() ? Status::NoUnit : Status::ClaimedByAnother;
    const auto listing = listed.find (wanted);
    return listing != listed.end() && listing->second == HubState::Claimed ? Status::ClaimedByAnother : Status::WaitingForUnit;
}

std::string UnitSession::statusUnit() const
{
    if (question)
        return question->unit;
    if (confirmed && ! held.empty())
        return held;
    if (ask)
        return ask->unit;
    return wanted.empty() ? takenOver : wanted;
}

//==============================================================================
// Events

UnitSession::Actions UnitSession::restore (const std::string& unit, bool askFirst, const Values& stateValues)
{
    Actions out;
    const bool holdsAUnit = ! held.empty(); // its changes reach that unit, confirmed or re-asked

    // A state load: the state names the unit held and confirmed (and no question is about that
    // unit), or names no unit while one is held: the unit is kept. The changes go out one by
    // one as the parameters take them; what they overwrite is kept first.
    const bool askedAboutIt = ask && ask->unit == unit;
    if ((unit.empty() && holdsAUnit) || (isHolding (unit) && ! askedAboutIt))
    {
        endAsk (out);
        keepIfDifferent (out, held, stateValues, CauseStateLoad);
        syncMode (out);
        return out;
    }

    // A restore: it ends any question, one for the same unit too (it is asked anew).
    endAsk (out);
    wanted = unit;
    takenOver.clear();
    wantedCause = CauseProjectRestore;

    if (askFirst && ! unit.empty())
        ask = Ask { unit, std::nullopt };
    else if (holdsAUnit)
        keepIfDifferent (out, held, stateValues, CauseProjectRestore); // its changes reach the unit held
    syncMode (out);

    if (unit.empty())
        return out;

    // Asked for once the parameters hold the state's values (restoreApplied): a grant that came
    // sooner would send the values they are about to lose.
    restoring = true;
    out.push_back (make (Kind::ReadMemory, unit));
    return out;
}

UnitSession::Actions UnitSession::restoreApplied()
{
    Actions out;

    // The unit asked about is held already (a state naming it again, an undo): decided now,
    // against the values the parameters took.
    if (ask && ! question && ! applyingUnitValues && isHolding (ask->unit))
        decideAtGrant (out, ask->unit, CauseProjectRestore);

    // A hold ended by this state kept values from the unit held: it gets them all now.
    else if (sendMode() == SendMode::Send && connected && isHolding (held) && ! inStep)
        sendProjectTo (out, held, CauseStateLoad);

    // The hub reports its units once after registration: a restore after that asks at once.
    if (restoring)
    {
        restoring = false;
        const auto listing = listed.find (wanted);
        const bool available = listing != listed.end() && listing->second == HubState::Available;
        if (connected && available && pending != wanted && ! isHolding (wanted))
            request (out, wanted, CauseProjectRestore);
    }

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

    if (! held.empty())
        sendProjectTo (out, held, cause);
    else if (connected)
        out.push_back (make (Kind::SendFullState)); // whatever the hub routes to this client
    loadingPreset.clear();
    return out;
}

UnitSession::Actions UnitSession::pick (const std::string& unit)
{
    Actions out;
    if (unit.size() != UnitIdLength)
        return out;

    endAsk (out);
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
        }
    }
    return out;
}

UnitSession::Actions UnitSession::connectionUp()
{
    Actions out;
    connected = true;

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
            ask = Ask { wanted, std::nullopt };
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
        else if (unit == wanted && state == HubState::Claimed && ! isHolding (unit))
            wanted.clear();
    }

    Action listing = make (Kind::ListUnit, unit);
    listing.state = state;
    out.push_back (listing);
    syncMode (out);
    return out;
}

UnitSession::Actions UnitSession::targetAnswer (const std::string& unit, bool granted, const std::optional<UnitSnapshot>& inProcessMemory)
{
    Actions out;
    if (inProcessMemory)
        learn (unit, *inProcessMemory);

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
            leaveStep();
        }

        // What is known of it is a guess until the project's full state, or the question, says.
        held = unit;
        takenOver.clear();
        listed[unit] = HubState::Available; // held by this client: nobody else's claim
        confirmed = true;
        knownExact = false;
        wanted = unit;
        wantedCause = cause;
        decideAtGrant (out, unit, cause);
    }

    Action result = make (Kind::TargetResult, unit);
    result.ok = granted;
    out.push_back (result);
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

    if (confirmed && ! held.empty())
    {
        if (auto found = known.find (held); found != known.end())
        {
            found->second.values[(size_t) control] = value;
            found->second.timeMs = clock();
        }
    }

    // While the project waits for an answer the unit's change is the unit's alone: the project
    // keeps its values, and the question shows the new one.
    if (ask || applyingUnitValues)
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
    if (memory)
        learn (unit, *memory);
    refreshQuestion (out);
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
    }
    applyingFor.clear();
    return out;
}

UnitSession::Actions UnitSession::tick()
{
    Actions out;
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

    const auto current = knownExact ? knownValues (held) : std::nullopt;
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
    held.clear();
    knownExact = false;
    confirmed = false;
    lastHanded.reset();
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
    if (mode == lastMode)
        return;

    // The project moves on without the unit from here.
    if (mode == SendMode::HoldAsking || mode == SendMode::HoldReplacing)
        leaveStep();

    lastMode = mode;
    Action set = make (Kind::SetMode);
    set.mode = mode;
    out.push_back (set);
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

    const auto values = projectValues();
    const auto unitHas = knownValues (unit);
    if (unitHas && unitHas->values != values)
    {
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

void UnitSession::sendProjectTo (Actions& out, const std::string& unit, const std::string& cause)
{
    const auto values = projectValues();
    keepIfDifferent (out, unit, values, cause);
    syncMode (out);
    out.push_back (make (Kind::SendFullState, unit));
    learn (unit, { values, clock() });
    if (unit == held)
    {
        inStep = sendMode() != SendMode::HoldAsking;
        knownExact = true;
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

void UnitSession::learn (const std::string& unit, const UnitSnapshot& snapshot)
{
    auto& entry = known[unit];
    if (entry.timeMs == 0 || snapshot.timeMs >= entry.timeMs)
        entry = snapshot;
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
    Question now { question->unit, projectValues(), unitHas ? unitHas->values : question->unitValues,
                   unitHas ? unitHas->timeMs : question->unitTimeMs };
    if (now == *question)
        return;

    question = now;
    Action show = make (Kind::ShowQuestion);
    show.unit = now.unit;
    show.question = now;
    out.push_back (show);
}
