#pragma once

#include "recall/UnitSnapshot.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The whole story of one plug-in instance and its unit: the unit asked for, held, lost; the
// pending request; what each unit is known to hold; whether sending is held and why; the recall
// question. Events go in, in order; actions come out, in the order they must be carried out. No
// threads, no framework, no disk: whoever owns it feeds it under one lock and carries out what
// it returns ("read memory" is an action, its answer an event).
//
// The project's values live in the link's copy of the unit's state, which the audio thread
// writes; the session reads them through the function it was given, except while a restore is
// being applied: then the restored state's own values are the project.
//
// Promises (checked after every event by the property tests):
// P0 A project reaches only its own unit. No value of a project (a full state or a single
//    change) reaches a unit other than the one the project names: a restore, a pick or a stale
//    grant that leaves the connection holding another unit holds sending until the project's
//    unit is granted, and nothing is sent before a grant.
// P1 Ask holds. With "Ask first", from a restore that takes its unit anew and whose values
//    differ from the unit's known values, until the user answers for that unit, no value of
//    the project reaches any unit: not through reconnects, drop-outs, claims, re-grants, expired
//    requests, address changes or the window coming and going. The question survives them all
//    and is asked again, against the unit's values as then known, when the unit is held again;
//    once asked it stays until answered, also when the values come to agree. Only an answer,
//    another restore, a state or preset load, a switch to the other setting or a pick ends it. With equal or unknown values
//    at the first grant the project is sent. While it stands, the unit's reports change only
//    its known values; a change made in the host is a project change, not sent.
// P2 A way back. Whenever values the unit is known to hold are about to be replaced by other
//    ones through a full state or the changes of a state load, they are kept as an earlier
//    setting first. Single changes (a knob, automation) are not such a path, nor is a switch
//    between the project's two settings (A/B): the project keeps both.
// P3 The memory tells the truth: it is handed only values the unit was sent or reported while
//    this connection held it (a report during a question too; controls it did not report keep
//    what the memory held, and with no memory nothing is handed until all 22 are known), never
//    values held back, nothing while the unit is not held, and nothing after single changes
//    reached it while it held other values than the project, until a full state.
// P4 "Keep unit" keeps the unit: it applies every change the unit reported while the question
//    stood, and the full state that follows goes to the unit the question named.
// P5 The selector tells the truth: a unit's "claimed" mark follows the hub's latest report.
// P6 An address change keeps the project's unit: it is asked for at the new address, and a
//    "Claimed" report does not empty it (it is asked for when reported available again).
// The decision at a grant compares with the newest memory, on disk as well as in this process:
// every grant reads it first; after that read, the unit held takes no memory of its name (nobody
// else can change it meanwhile). The confirmation ends with the connection: a unit is held only
// on the connection that granted it.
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

    // What the audio path does with a change: send it, or only remember it for a full state. An
    // owner starts with HoldForUnit and full states held, as a new session stands.
    // HoldReplaced also tells it to note the change, so that a catch-up full state follows.
    enum class SendMode : std::uint8_t
    {
        Send,
        HoldAsking,    // a restore's values wait for the user's answer
        HoldReplacing, // the parameter tree is being replaced: one full state follows
        HoldReplaced,  // replaced, waiting for the deferred resume
        HoldForUnit    // the connection holds no unit, or not the project's: nothing may go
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
        bool holdFullStates = false; // SetMode: the link sends no full state, not even a repair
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

    // requestLifetimeMs: how long the link waits for the answer to a request (it asks twice);
    // after that the request is over and a later report of the unit may ask again.
    static constexpr std::int64_t DefaultRequestLifetimeMs = 6500;

    UnitSession (ProjectValues projectValues, Clock clock, std::int64_t requestLifetimeMs = DefaultRequestLifetimeMs);

    //==========================================================================
    // Events

    // The host restores a state naming this unit (empty: none). stateValues are the values the
    // parameters are about to take; the parameters are replaced after this call.
    Actions restore (const std::string& unit, bool askFirst, const Values& stateValues);
    // After the parameters took the restored values.
    Actions restoreApplied();

    // A preset was applied (its values are already the project's); cause as the file shows it.
    Actions presetLoaded (const std::string& cause, const std::string& presetName = {});

    // The project switched to its other setting (A/B), already applied like a preset: it goes to
    // the project's unit as one full state, with nothing kept (both settings are the project's).
    Actions settingSwitched();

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
    // A grant is decided once the unit's memory was read (ReadMemory, then memoryRead) and the
    // restore being applied, if any, is applied.
    Actions targetAnswer (const std::string& unit, bool granted);
    // The link stopped waiting for the answer (tick also ends a request older than its lifetime).
    Actions requestExpired (const std::string& unit);
    Actions unitLost (const std::string& unit, LostReason reason);
    Actions unitReported (int control, std::uint16_t value);

    // The answer of "read memory" (none: nothing known on this computer).
    Actions memoryRead (const std::string& unit, const std::optional<UnitSnapshot>& memory);

    // The user's answer. Without a question on screen it is kept and carried out at the grant.
    Actions answer (Answer answer);
    // After SetParameters was carried out ("Keep unit"): the full state follows.
    Actions parametersApplied();

    // Periodically (the memory recorder's tick): hands what the unit holds to the memory, ends a
    // request older than its lifetime, and keeps a standing question's lines in step.
    Actions tick();

    //==========================================================================
    // What it knows

    const std::string& unitWanted() const { return wanted; } // saved with the state
    // The project's unit, once this connection holds it: a unit held for another project's sake
    // (a late grant) is not the instance's.
    std::string unitHeld() const { return confirmed && held == wanted ? held : std::string(); }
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
        bool asked = false;           // its question was shown once: it stays until answered
    };

    void request (Actions& out, const std::string& unit, const std::string& cause);
    void cancelPending (Actions& out, const std::string& unit);
    void unitGone (Actions& out, const std::string& unit);
    void loseHeld();
    void hideQuestion (Actions& out);
    void endAsk (Actions& out);
    void syncMode (Actions& out);
    void decideAtGrant (Actions& out, const std::string& unit, const std::string& cause);
    void decideWhenReady (Actions& out);
    Values project() const;
    bool projectOnHeld() const { return confirmed && ! held.empty() && held == wanted && ! deciding; }
    void noteReport (const std::string& unit, int control, std::uint16_t value);
    void carryOut (Actions& out, Answer given, const std::string& unit);
    // keepFirst false: what the unit held is not kept (a switch between the project's settings).
    void sendProjectTo (Actions& out, const std::string& unit, const std::string& cause, bool keepFirst = true);
    void keepIfDifferent (Actions& out, const std::string& unit, const Values& incoming, const std::string& cause);
    // Takes the snapshot if newer; the controls in `heard` keep what was reported since.
    void learn (const std::string& unit, const UnitSnapshot& snapshot, std::uint32_t heard = 0);
    void learnProjectOnUnit();
    void leaveStep();
    void refreshQuestion (Actions& out);
    bool isHolding (const std::string& unit) const { return confirmed && held == unit; }

    ProjectValues projectValues;
    Clock clock;
    std::int64_t requestLifetimeMs;

    bool connected = false;
    std::map<std::string, HubState> listed;
    std::string wanted; // the project's unit (held, asked for or waited for)
    std::string held;   // granted on this connection, when confirmed
    bool confirmed = false;
    bool inStep = false;     // the unit held has had every project value since its last full state
    bool knownExact = false; // what is known of the unit held is exactly what it holds
    std::string pending;     // asked for, no answer yet
    std::int64_t pendingSinceMs = 0;
    std::string picked;    // the unit of the last pick, until a restore or its answer
    std::string requested; // the unit last asked for, and why
    std::string pendingCause;
    bool restoring = false;   // between restore and restoreApplied
    Values restoredValues {}; // the project while restoring
    struct Decision
    {
        std::string unit;
        std::string cause;
        bool memoryRead = false;
    };
    std::optional<Decision> deciding;              // a grant waiting for the unit's memory or the restore
    std::string loadingPreset;                     // during presetLoaded
    std::string takenOver;                         // the unit another client took from this instance, until a new choice
    std::string wantedCause = CauseProjectRestore; // why the project's unit is asked for again
    std::optional<Ask> ask;
    std::optional<Question> question; // on screen (the unit is held)
    bool applyingUnitValues = false;  // "Keep unit": between SetParameters and parametersApplied
    std::string applyingFor;
    // As last told to the owner, which starts the same way: nothing is held, nothing may go.
    SendMode lastMode = SendMode::HoldForUnit;
    bool lastHoldFullStates = true;
    enum class Replace
    {
        None,
        Replacing,
        Replaced
    } replace = Replace::None;
    std::map<std::string, UnitSnapshot> known; // what each unit is known to hold, and since when
    std::optional<Values> lastHanded;          // for the held unit, to hand only what changed
    std::uint32_t heardSinceGrant = 0;         // controls the unit held reported since its grant
    bool heldMemoryRead = false;               // the unit held's memory was read since its grant
    bool changesUnknown = false;               // single changes reached it out of step since its last full state
    struct Partial
    {
        Values values {};
        std::uint32_t reportedMask = 0;
        std::int64_t timeMs = 0;
    };
    std::map<std::string, Partial> partial; // units with no known values: what they reported
};
