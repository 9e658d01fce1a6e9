#pragma once

#include "recall/UnitSnapshot.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The whole story of one plug-in instance and its unit: the unit asked for, held, lost; the
// pending request; the project's values and what the unit is known to hold; whether sending
// is held and why; the recall question. Events go in, in order; actions come out, in the order
// they must be carried out. No threads, no framework, no disk: whoever owns it feeds it under
// one lock and carries out what it returns ("read memory" is an action, its answer an event).
//
// The project's values are not events: they live in the link's copy of the unit's state, which
// the audio thread writes; the session reads them through the function it was given.
//
// Promises (checked after every event by the property tests):
// P1 Ask holds. With "Ask first", from a restore that takes its unit anew and whose values
//    differ from the unit's known values, until the user answers for that unit, no value of
//    the project reaches any unit: not through reconnects, drop-outs, claims, re-grants, expired
//    requests, address changes or the window coming and going. The question survives them all
//    and is asked again, against the unit's values as then known, when the unit is held again.
//    Only an answer, another restore, a state or preset load or a pick ends it. With equal or
//    unknown values the project is sent. While it stands, the unit's reports change only its
//    known values; a change made in the host is a project change, not sent.
// P2 A way back. Whenever values the unit is known to hold are about to be replaced by other
//    ones through a full state or the changes of a state load, they are kept as an earlier
//    setting first. Single changes (a knob, automation) are not such a path.
// P3 The memory tells the truth: it is handed only values the unit was sent or reported, never
//    values held back, and nothing while the unit is not held (after a lost connection, until
//    it is granted again).
// P4 "Keep unit" keeps the unit: it applies every change the unit reported while the question
//    stood, and the full state that follows goes to the unit the question named.
// P5 The selector tells the truth: a unit's "claimed" mark follows the hub's latest report.
// P6 An address change keeps the project's unit: it is asked for at the new address.
// The confirmation ends with the connection: a unit is held only on the connection that
// granted it.
class UnitSession
{
public:
    using Values = UnitSnapshot::Values;
    static constexpr size_t UnitIdLength = 10; // the hub's units are named with 10 characters

    enum class HubState
    {
        Claimed,
        Available,
        Removed
    };

    enum class LostReason
    {
        Disconnected,
        Reclaimed
    };

    // What the audio path does with a change: send it, or only remember it for a full state.
    // HoldReplaced also tells it to note the change, so that a catch-up full state follows.
    enum class SendMode : std::uint8_t
    {
        Send,
        HoldAsking,    // a restore's values wait for the user's answer
        HoldReplacing, // the parameter tree is being replaced: one full state follows
        HoldReplaced   // replaced, waiting for the deferred resume
    };

    enum class Answer
    {
        SendProject,
        KeepUnit
    };

    // The window's notices, as the editor numbers them.
    enum class Notice
    {
        WaitingForHub = 0,
        WaitingForHardware = 1
    };

    // Where the instance stands, as the session overview shows it.
    enum class Status
    {
        NoUnit,           // no unit chosen
        WaitingForHub,    // no connection to the hub
        WaitingForUnit,   // the unit is asked for or waited for
        ClaimedByAnother, // another client holds the unit
        QuestionStanding, // a restore waits for the user's answer
        Held              // changes reach the unit
    };

    struct Question
    {
        std::string unit;
        Values project {};
        Values unitValues {};
        std::int64_t unitTimeMs = 0; // when the unit's values were last seen

        bool operator== (const Question&) const = default;
    };

    struct Action
    {
        enum class Kind
        {
            RequestUnit,        // unit
            CancelRequest,      // unit
            SendFullState,      // unit: the unit it is meant for
            SetMode,            // mode
            KeepEarlierSetting, // unit, values, cause
            HandToMemory,       // unit, values, timeMs
            ReadMemory,         // unit
            ShowQuestion,       // question (shown anew, or its lines changed)
            EndQuestion,        // the question leaves the screen (answered, ended or hidden)
            SetParameters,      // values: the parameters take them, telling the host
            SetParameter,       // control, value: a change the unit reported
            ListUnit,           // unit, state: the selector lists or marks it
            TargetResult,       // unit, ok
            UnitLost,           // unit, reason
            ClearList,          // unit: the one kept listed
            ShowNotice,         // notice
            MeterRest           // the gain meter's last reading is no unit's any more
        };

        Kind kind = Kind::ShowNotice;
        std::string unit;
        Values values {};
        std::string cause;
        std::string preset; // KeepEarlierSetting before a preset load: the preset loaded
        std::int64_t timeMs = 0;
        SendMode mode = SendMode::Send;
        HubState state = HubState::Available;
        LostReason reason = LostReason::Disconnected;
        bool ok = false;
        int control = 0;
        std::uint16_t value = 0;
        Notice notice = Notice::WaitingForHub;
        Question question;
    };
    using Actions = std::vector<Action>;

    // Causes of earlier settings, as their file names show them.
    static constexpr const char* CauseProjectRestore = "project restore";
    static constexpr const char* CauseUnitPicked = "unit picked";
    static constexpr const char* CauseStateLoad = "state load";

    using ProjectValues = std::function<Values()>;
    using Clock = std::function<std::int64_t()>;

    UnitSession (ProjectValues projectValues, Clock clock);

    //==========================================================================
    // Events

    // The host restores a state naming this unit (empty: none). stateValues are the values the
    // parameters are about to take; the parameters are replaced after this call.
    Actions restore (const std::string& unit, bool askFirst, const Values& stateValues);
    // After the parameters took the restored values.
    Actions restoreApplied();

    // A preset was applied (its values are already the project's); cause as the file shows it.
    Actions presetLoaded (const std::string& cause, const std::string& presetName = {});

    // The user picked a unit in the selector, or confirmed taking one over.
    Actions pick (const std::string& unit);

    // The parameter tree is being replaced (a preset): changes are remembered, not sent.
    Actions replacementStarted();
    Actions replacementEnded();
    // Later, on the message thread: sending resumes; a change made after the replacement and
    // before now was not sent (changesHeldBack), so a full state catches up.
    Actions replacementResumed (bool changesHeldBack);

    // The hub link.
    Actions connectionUp();
    Actions connectionDown();
    Actions addressChanged (bool askFirst);
    Actions hubReport (const std::string& unit, HubState state);
    // inProcessMemory: the newest values of the unit handed over in this process (no disk).
    Actions targetAnswer (const std::string& unit, bool granted, const std::optional<UnitSnapshot>& inProcessMemory = {});
    Actions requestExpired (const std::string& unit);
    Actions unitLost (const std::string& unit, LostReason reason);
    Actions unitReported (int control, std::uint16_t value);

    // The answer of "read memory" (none: nothing known on this computer).
    Actions memoryRead (const std::string& unit, const std::optional<UnitSnapshot>& memory);

    // The user's answer. Without a question on screen it is kept and carried out at the grant.
    Actions answer (Answer answer);
    // After SetParameters was carried out ("Keep unit"): the full state follows.
    Actions parametersApplied();

    // Periodically (the memory recorder's tick): hands what the unit holds to the memory, and
    // keeps a standing question's lines in step with the project.
    Actions tick();

    //==========================================================================
    // What it knows

    const std::string& unitWanted() const { return wanted; } // saved with the state
    std::string unitHeld() const { return confirmed ? held : std::string(); }
    const std::string& pendingRequest() const { return pending; }
    bool isConnected() const { return connected; }
    SendMode sendMode() const;
    bool isAsking() const { return ask.has_value(); }
    std::optional<std::string> askingFor() const;
    const std::optional<Question>& shownQuestion() const { return question; }
    std::optional<UnitSnapshot> knownValues (const std::string& unit) const;
    const std::map<std::string, HubState>& hubList() const { return listed; }
    Status status() const;
    // The unit the status is about: held, asked about, wanted, or the one taken over.
    std::string statusUnit() const;

private:
    struct Ask
    {
        std::string unit;
        std::optional<Answer> answer; // given while the question was not on screen
    };

    void request (Actions& out, const std::string& unit, const std::string& cause);
    void cancelPending (Actions& out, const std::string& unit);
    void unitGone (Actions& out, const std::string& unit);
    void loseHeld();
    void hideQuestion (Actions& out);
    void endAsk (Actions& out);
    void syncMode (Actions& out);
    void decideAtGrant (Actions& out, const std::string& unit, const std::string& cause);
    void carryOut (Actions& out, Answer given, const std::string& unit);
    void sendProjectTo (Actions& out, const std::string& unit, const std::string& cause);
    void keepIfDifferent (Actions& out, const std::string& unit, const Values& incoming, const std::string& cause);
    void learn (const std::string& unit, const UnitSnapshot& snapshot);
    void learnProjectOnUnit();
    void leaveStep();
    void refreshQuestion (Actions& out);
    bool isHolding (const std::string& unit) const { return confirmed && held == unit; }

    ProjectValues projectValues;
    Clock clock;

    bool connected = false;
    std::map<std::string, HubState> listed;
    std::string wanted; // the project's unit (held, asked for or waited for)
    std::string held;   // granted on this connection, when confirmed
    bool confirmed = false;
    bool inStep = false;     // the unit held has had every project value since its last full state
    bool knownExact = false; // what is known of the unit held is exactly what it holds
    std::string pending;     // asked for, no answer yet
    std::string requested;   // the unit last asked for, and why
    std::string pendingCause;
    bool restoring = false;                        // between restore and restoreApplied
    std::string loadingPreset;                     // during presetLoaded
    std::string takenOver;                         // the unit another client took from this instance, until a new choice
    std::string wantedCause = CauseProjectRestore; // why the project's unit is asked for again
    std::optional<Ask> ask;
    std::optional<Question> question; // on screen (the unit is held)
    bool applyingUnitValues = false;  // "Keep unit": between SetParameters and parametersApplied
    std::string applyingFor;
    SendMode lastMode = SendMode::Send; // as last told to the owner
    enum class Replace
    {
        None,
        Replacing,
        Replaced
    } replace = Replace::None;
    std::map<std::string, UnitSnapshot> known; // what each unit is known to hold, and since when
    std::optional<Values> lastHanded;          // for the held unit, to hand only what changed
};
