#pragma once

#include "recall/RecallAnswerGroup.h"
#include "recall/SendGate.h"
#include "recall/UnitSession.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// A world around three unit sessions, carried out the way the processor and the link carry them
// out, and an oracle that judges it from outside.
//
// The world: two processes (instances 0 and 1 in the first, 2 in the second), each with its own
// in-process unit memory and its own answer group; one memory folder on disk that both share;
// two hubs (addresses) with the same two unit names, each hub with its own unit states and
// holders; another client of the hubs that claims and releases units. Each instance has its send
// gate, the link's copy of its values (the project), its hold on full states and its connection.
//
// The oracle sees what a user and the hub see: the events that go in, every "CTRL" and full
// state on the wire with the unit the connection holds at that moment (this world's hub decides
// that), the memory on disk and in each process, the earlier settings kept, the question on
// screen and its lines, the selector's marks, and the unit a saved state names (unitWanted). It
// decides by itself which unit a project names, when a question is owed, when it was answered
// and what each instance knows of each unit, and records a broken promise in `violations`.
namespace SessionWorld
{
    using Values = UnitSession::Values;
    using HubState = UnitSession::HubState;

    constexpr int NumUnits = 3;
    inline const std::array<std::string, NumUnits> Units { "GRVK000001", "GRVK000002", "GRVK000003" };
    constexpr int Instances = 3;
    constexpr int Processes = 2;
    constexpr int Hubs = 2;
    constexpr int Other = 99;                // another client of the hub
    constexpr int NoUnit = NumUnits;         // Restore: a state naming no unit
    constexpr int WantedUnit = NumUnits + 1; // Restore: the state saved last (the unit it names now)
    constexpr std::int64_t RequestLifetimeMs = 6500;

    constexpr int processOf (int instance) { return instance < 2 ? 0 : 1; }

    enum class EventKind
    {
        Restore,         // instance, unit (a unit, NoUnit, WantedUnit), flag: ask first, flag2: applied later, values
        RestoreApplied,  // instance: the parameters take the restored state
        PresetLoad,      // instance, values, flag2: its steps come one by one (PresetStep); value 3: a switch to the other setting (A/B)
        PresetStep,      // instance: replaced and ended, then loaded
        PresetResume,    // instance: the deferred resume after a replacement
        Pick,            // instance, unit
        HostChange,      // instance, control, value (the audio thread, at any point)
        Grant,           // instance, unit: 0 the newest request, 1 the oldest, 2 the unit held again, 3 unsolicited (value: which)
        Refuse,          // instance: the newest request is refused
        RequestExpires,  // instance: the link stops waiting for its newest request
        ConnectionDown,  // instance
        ConnectionUp,    // instance: the hub then reports its units
        AddressChange,   // instance: every instance of its process moves to the other hub; flag: ask first
        UnitDropsOut,    // hub, unit
        UnitComesBack,   // hub, unit
        OtherClaims,     // hub, unit
        OtherReleases,   // hub, unit
        Knob,            // hub, unit, control, value: turned on the unit itself
        UnitRemoved,     // hub, unit
        UnitListedAgain, // hub, unit
        Answer,          // instance, flag: send project, flag2: for every instance waiting, value 3: the next event falls between "Keep unit"'s steps
        Tick,            // instance, flag: the clock passed a request's lifetime
        LateReport       // instance, control, value: a report arriving when no unit is held
    };

    struct Event
    {
        EventKind kind = EventKind::Tick;
        int instance = 0;
        int hub = 0;
        int unit = 0;
        bool flag = false;
        bool flag2 = false;
        int control = 0;
        int value = 0;
        int values = 0; // which of the sample settings
    };

    std::ostream& operator<< (std::ostream& os, const Event& event);

    // A few whole settings over all 22 controls, differing in two or three controls each, so that
    // both "equal" and "different" come up often.
    constexpr int SampleSettings = 4;
    Values sampleValues (int index);

    // How the world starts: each hub's units' settings, the memory on disk, who is connected.
    struct Start
    {
        std::array<std::array<int, NumUnits>, Hubs> unitValues {}; // sample index per hub and unit
        std::array<int, NumUnits> diskMemory { -1, -1, -1 };       // sample index per unit, -1: none
        std::array<bool, Instances> connected {};
    };

    // What the histories reached, for the CI's log.
    struct Reached
    {
        bool questionShown = false;
        bool questionShownAgain = false;
        bool answeredForEveryInstance = false;
        bool addressChanged = false;
        bool crossedProcesses = false; // a memory read found values the other process handed over
    };

    class World
    {
    public:
        explicit World (const Start& start = {});
        ~World();

        void apply (const Event& event);

        const std::vector<std::string>& getViolations() const { return violations; }
        const Reached& reached() const { return seen; }

        // Outputs, for the named sequences.
        const UnitSession& session (int instance) const { return in (instance).session; }
        const Values& project (int instance) const { return in (instance).link; }
        const Values& unitValues (int hub, int unit) const { return hubs[(size_t) hub][(size_t) unit].values; }
        int holderOf (int hub, int unit) const { return hubs[(size_t) hub][(size_t) unit].holder; }
        const std::vector<Values>& earlierSettings (int unit) const { return kept[(size_t) unit]; }
        std::optional<UnitSnapshot> diskMemory (int unit) const;
        bool questionShown (int instance) const { return in (instance).session.shownQuestion().has_value(); }
        int controlsSentTo (int hub, int unit) const { return hubs[(size_t) hub][(size_t) unit].controlsReceived; }
        int fullStatesSentTo (int hub, int unit) const { return hubs[(size_t) hub][(size_t) unit].fullStatesReceived; }

    private:
        struct UnitAtHub
        {
            Values values {};
            bool online = true;
            bool listed = true;
            int holder = -1; // an instance, Other, or -1
            int controlsReceived = 0;
            int fullStatesReceived = 0;
        };

        // What the oracle believes an instance knows of a unit: the newest memory read, what it
        // sent and what the unit reported to it.
        struct View
        {
            Values values {};
            std::int64_t timeMs = 0;
            std::uint32_t mask = 0; // the controls known
            // Single changes reached the unit while it held other values than the project: the
            // session cannot know them (it learns the project's values only while in step).
            bool blurred = false;
            // Single changes went out since the last full state: the session learns them when it
            // next looks, with that time, so a memory about as new may or may not count as newer.
            bool lateTime = false;
            bool known() const;
            bool exact() const { return known() && ! blurred; }
        };

        struct Ask
        {
            std::string unit;
            bool owed = false; // shown once: it stays until answered
            std::optional<UnitSession::Answer> answer;
        };

        // The oracle's own account of one instance, from inputs and outputs only.
        struct Expected
        {
            std::string wanted; // the unit the project names
            std::string picked;
            std::string holds;     // the unit the hub says this connection holds
            bool reasking = false; // it asked for the unit held again: held once answered
            std::int64_t grantTimeMs = 0;
            std::uint32_t touchedSinceGrant = 0; // controls sent or reported on this connection
            bool fullStateSinceGrant = false;
            bool memoryReadSinceGrant = false;
            bool openOutOfStep = false; // sending was open to the unit while it held other values
            std::optional<Ask> ask;
            std::optional<std::string> decisionDue; // a grant (or a restore of the unit held) to decide
            std::optional<std::string> keepUnitFor; // "Keep unit"'s full state, still to come
            std::optional<std::string> requestOutstanding;
            std::int64_t requestSinceMs = 0;
            std::map<std::string, View> views;
        };

        struct Instance
        {
            Instance (World& world, int index);
            UnitSession session;
            SendGate gate;
            Values link {}; // the link's copy of the values: the project
            bool fullStatesHeld = true;
            int process = 0;
            int hub = 0;
            bool connected = false;
            std::vector<int> askedAtHub; // requests on this connection the hub may still answer
            int linkWaitsFor = -1;       // the request the link waits for
            bool restoring = false;
            bool stateLoading = false; // the restore being applied is a state load
            Values restoredValues {};
            enum class Replace
            {
                None,
                Started,
                Ended,
                Loaded
            } replace = Replace::None;
            Values presetValues {};
            bool switchingSetting = false; // the load is a switch to the project's other setting
            RecallAnswerGroup::Member member = 0;
            std::map<std::string, HubState> lastReport; // what the hub told it last, per unit
            std::map<std::string, HubState> marks;      // the selector, from the session's actions
            bool parametersPending = false;             // "Keep unit": the parameters took the unit's values
            Expected expected;
        };

        // One thing that reached a unit.
        struct Delivery
        {
            int instance = 0;
            std::string unit;
            bool fullState = false;
            Values before {};
            Values incoming {};
            bool replacedKnownValues = false; // the instance knew exactly what the unit held
            bool whileAsking = false;         // a restore of the instance waited for an answer
        };

        // What one event brought about, for the checks at its end.
        struct Step
        {
            std::vector<Delivery> deliveries;
            std::vector<std::pair<int, UnitSession::Action>> actions;
            std::array<bool, Instances> askAtStart {};
            std::array<std::optional<std::string>, Instances> expectFullState; // to this unit
            std::array<std::optional<Values>, Instances> expectUnitValuesApplied;
            std::array<bool, Instances> expectQuestion {};
            std::array<std::optional<Ask>, Instances> askOrSend; // a blurred view: either is right
            std::array<bool, Instances> blurredKeepUnit {};
            std::array<std::optional<Values>, Instances> stateLoadKeeps; // values a state load must keep
            std::array<bool, Instances> keepUnitSplit {};
            bool stateLoad = false;
            bool ticked = false;
            bool catchUp = false;       // a replacement's catch-up: single changes held back, no keep owed
            bool settingSwitch = false; // a switch between the project's two settings: no keep owed
        };

        Instance& in (int instance) { return *instances[(size_t) instance]; }
        const Instance& in (int instance) const { return *instances[(size_t) instance]; }
        UnitAtHub& unitAt (int hub, const std::string& id);
        bool messageThreadBusy (int process) const;
        int heldAtHub (int instance) const;
        Values projectNow (int instance) const;

        // Carrying out, as the processor does.
        void feed (int instance, const UnitSession::Actions& actions);
        void carryOutOnLink (int instance, const UnitSession::Action& action);
        void carryOut (int instance, const UnitSession::Action& action);
        void setParameter (int instance, int control, std::uint16_t value);
        void sendControl (int instance, int control, const Values& projectBefore);
        void sendFullState (int instance);
        void finishMessageThreadCall (int process);
        void finishKeepUnit (int instance);
        void applyRestore (int instance);
        void presetStep (int instance);
        void presetResume (int instance);
        void answer (int instance, bool sendProject, bool everyInstance);

        // The hub.
        void connectionUp (int instance);
        void dropConnection (int instance);
        void grant (int instance, int unit);
        void refuse (int instance, int unit);
        void releaseHeldBy (int instance);
        void report (int hub, int unit, HubState state);
        void tell (int instance, int unit, HubState state);
        void takeAway (int instance, int unit, UnitSession::LostReason reason);

        // The oracle.
        void learnMemory (int instance, const std::string& unit, const std::optional<UnitSnapshot>& memory);
        void learnValue (int instance, const std::string& unit, int control, std::uint16_t value);
        void expectCarriedOut (int instance, UnitSession::Answer given);
        void decide (int instance);
        void resolveAskOrSend (int instance);
        void checkStep (const Event& event);
        void checkInstance (int instance, const Event& event);
        void fail (const std::string& what);

        std::int64_t now = 1'000'000;
        std::array<std::array<UnitAtHub, NumUnits>, Hubs> hubs;
        std::array<std::map<std::string, UnitSnapshot>, Processes> processMemory;
        std::array<std::unique_ptr<RecallAnswerGroup>, Processes> groups;
        std::map<std::string, UnitSnapshot> disk;
        std::map<std::string, int> diskWriter; // the process that wrote the disk's values
        std::array<std::vector<Values>, NumUnits> kept;
        std::vector<std::unique_ptr<Instance>> instances;
        std::vector<std::string> violations;
        Step step;
        Reached seen;
        std::array<bool, Instances> shownBefore {};
        std::array<bool, Instances> everShown {};
        bool keepingUnitNow = false; // "Keep unit"'s full state: only the host's single changes differ
        bool splitKeepUnit = false;  // the Answer being carried out lets an event fall between "Keep unit"'s steps
    };
} // namespace SessionWorld
