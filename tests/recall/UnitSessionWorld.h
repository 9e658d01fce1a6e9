#pragma once

#include "recall/UnitSession.h"

#include <array>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// A small world around two unit sessions: a hub with two units (what each holds, who holds
// it), the unit memory they share, the earlier settings kept, and each instance's project (the
// link's copy of its values) and send mode. Events are carried out the way the processor and
// the link carry them out; every way a value can reach a unit goes through deliver(), where the
// promises are checked. A broken promise is recorded in `violations`.
namespace SessionWorld
{
    using Values = UnitSession::Values;

    inline const std::array<std::string, 2> Units { "GRVK000001", "GRVK000002" };
    constexpr int Instances = 2;
    constexpr int Other = 9; // another client of the hub

    enum class EventKind
    {
        Restore,         // instance, unit (2: none), ask, values
        StateLoad,       // instance, values: a state naming the unit the instance wants
        PresetLoad,      // instance, values
        Pick,            // instance, unit
        HostChange,      // instance, control, value
        HubAnswers,      // instance: the hub answers its pending request
        HubRefuses,      // instance
        RequestExpires,  // instance: the link gave up waiting
        ConnectionDrop,  // instance
        ConnectionBack,  // instance
        AddressChange,   // instance, ask
        UnitDropsOut,    // unit
        UnitComesBack,   // unit
        OtherClaims,     // unit
        OtherReleases,   // unit
        KnobOnUnit,      // unit, control, value
        Answer,          // instance, sendProject, everyInstance
        Tick,            // instance
        UnitRemoved,     // unit
        UnitListedAgain, // unit
        RestoreGranted,  // Restore, then the hub answers at once
        PickGranted      // Pick, then the hub answers at once
    };

    struct Event
    {
        EventKind kind = EventKind::Tick;
        int instance = 0;
        int unit = 0;
        bool flag = false;  // ask first / send project
        bool flag2 = false; // for every instance waiting
        int control = 0;
        int value = 0;
        int valuesIndex = 0; // which of the sample value sets
    };

    std::ostream& operator<< (std::ostream& os, const Event& event);

    Values sampleValues (int index);

    class World
    {
    public:
        World();

        void apply (const Event& event);

        // This computer knew the unit's values before the session began (an earlier session's).
        void rememberAtStart (int unit) { units[(size_t) unit].memory = UnitSnapshot { units[(size_t) unit].values, now }; }
        const std::vector<std::string>& getViolations() const { return violations; }
        UnitSession& session (int instance) { return instances[(size_t) instance].session; }
        const Values& project (int instance) const { return instances[(size_t) instance].project; }
        const Values& unitValues (int unit) const { return units[(size_t) unit].values; }
        int holderOf (int unit) const { return units[(size_t) unit].holder; }
        int earlierSettingsKept (int unit) const { return (int) units[(size_t) unit].kept.size(); }
        std::optional<UnitSnapshot> memoryOf (int unit) const;
        bool questionShown (int instance) const { return instances[(size_t) instance].session.shownQuestion().has_value(); }

    private:
        struct Unit
        {
            Values values {};
            bool online = true;
            bool listed = true;
            int holder = -1; // instance, Other or -1
            std::vector<Values> kept;
            std::optional<UnitSnapshot> memory;
        };

        struct Instance
        {
            explicit Instance (World& world, int index);
            UnitSession session;
            Values project {};
            UnitSession::SendMode mode = UnitSession::SendMode::Send;
            bool connected = false;
            int pendingAtHub = -1;
            bool owesAnswer = false;     // a question is due: nothing may reach a unit
            bool answeredUnseen = false; // answered for every instance while not on screen
            std::optional<UnitSession::Question> lastQuestion;
            int keepUnitFor = -1; // "Keep unit" chosen: where its full state must go
            std::map<std::string, UnitSession::HubState> lastReport;
        };

        void feed (int instance, const UnitSession::Actions& actions);
        void deliver (int instance, const Values& incoming, bool replacesState);
        void deliverSingle (int instance, int control);
        void report (int unit, UnitSession::HubState state);
        void releaseHeldBy (int instance);
        void grant (int instance, int unit);
        void check (int instance);
        void fail (const std::string& what);
        int unitIndex (const std::string& id) const;
        int heldAtHub (int instance) const;
        void changeProject (int instance, const Values& values, bool sendChanges);

        std::int64_t now = 1;
        std::array<Unit, 2> units;
        std::vector<Instance> instances;
        std::vector<std::string> violations;
        std::vector<std::pair<int, UnitSession::Action>> stepActions;           // this step's, by instance
        std::map<std::pair<int, int>, std::optional<UnitSnapshot>> knownBefore; // (instance, unit)
        int stepInstance = -1;
    };
} // namespace SessionWorld
