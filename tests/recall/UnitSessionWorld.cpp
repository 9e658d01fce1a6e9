#include "UnitSessionWorld.h"

#include <algorithm>
#include <sstream>

namespace SessionWorld
{
    using Kind = UnitSession::Action::Kind;
    using HubState = UnitSession::HubState;
    using LostReason = UnitSession::LostReason;

    namespace
    {
        const char* nameOf (EventKind kind)
        {
            switch (kind)
            {
                case EventKind::Restore: return "Restore";
                case EventKind::StateLoad: return "StateLoad";
                case EventKind::PresetLoad: return "PresetLoad";
                case EventKind::Pick: return "Pick";
                case EventKind::HostChange: return "HostChange";
                case EventKind::HubAnswers: return "HubAnswers";
                case EventKind::HubRefuses: return "HubRefuses";
                case EventKind::RequestExpires: return "RequestExpires";
                case EventKind::ConnectionDrop: return "ConnectionDrop";
                case EventKind::ConnectionBack: return "ConnectionBack";
                case EventKind::AddressChange: return "AddressChange";
                case EventKind::UnitDropsOut: return "UnitDropsOut";
                case EventKind::UnitComesBack: return "UnitComesBack";
                case EventKind::OtherClaims: return "OtherClaims";
                case EventKind::OtherReleases: return "OtherReleases";
                case EventKind::KnobOnUnit: return "KnobOnUnit";
                case EventKind::Answer: return "Answer";
                case EventKind::Tick: return "Tick";
                case EventKind::UnitRemoved: return "UnitRemoved";
                case EventKind::UnitListedAgain: return "UnitListedAgain";
                case EventKind::RestoreGranted: return "RestoreGranted";
                case EventKind::PickGranted: return "PickGranted";
            }
            return "?";
        }

        std::optional<UnitSnapshot> newer (const std::optional<UnitSnapshot>& a, const std::optional<UnitSnapshot>& b)
        {
            if (! a)
                return b;
            if (! b)
                return a;
            return b->timeMs >= a->timeMs ? b : a;
        }
    } // namespace

    std::ostream& operator<< (std::ostream& os, const Event& e)
    {
        os << nameOf (e.kind) << "(instance " << e.instance << ", unit " << e.unit << ", flag " << e.flag << ", flag2 " << e.flag2
           << ", control " << e.control << ", value " << e.value << ", values " << e.valuesIndex << ")";
        return os;
    }

    Values sampleValues (int index)
    {
        // A few whole settings, so that equal and different ones both come up often.
        Values values {};
        for (size_t id = 0; id < values.size(); ++id)
            values[id] = (std::uint16_t) ((id * 7 + (size_t) index * 3) % 5);
        return values;
    }

    World::Instance::Instance (World& world, int index)
        : session ([&world, index] { return world.instances[(size_t) index].project; }, [&world] { return world.now; })
    {
    }

    World::World()
    {
        instances.reserve (Instances);
        for (int i = 0; i < Instances; ++i)
            instances.emplace_back (*this, i);
        for (auto& unit : units)
            unit.values = sampleValues (4);
    }

    std::optional<UnitSnapshot> World::memoryOf (int unit) const
    {
        return units[(size_t) unit].memory;
    }

    int World::unitIndex (const std::string& id) const
    {
        for (size_t u = 0; u < Units.size(); ++u)
            if (Units[u] == id)
                return (int) u;
        return -1;
    }

    int World::heldAtHub (int instance) const
    {
        for (size_t u = 0; u < units.size(); ++u)
            if (units[u].holder == instance && units[u].online)
                return (int) u;
        return -1;
    }

    void World::fail (const std::string& what)
    {
        std::ostringstream text;
        text << "step " << now << ": " << what;
        violations.push_back (text.str());
    }

    void World::apply (const Event& e)
    {
        if (e.kind == EventKind::RestoreGranted || e.kind == EventKind::PickGranted)
        {
            auto first = e;
            first.kind = e.kind == EventKind::RestoreGranted ? EventKind::Restore : EventKind::Pick;
            auto second = e;
            second.kind = EventKind::HubAnswers;
            apply (first);
            apply (second);
            return;
        }

        ++now;
        stepActions.clear();
        auto& in = instances[(size_t) e.instance];
        const auto& unitId = Units[(size_t) std::min (e.unit, 1)];

        knownBefore.clear();
        for (int i = 0; i < Instances; ++i)
            for (size_t u = 0; u < Units.size(); ++u)
                knownBefore[{ i, (int) u }] = instances[(size_t) i].session.knownValues (Units[u]);

        switch (e.kind)
        {
            case EventKind::Restore:
            case EventKind::StateLoad:
            {
                std::string named;
                if (e.kind == EventKind::StateLoad)
                    named = in.session.unitHeld().empty() ? in.session.unitWanted() : in.session.unitHeld();
                else if (e.unit < (int) Units.size())
                    named = unitId;

                in.owesAnswer = false;
                in.answeredUnseen = false;
                const auto values = sampleValues (e.valuesIndex);
                stepInstance = e.instance;
                feed (e.instance, in.session.restore (named, e.flag, values));
                changeProject (e.instance, values, true);
                feed (e.instance, in.session.restoreApplied());
                break;
            }
            case EventKind::PresetLoad:
            {
                in.owesAnswer = false;
                in.answeredUnseen = false;
                feed (e.instance, in.session.replacementStarted());
                changeProject (e.instance, sampleValues (e.valuesIndex), true);
                feed (e.instance, in.session.replacementEnded());
                feed (e.instance, in.session.presetLoaded ("preset Sample"));
                feed (e.instance, in.session.replacementResumed (false));
                break;
            }
            case EventKind::Pick:
                in.owesAnswer = false;
                in.answeredUnseen = false;
                feed (e.instance, in.session.pick (unitId));
                break;
            case EventKind::HostChange:
            {
                in.project[(size_t) e.control] = (std::uint16_t) e.value;
                if (in.mode == UnitSession::SendMode::Send)
                    deliverSingle (e.instance, e.control);
                break;
            }
            case EventKind::HubAnswers:
            {
                const auto u = in.pendingAtHub;
                if (! in.connected || u < 0)
                    break;
                in.pendingAtHub = -1;
                if (units[(size_t) u].online && units[(size_t) u].listed)
                    grant (e.instance, u);
                else
                    feed (e.instance, in.session.targetAnswer (Units[(size_t) u], false));
                break;
            }
            case EventKind::HubRefuses:
                if (in.connected && in.pendingAtHub >= 0)
                {
                    const auto u = in.pendingAtHub;
                    in.pendingAtHub = -1;
                    feed (e.instance, in.session.targetAnswer (Units[(size_t) u], false));
                }
                break;
            case EventKind::RequestExpires:
                if (in.pendingAtHub >= 0)
                {
                    const auto u = in.pendingAtHub;
                    in.pendingAtHub = -1;
                    feed (e.instance, in.session.requestExpired (Units[(size_t) u]));
                }
                break;
            case EventKind::ConnectionDrop:
                if (in.connected)
                {
                    in.connected = false;
                    in.pendingAtHub = -1;
                    releaseHeldBy (e.instance);
                    feed (e.instance, in.session.connectionDown());
                }
                break;
            case EventKind::ConnectionBack:
                if (! in.connected)
                {
                    in.connected = true;
                    feed (e.instance, in.session.connectionUp());
                    for (size_t u = 0; u < units.size(); ++u)
                    {
                        const auto& unit = units[u];
                        if (! unit.listed || ! unit.online)
                            continue;
                        const auto state = unit.holder >= 0 && unit.holder != e.instance ? HubState::Claimed : HubState::Available;
                        in.lastReport[Units[u]] = state;
                        feed (e.instance, in.session.hubReport (Units[u], state));
                    }
                }
                break;
            case EventKind::AddressChange:
            {
                const auto wantedBefore = in.session.unitWanted();
                in.connected = false;
                in.pendingAtHub = -1;
                releaseHeldBy (e.instance);
                feed (e.instance, in.session.addressChanged (e.flag));
                if (in.session.unitWanted() != wantedBefore)
                    fail ("P6: an address change lost the project's unit");
                break;
            }
            case EventKind::UnitDropsOut:
            {
                auto& unit = units[(size_t) e.unit];
                if (! unit.online)
                    break;
                unit.online = false;
                const auto holder = unit.holder;
                unit.holder = -1;
                if (holder >= 0 && holder < Instances && instances[(size_t) holder].connected)
                    feed (holder, instances[(size_t) holder].session.unitLost (unitId, LostReason::Disconnected));
                break;
            }
            case EventKind::UnitComesBack:
            {
                auto& unit = units[(size_t) e.unit];
                if (unit.online)
                    break;
                unit.online = true;
                if (unit.listed)
                    report (e.unit, HubState::Available);
                break;
            }
            case EventKind::OtherClaims:
            {
                auto& unit = units[(size_t) e.unit];
                if (! unit.online || ! unit.listed || unit.holder == Other)
                    break;
                const auto holder = unit.holder;
                unit.holder = Other;
                if (holder >= 0 && holder < Instances && instances[(size_t) holder].connected)
                {
                    instances[(size_t) holder].lastReport[unitId] = HubState::Claimed;
                    feed (holder, instances[(size_t) holder].session.unitLost (unitId, LostReason::Reclaimed));
                }
                report (e.unit, HubState::Claimed);
                break;
            }
            case EventKind::OtherReleases:
            {
                auto& unit = units[(size_t) e.unit];
                if (unit.holder != Other)
                    break;
                unit.holder = -1;
                if (unit.online && unit.listed)
                    report (e.unit, HubState::Available);
                break;
            }
            case EventKind::KnobOnUnit:
            {
                auto& unit = units[(size_t) e.unit];
                if (! unit.online)
                    break;
                unit.values[(size_t) e.control] = (std::uint16_t) e.value;
                const auto holder = unit.holder;
                if (holder >= 0 && holder < Instances && instances[(size_t) holder].connected)
                {
                    auto& told = instances[(size_t) holder];
                    feed (holder, told.session.unitReported (e.control, (std::uint16_t) e.value));
                    const auto& shown = told.session.shownQuestion();
                    if (shown && shown->unit == unitId && shown->unitValues[(size_t) e.control] != e.value)
                        fail ("P4: the question does not show a change the unit reported");
                }
                break;
            }
            case EventKind::Answer:
            {
                // Only a question on screen has buttons; the tick answers the others waiting.
                if (! in.session.shownQuestion())
                    break;
                const auto given = e.flag ? UnitSession::Answer::SendProject : UnitSession::Answer::KeepUnit;
                for (int i = 0; i < Instances; ++i)
                {
                    if (i != e.instance && ! e.flag2)
                        continue;
                    auto& answered = instances[(size_t) i];
                    if (! answered.session.isAsking())
                        continue;
                    const bool shown = answered.session.shownQuestion().has_value();
                    answered.owesAnswer = false;
                    answered.answeredUnseen = ! shown;
                    feed (i, answered.session.answer (given));
                }
                break;
            }
            case EventKind::Tick:
                feed (e.instance, in.session.tick());
                break;
            case EventKind::UnitRemoved:
            {
                auto& unit = units[(size_t) e.unit];
                if (! unit.listed)
                    break;
                unit.listed = false;
                unit.holder = -1;
                report (e.unit, HubState::Removed);
                break;
            }
            case EventKind::RestoreGranted:
            case EventKind::PickGranted:
                break;
            case EventKind::UnitListedAgain:
            {
                auto& unit = units[(size_t) e.unit];
                if (unit.listed)
                    break;
                unit.listed = true;
                if (unit.online)
                    report (e.unit, unit.holder == Other ? HubState::Claimed : HubState::Available);
                break;
            }
        }

        for (int i = 0; i < Instances; ++i)
            check (i);
    }

    void World::grant (int instance, int u)
    {
        auto& unit = units[(size_t) u];
        auto& in = instances[(size_t) instance];

        // The hub keeps one unit per client, and a unit with one client.
        const auto before = heldAtHub (instance);
        if (before >= 0 && before != u)
        {
            units[(size_t) before].holder = -1;
            report (before, HubState::Available);
        }

        const auto previous = unit.holder;
        unit.holder = instance;
        if (previous >= 0 && previous < Instances && previous != instance && instances[(size_t) previous].connected)
        {
            instances[(size_t) previous].lastReport[Units[(size_t) u]] = HubState::Claimed;
            feed (previous, instances[(size_t) previous].session.unitLost (Units[(size_t) u], LostReason::Reclaimed));
        }
        for (int i = 0; i < Instances; ++i)
        {
            if (i != instance && instances[(size_t) i].connected)
            {
                instances[(size_t) i].lastReport[Units[(size_t) u]] = HubState::Claimed;
                feed (i, instances[(size_t) i].session.hubReport (Units[(size_t) u], HubState::Claimed));
            }
        }

        in.lastReport[Units[(size_t) u]] = HubState::Available;
        const auto asking = in.session.askingFor();
        const bool unseenAnswer = in.answeredUnseen;
        const auto knownThen = newer (knownBefore[{ instance, u }], unit.memory);
        feed (instance, in.session.targetAnswer (Units[(size_t) u], true));

        // P1: the newest values known of the unit are its real ones and differ from the project:
        // the project may go only after an answer.
        if (asking == Units[(size_t) u] && ! unseenAnswer && knownThen && knownThen->values == unit.values && unit.values != in.project && ! in.owesAnswer && ! in.session.shownQuestion())
            fail ("P1: a grant sent the project over different unit values without asking");
    }

    void World::releaseHeldBy (int instance)
    {
        const auto u = heldAtHub (instance);
        for (auto& unit : units)
            if (unit.holder == instance)
                unit.holder = -1;
        if (u >= 0 && units[(size_t) u].listed)
            report (u, HubState::Available);
    }

    void World::report (int u, HubState state)
    {
        for (int i = 0; i < Instances; ++i)
        {
            auto& in = instances[(size_t) i];
            if (! in.connected)
                continue;
            const auto reported = state == HubState::Available && units[(size_t) u].holder >= 0 && units[(size_t) u].holder != i
                                      ? HubState::Claimed
                                      : state;
            in.lastReport[Units[(size_t) u]] = reported;
            if (reported == HubState::Removed)
                in.lastReport.erase (Units[(size_t) u]);
            feed (i, in.session.hubReport (Units[(size_t) u], reported));
        }
    }

    void World::changeProject (int instance, const Values& values, bool sendChanges)
    {
        auto& in = instances[(size_t) instance];
        const auto before = in.project;
        in.project = values;
        if (sendChanges && in.mode == UnitSession::SendMode::Send && before != values)
            deliver (instance, values, true);
    }

    void World::feed (int instance, const UnitSession::Actions& actions)
    {
        auto& in = instances[(size_t) instance];
        for (const auto& action : actions)
        {
            stepActions.push_back ({ instance, action });
            const auto u = unitIndex (action.unit);

            switch (action.kind)
            {
                case Kind::RequestUnit:
                    if (in.connected)
                        in.pendingAtHub = u;
                    break;
                case Kind::CancelRequest:
                    if (in.pendingAtHub == u)
                        in.pendingAtHub = -1;
                    break;
                case Kind::SendFullState:
                    if (in.connected)
                        deliver (instance, in.project, true);
                    break;
                case Kind::SetMode:
                    in.mode = action.mode;
                    break;
                case Kind::KeepEarlierSetting:
                    if (u >= 0)
                        units[(size_t) u].kept.push_back (action.values);
                    break;
                case Kind::HandToMemory:
                {
                    if (u < 0)
                        break;
                    auto& unit = units[(size_t) u];
                    if (unit.holder != instance || ! in.connected)
                        fail ("P3: memory handed values of a unit this instance does not hold");
                    else if (action.values != unit.values)
                        fail ("P3: memory handed values the unit does not hold");
                    if (! unit.memory || action.timeMs >= unit.memory->timeMs)
                        unit.memory = UnitSnapshot { action.values, action.timeMs };
                    break;
                }
                case Kind::ReadMemory:
                    if (u >= 0)
                        feed (instance, in.session.memoryRead (action.unit, units[(size_t) u].memory));
                    break;
                case Kind::ShowQuestion:
                    in.owesAnswer = true;
                    in.lastQuestion = action.question;
                    break;
                case Kind::EndQuestion:
                    break;
                case Kind::SetParameters:
                {
                    // What the question showed last: the unit's values as then known, with every
                    // change it reported while the question stood.
                    // (An answer given for every instance waiting applies what is known at the grant.)
                    const bool asShown = in.lastQuestion && action.values == in.lastQuestion->unitValues && in.lastQuestion->unit == action.unit;
                    if (u < 0 || (! asShown && ! in.answeredUnseen))
                        fail ("P4: Keep unit applied other values than the question showed");
                    if (in.mode == UnitSession::SendMode::Send)
                        fail ("P4: Keep unit's values would go out one by one");
                    in.project = action.values;
                    in.keepUnitFor = u;
                    feed (instance, in.session.parametersApplied());
                    break;
                }
                case Kind::SetParameter:
                    in.project[(size_t) action.control] = action.value;
                    if (in.mode == UnitSession::SendMode::Send)
                        deliverSingle (instance, action.control);
                    break;
                case Kind::ListUnit:
                case Kind::TargetResult:
                case Kind::UnitLost:
                case Kind::ClearList:
                case Kind::ShowNotice:
                case Kind::MeterRest:
                    break;
            }
        }
    }

    void World::deliverSingle (int instance, int control)
    {
        auto& in = instances[(size_t) instance];
        const auto u = heldAtHub (instance);
        if (u < 0 || ! in.connected)
            return;
        if (in.owesAnswer)
            fail ("P1: a single change reached a unit while a question was due");
        units[(size_t) u].values[(size_t) control] = in.project[(size_t) control];
    }

    void World::deliver (int instance, const Values& incoming, bool replacesState)
    {
        auto& in = instances[(size_t) instance];
        const auto u = heldAtHub (instance);
        if (u < 0 || ! in.connected)
            return;
        auto& unit = units[(size_t) u];

        if (in.owesAnswer)
            fail ("P1: the project reached a unit while a question was due");

        if (in.keepUnitFor >= 0)
        {
            if (in.keepUnitFor != u)
                fail ("P4: Keep unit's full state went to another unit");
            in.keepUnitFor = -1;
        }

        // P2: values known to be the unit's, about to be replaced, were kept first.
        const auto knownThen = newer (knownBefore[{ instance, u }], unit.memory);
        if (replacesState && knownThen && knownThen->values == unit.values && unit.values != incoming)
        {
            bool kept = false;
            for (const auto& [who, action] : stepActions)
                kept = kept || (who == instance && action.kind == Kind::KeepEarlierSetting && action.unit == Units[(size_t) u] && action.values == unit.values);
            if (! kept)
                fail ("P2: known unit values were replaced without keeping them");
        }

        unit.values = incoming;
    }

    void World::check (int i)
    {
        auto& in = instances[(size_t) i];
        const auto& session = in.session;

        if (session.isAsking() && in.mode == UnitSession::SendMode::Send)
            fail ("P1: sending is not held while a restore waits for its answer");

        // P5: the selector's marks follow the hub's latest report.
        for (const auto& [id, state] : session.hubList())
        {
            const auto found = in.lastReport.find (id);
            if (found == in.lastReport.end() || found->second != state)
                fail ("P5: the selector shows " + id + " in a state the hub did not report last");
        }
    }
} // namespace SessionWorld
