/*
 * Drives real UnitSession objects through simulated hubs, units, processes and connections, one
 * Event at a time, and compares what they do with an independent model of what they owe. apply
 * changes the simulated world and hands each call's resulting actions to feed, which carries them
 * out and may call the session again before it returns. The expected state of each instance is the
 * model: it is updated beside the world, as a rule before the session's actions run, so that they
 * can be judged against it. The Step record gathers the actions, deliveries and expectations of
 * one event, and checkStep turns mismatches into entries in violations. The order of calls inside
 * an event therefore matters as much as the calls themselves.
 */
#include "UnitSessionWorld.h"

#include <algorithm>
#include <sstream>

namespace SessionWorld
{
    using Kind = UnitSession::Action::Kind;
    using LostReason = UnitSession::LostReason;
    using Answer = UnitSession::Answer;

    namespace
    {
        // One bit per control, all set. The shift needs NumValues to be smaller than the width of
        // unsigned; with 3 controls it would give binary 111.
        constexpr std::uint32_t EveryControl = (1u << UnitSnapshot::NumValues) - 1;

        // The switch has no default, so a compiler that warns about unhandled enumerators can
        // point out a kind added without a name. The question mark is for a value outside the
        // enumerators.
        const char* nameOf (EventKind kind)
        {
            switch (kind)
            {
                case EventKind::Restore: return "Restore";
                case EventKind::RestoreApplied: return "RestoreApplied";
                case EventKind::PresetLoad: return "PresetLoad";
                case EventKind::PresetStep: return "PresetStep";
                case EventKind::PresetResume: return "PresetResume";
                case EventKind::Pick: return "Pick";
                case EventKind::HostChange: return "HostChange";
                case EventKind::Grant: return "Grant";
                case EventKind::Refuse: return "Refuse";
                case EventKind::RequestExpires: return "RequestExpires";
                case EventKind::ConnectionDown: return "ConnectionDown";
                case EventKind::ConnectionUp: return "ConnectionUp";
                case EventKind::AddressChange: return "AddressChange";
                case EventKind::UnitDropsOut: return "UnitDropsOut";
                case EventKind::UnitComesBack: return "UnitComesBack";
                case EventKind::OtherClaims: return "OtherClaims";
                case EventKind::OtherReleases: return "OtherReleases";
                case EventKind::Knob: return "Knob";
                case EventKind::UnitRemoved: return "UnitRemoved";
                case EventKind::UnitListedAgain: return "UnitListedAgain";
                case EventKind::Answer: return "Answer";
                case EventKind::Tick: return "Tick";
                case EventKind::LateReport: return "LateReport";
            }
            return "?";
        }

        // These are the kinds feed carries out in its first pass. A new kind that acts on the
        // connection or the send gate has to be added both here and in carryOutOnLink, or it falls
        // through to carryOut's default and does nothing.
        bool isLinkAction (Kind kind)
        {
            return kind == Kind::RequestUnit || kind == Kind::CancelRequest || kind == Kind::SendFullState || kind == Kind::SetMode;
        }

        // Gives -1 for an id that is not in Units, the empty id of an action without a unit
        // included. Callers that index with the result have to check it or know the id to be
        // valid.
        int indexOf (const std::string& id)
        {
            for (size_t u = 0; u < Units.size(); ++u)
                if (Units[u] == id)
                    return (int) u;
            return -1;
        }

        bool claimed (HubState state) { return state == HubState::Claimed; }

        // Joins the values without separators, which stays readable because the sample values are
        // single digits from 0 to 3.
        std::string text (const Values& values)
        {
            std::string result;
            for (auto value : values)
                result += std::to_string (value);
            return result;
        }
    } // namespace

    std::ostream& operator<< (std::ostream& os, const Event& e)
    {
        os << nameOf (e.kind) << "{instance " << e.instance << ", hub " << e.hub << ", unit " << e.unit << ", flag " << e.flag
           << ", flag2 " << e.flag2 << ", control " << e.control << ", value " << e.value << ", values " << e.values << "}";
        return os;
    }

    // The base pattern repeats 0, 3, 2, 1. A positive index alters a few controls so that the
    // settings differ: index 1 turns controls 1, 5 and 9 from 3 to 0. Index 2 names control 2
    // twice, taking it from 2 through 3 to 0, and control 6 once, from 2 to 3. An index so large
    // that index + 8 passes the last control would write out of range, so callers clamp it to the
    // sample settings.
    Values sampleValues (int index)
    {
        Values values {};
        for (size_t id = 0; id < values.size(); ++id)
            values[id] = (std::uint16_t) ((id * 7) % 4);
        if (index > 0)
            for (const auto id : { (size_t) index, (size_t) index + 4, (size_t) index + 8 * (index % 2) })
                values[id] = (std::uint16_t) ((values[id] + 1) % 4);
        return values;
    }

    // True once a value has been learned for each control, whether by reports, sends or a memory.
    // It says nothing of whether those values are still sure; blurred covers that.
    bool World::View::known() const { return mask == EveryControl; }

    // The session reads the link's values and the clock through these callbacks at the time it
    // needs them. The instance is looked up by index on each call, and the world is captured by
    // reference, so it must outlive the session and stay at the same address.
    World::Instance::Instance (World& world, int index)
        : session ([&world, index] { return world.in (index).link; }, [&world] { return world.now; }, RequestLifetimeMs)
        , process (processOf (index))
    {
    }

    // Units and disk are filled first, then the groups, then the instances that join them.
    // Connections come last and go through apply like any other event, because apply walks over
    // all instances, and a violation during this start is recorded too.
    World::World (const Start& start)
    {
        for (int h = 0; h < Hubs; ++h)
            for (int u = 0; u < NumUnits; ++u)
                hubs[(size_t) h][(size_t) u].values = sampleValues (start.unitValues[(size_t) h][(size_t) u]);
        for (int u = 0; u < NumUnits; ++u)
            if (start.diskMemory[(size_t) u] >= 0)
            {
                // A negative index in diskMemory means nothing is remembered for the unit. The
                // others get the time 1000, against which later hand-overs and views are compared.
                disk[Units[(size_t) u]] = UnitSnapshot { sampleValues (start.diskMemory[(size_t) u]), 1000 };
                // No process wrote this entry, so reading it does not count as a memory crossing
                // from one process to another.
                diskWriter[Units[(size_t) u]] = -1;
            }
        for (auto& group : groups)
            group = std::make_unique<RecallAnswerGroup>();

        for (int i = 0; i < Instances; ++i)
        {
            instances.push_back (std::make_unique<Instance> (*this, i));
            auto& instance = in (i);
            instance.link = sampleValues (0);
            // The group delivers an answer through this callback, and the resulting actions are
            // carried out for the instance that joined. The index is captured by value because the
            // loop variable changes.
            instance.member = groups[(size_t) instance.process]->join ([this, i] (Answer given) { feed (i, in (i).session.answer (given)); });
        }

        for (int i = 0; i < Instances; ++i)
            if (start.connected[(size_t) i])
            {
                Event up;
                up.kind = EventKind::ConnectionUp;
                up.instance = i;
                apply (up);
            }
    }

    // The callbacks handed to join refer to this world, so each instance leaves its group while
    // the world's members are all still alive.
    World::~World()
    {
        for (auto& instance : instances)
            groups[(size_t) instance->process]->leave (instance->member);
    }

    std::optional<UnitSnapshot> World::diskMemory (int unit) const
    {
        const auto found = disk.find (Units[(size_t) unit]);
        if (found == disk.end())
            return std::nullopt;
        return found->second;
    }

    // Takes no unknown id: the -1 from indexOf would become a huge index.
    World::UnitAtHub& World::unitAt (int hub, const std::string& id)
    {
        return hubs[(size_t) hub][(size_t) indexOf (id)];
    }

    // Loaded does not count as busy, since the resume that follows it is a separate message and
    // other events may come before it.
    bool World::messageThreadBusy (int process) const
    {
        // A restore and its application, and a replacement's first steps, are one call on the
        // message thread: nothing else of that thread falls between them.
        for (const auto& instance : instances)
            if (instance->process == process && (instance->restoring || instance->replace == Instance::Replace::Started || instance->replace == Instance::Replace::Ended))
                return true;
        return false;
    }

    // This is the hub's side of the hold, which decides where data lands. The model's holds is
    // kept separately, so the two can be compared. Returning the first match is enough because
    // grant frees the client's earlier unit. An instance without a connection holds nothing, so a
    // caller that needs the old hold must ask before clearing connected.
    int World::heldAtHub (int instance) const
    {
        const auto& me = in (instance);
        if (! me.connected)
            return -1;
        for (int u = 0; u < NumUnits; ++u)
            if (hubs[(size_t) me.hub][(size_t) u].holder == instance)
                return u;
        return -1;
    }

    // During a restore the link still has the old values until applyRestore copies the new ones,
    // yet the project already counts as the restored state.
    Values World::projectNow (int instance) const
    {
        const auto& me = in (instance);
        return me.restoring ? me.restoredValues : me.link;
    }

    // Records and carries on, so one step can yield several violations and the run continues after
    // the first.
    void World::fail (const std::string& what)
    {
        std::ostringstream line;
        line << "at " << now << ": " << what;
        violations.push_back (line.str());
    }

    //==========================================================================
    // Events

    void World::apply (const Event& e)
    {
        // Each event takes at least one millisecond, which lets the times of grants, reports and
        // memories show which event came first.
        now += 1;
        step = Step {};
        splitKeepUnit = false;
        // Taken before anything else runs, because the event may end the question, and a single
        // change sent in that same step must still be recognised in checkInstance.
        for (int i = 0; i < Instances; ++i)
            step.askAtStart[(size_t) i] = in (i).expected.ask.has_value();

        // Event fields may hold any number; clamping maps them to a valid instance, hub, unit,
        // control or value instead of rejecting the event.
        const int i = std::clamp (e.instance, 0, Instances - 1);
        auto& me = in (i);
        auto& x = me.expected;
        // The message thread finishes the call it is in (a restore, a replacement's first steps)
        // before it takes the next event of its own.
        const bool onMessageThread = e.kind == EventKind::Restore || e.kind == EventKind::PresetLoad || e.kind == EventKind::PresetResume || e.kind == EventKind::Pick || e.kind == EventKind::AddressChange || e.kind == EventKind::Answer || e.kind == EventKind::Tick;
        // RestoreApplied and PresetStep are not in the list above, as they are the later steps of
        // such a call. Finishing the call for them would leave them nothing to do.
        if (onMessageThread)
            finishMessageThreadCall (me.process);
        const bool busy = messageThreadBusy (me.process);
        const int h = std::clamp (e.hub, 0, Hubs - 1);
        const int u = std::clamp (e.unit, 0, NumUnits - 1);
        auto& unit = hubs[(size_t) h][(size_t) u];
        const auto control = std::clamp (e.control, 0, UnitSnapshot::NumValues - 1);
        const auto value = (std::uint16_t) std::clamp (e.value, 0, 3);

        switch (e.kind)
        {
            case EventKind::Restore:
            {
                if (busy)
                    break;
                // A unit number within range names that unit, NoUnit names none, and another
                // number beyond the range stands for the unit the session wants at this moment.
                const auto named = e.unit < NumUnits ? Units[(size_t) std::max (e.unit, 0)] : e.unit == NoUnit ? std::string()
                                                                                                               : me.session.unitWanted();
                const auto values = sampleValues (std::clamp (e.values, 0, SampleSettings - 1));

                // A state that names the project's unit, held and not asked about, or none while
                // it is held, is a state load: the unit is kept and what it held is kept first.
                const bool askedAboutIt = x.ask && x.ask->unit == named;
                // Say the project names A and holds it: a restore naming A again is a state load.
                // If a question about A is open, or A has been asked for again and not yet
                // granted, the same restore takes the other branch and starts afresh.
                const bool stateLoad = (named.empty() && ! x.holds.empty() && x.holds == x.wanted) || (! named.empty() && x.holds == named && ! x.reasking && named == x.wanted && ! askedAboutIt);
                step.stateLoad = stateLoad;
                // A new restore replaces an earlier question. This has to follow askedAboutIt,
                // which reads the old one.
                x.ask.reset();
                if (stateLoad)
                {
                    const auto& held = unitAt (me.hub, x.holds);
                    const auto view = x.views[x.holds];
                    // A keep is demanded only where the model's view is exact, agrees with the
                    // unit and the load would change something. It is worked out now because
                    // applying the load overwrites the unit one control at a time.
                    if (view.exact() && view.values == held.values && values != held.values)
                        step.stateLoadKeeps[(size_t) i] = held.values;
                }
                else
                {
                    x.wanted = named;
                    x.picked.clear();
                    if (e.flag && ! named.empty())
                        x.ask = Ask { named, false, std::nullopt };
                    // The unit is already held, so no grant will come to start the decision. While
                    // it is being asked for again, the coming grant does it instead.
                    if (! named.empty() && x.holds == named && ! x.reasking)
                        x.decisionDue = named;
                }

                // Set before the session is called, since a memory read among its actions must
                // leave the decision to applyRestore while the link still has the old values.
                me.restoring = true;
                me.stateLoading = stateLoad;
                me.restoredValues = values;
                feed (i, me.session.restore (named, e.flag, values));
                // With flag2 the restore stays open, and events of other threads can fall in
                // before RestoreApplied or the next message-thread event finishes it.
                if (! e.flag2)
                    applyRestore (i);
                break;
            }
            case EventKind::RestoreApplied:
                applyRestore (i);
                break;
            case EventKind::PresetLoad:
                if (busy)
                    break;
                if (me.replace == Instance::Replace::Loaded)
                    presetResume (i); // queued on the message thread before this load
                // A replacement that is still under way is not started over.
                if (me.replace != Instance::Replace::None)
                    break;
                me.presetValues = sampleValues (std::clamp (e.values, 0, SampleSettings - 1));
                // The event's value 3 turns the preset load into a setting switch, which differs
                // in the last call made by presetStep.
                me.switchingSetting = e.value == 3;
                me.replace = Instance::Replace::Started;
                feed (i, me.session.replacementStarted());
                if (! e.flag2)
                {
                    // The first call goes from Started to Ended, the second from Ended to Loaded.
                    // With flag2 both are left for later events.
                    presetStep (i);
                    presetStep (i);
                }
                break;
            case EventKind::PresetStep:
                presetStep (i);
                break;
            case EventKind::PresetResume:
                if (! busy)
                    presetResume (i);
                break;
            case EventKind::Pick:
                if (busy)
                    break;
                x.ask.reset();
                // The pick is only noted here. It becomes the project's unit when the hub grants
                // it, so a refused pick leaves wanted as it was.
                x.picked = Units[(size_t) u];
                feed (i, me.session.pick (Units[(size_t) u]));
                break;
            case EventKind::HostChange:
                setParameter (i, control, value);
                break;
            case EventKind::Grant:
            {
                if (! me.connected)
                    break;
                int granted = -1;
                // Unit 0 answers the newest request and unit 1 the oldest, which the session may
                // have cancelled since. Unit 2 grants again what is already held, and unit 3
                // grants a unit chosen by value, requested or not. Without a match the event does
                // nothing.
                if (e.unit == 0 && ! me.askedAtHub.empty())
                    granted = me.askedAtHub.back();
                else if (e.unit == 1 && ! me.askedAtHub.empty())
                    granted = me.askedAtHub.front();
                else if (e.unit == 2)
                    granted = heldAtHub (i);
                else if (e.unit == 3)
                    granted = std::clamp (e.value, 0, NumUnits - 1);
                if (granted < 0)
                    break;
                // A request gets one answer, so it is removed whether the answer turns out a grant
                // or a refusal.
                std::erase (me.askedAtHub, granted);
                const auto& target = hubs[(size_t) me.hub][(size_t) granted];
                // A unit that was removed, is offline or belongs to the other client cannot be
                // granted, so the event becomes a refusal.
                if (! target.listed || ! target.online || target.holder == Other)
                    refuse (i, granted);
                else
                    grant (i, granted);
                break;
            }
            case EventKind::Refuse:
                if (me.connected && ! me.askedAtHub.empty())
                {
                    const auto refused = me.askedAtHub.back();
                    me.askedAtHub.pop_back();
                    refuse (i, refused);
                }
                break;
            case EventKind::RequestExpires:
                if (me.linkWaitsFor >= 0)
                {
                    const auto& id = Units[(size_t) me.linkWaitsFor];
                    // The link stops waiting, but askedAtHub keeps the request, so a grant can
                    // still arrive after the expiry. The id refers into Units and stays valid
                    // after this reset.
                    me.linkWaitsFor = -1;
                    if (x.requestOutstanding == id)
                        x.requestOutstanding.reset();
                    feed (i, me.session.requestExpired (id));
                }
                break;
            case EventKind::ConnectionDown:
                if (me.connected)
                {
                    // The world and the model lose the hold before the session hears of it, so its
                    // actions already meet a closed connection.
                    dropConnection (i);
                    feed (i, me.session.connectionDown());
                }
                break;
            case EventKind::ConnectionUp:
                if (! me.connected)
                    connectionUp (i);
                break;
            case EventKind::AddressChange:
            {
                if (busy)
                    break;
                seen.addressChanged = true;
                // The address is the process's: every instance moves, keeping its unit.
                for (int j = 0; j < Instances; ++j)
                {
                    auto& moved = in (j);
                    if (moved.process != me.process)
                        continue;
                    if (moved.connected)
                        dropConnection (j);
                    auto& y = moved.expected;
                    y.picked.clear();
                    // With the flag, the move raises a question about the unit the project names,
                    // unless one is already open; an open one keeps its answer and its owed state.
                    if (e.flag && ! y.ask && ! y.wanted.empty())
                        y.ask = Ask { y.wanted, false, std::nullopt };
                    // Wraps from the last hub to the first. The instance stays disconnected until
                    // a ConnectionUp event. Its views are kept by unit name, and units on
                    // different hubs share their names.
                    moved.hub = (moved.hub + 1) % Hubs;
                    feed (j, moved.session.addressChanged (e.flag));
                }
                break;
            }
            case EventKind::UnitDropsOut:
                if (unit.online)
                {
                    unit.online = false;
                    const auto holder = unit.holder;
                    unit.holder = -1;
                    // The range test picks out the simulated instances, leaving out the -1 of a
                    // free unit. Only the holder is told here; the other instances get no report
                    // of the drop.
                    if (holder >= 0 && holder < Instances && in (holder).connected && in (holder).hub == h)
                        takeAway (holder, u, LostReason::Disconnected);
                }
                break;
            case EventKind::UnitComesBack:
                if (! unit.online)
                {
                    unit.online = true;
                    // An unlisted unit comes back silently and is reported once it is listed
                    // again, provided it is online then.
                    if (unit.listed)
                        report (h, u, HubState::Available);
                }
                break;
            case EventKind::OtherClaims:
                if (unit.online && unit.listed && unit.holder != Other)
                {
                    const auto holder = unit.holder;
                    // The new holder is set before anyone is told, so whatever the old holder does
                    // in response no longer reaches this unit.
                    unit.holder = Other;
                    if (holder >= 0 && holder < Instances && in (holder).connected && in (holder).hub == h)
                        takeAway (holder, u, LostReason::Reclaimed);
                    report (h, u, HubState::Claimed);
                }
                break;
            case EventKind::OtherReleases:
                if (unit.holder == Other)
                {
                    unit.holder = -1;
                    // Freeing an offline or unlisted unit is not announced. Its later return is.
                    if (unit.online && unit.listed)
                        report (h, u, HubState::Available);
                }
                break;
            case EventKind::Knob:
                if (unit.online && unit.values[(size_t) control] != value)
                {
                    unit.values[(size_t) control] = value;
                    const auto holder = unit.holder;
                    if (holder >= 0 && holder < Instances && in (holder).connected && in (holder).hub == h)
                    {
                        // The model learns the value first. The report can lead the session to
                        // hand values to the memory at once, and those are checked against the
                        // view.
                        learnValue (holder, Units[(size_t) u], control, value);
                        feed (holder, in (holder).session.unitReported (control, value));
                    }
                }
                break;
            case EventKind::UnitRemoved:
                if (unit.listed)
                {
                    unit.listed = false;
                    unit.holder = -1;
                    // The holder gets no separate loss message: tell clears its hold and its wish
                    // when it passes on Removed.
                    report (h, u, HubState::Removed);
                }
                break;
            case EventKind::UnitListedAgain:
                if (! unit.listed)
                {
                    unit.listed = true;
                    if (unit.online)
                        report (h, u, HubState::Available);
                }
                break;
            case EventKind::Answer:
                // With value 3 an answer that keeps the unit's values is split: its full state
                // waits for the next event, so something can fall between.
                splitKeepUnit = e.value == 3;
                // Only a question on screen has buttons: the user answers the one shown first.
                for (int k = 0; k < Instances && ! busy; ++k)
                {
                    // Starts at the event's instance and wraps round, so with three instances and
                    // i at 2 the order is 2, 0, 1. Without a question on screen the event does
                    // nothing.
                    const int shown = (i + k) % Instances;
                    if (in (shown).session.shownQuestion() && ! messageThreadBusy (in (shown).process))
                    {
                        answer (shown, e.flag, e.flag2);
                        break;
                    }
                }
                break;
            case EventKind::Tick:
                if (busy)
                    break;
                // The long tick moves the clock by a whole request lifetime, so a request
                // outstanding before it has reached its expiry. The short one moves it by 250 ms.
                now += e.flag ? RequestLifetimeMs : 250;
                step.ticked = true;
                if (x.requestOutstanding && now - x.requestSinceMs >= RequestLifetimeMs)
                    x.requestOutstanding.reset(); // the session's own expiry
                feed (i, me.session.tick());
                break;
            case EventKind::LateReport:
                // A report with no unit held is a leftover from an earlier hold. The model learns
                // nothing from it, so it expects the session to take nothing from it either.
                if (heldAtHub (i) < 0)
                    feed (i, me.session.unitReported (control, value));
                break;
        }

        // "Keep unit"'s second step, after the event that fell between.
        for (int j = 0; j < Instances; ++j)
            if (! step.keepUnitSplit[(size_t) j])
                finishKeepUnit (j);

        checkStep (e);
    }

    // Ends a split "Keep unit" by telling the session that its parameters are in place. A full
    // state is expected from that only if the unit the question named is still held, since it may
    // have been lost in between.
    void World::finishKeepUnit (int i)
    {
        auto& me = in (i);
        if (! me.parametersPending)
            return;
        me.parametersPending = false;
        if (me.expected.keepUnitFor && me.expected.holds == *me.expected.keepUnitFor)
            step.expectFullState[(size_t) i] = me.expected.keepUnitFor;
        me.expected.keepUnitFor.reset();
        // Tells sendFullState that these values came from the unit itself, so replacing the unit's
        // values with them calls for no keep.
        keepingUnitNow = true;
        feed (i, me.session.parametersApplied());
        keepingUnitNow = false;
    }

    // Brings each instance of the process out of a half-done call. The preset loop ends after two
    // rounds at most, since presetStep goes from Started to Ended to Loaded.
    void World::finishMessageThreadCall (int process)
    {
        for (int j = 0; j < Instances; ++j)
        {
            if (in (j).process != process)
                continue;
            finishKeepUnit (j);
            applyRestore (j);
            while (in (j).replace == Instance::Replace::Started || in (j).replace == Instance::Replace::Ended)
                presetStep (j);
        }
    }

    // Does nothing when no restore is open, so it can be called freely to finish one.
    void World::applyRestore (int i)
    {
        auto& me = in (i);
        if (! me.restoring)
            return;

        // The parameters take the state, each change through the send gate.
        step.stateLoad = step.stateLoad || me.stateLoading;
        for (int c = 0; c < UnitSnapshot::NumValues; ++c)
            setParameter (i, c, me.restoredValues[(size_t) c]);
        // Cleared once the link holds the restored values: decide compares the unit with the link
        // and would judge the old project if it ran sooner.
        me.restoring = false;
        if (me.expected.decisionDue)
            decide (i); // a grant that came during the restore, or the unit held named again
        feed (i, me.session.restoreApplied());
        resolveAskOrSend (i);
        // Must come after the calls above, because sendFullState reads it to tell that this load's
        // keep was already owed at its start.
        me.stateLoading = false;
    }

    // Each call makes one move, which lets a test place other events between setting the
    // parameters and announcing the load. In the other states it does nothing.
    void World::presetStep (int i)
    {
        auto& me = in (i);
        if (me.replace == Instance::Replace::Started)
        {
            for (int c = 0; c < UnitSnapshot::NumValues; ++c)
                setParameter (i, c, me.presetValues[(size_t) c]);
            me.replace = Instance::Replace::Ended;
            feed (i, me.session.replacementEnded());
        }
        else if (me.replace == Instance::Replace::Ended)
        {
            // Loading a preset or switching the setting ends an open question, and the session is
            // expected to drop it in the call below.
            me.expected.ask.reset();
            me.replace = Instance::Replace::Loaded;
            if (me.switchingSetting)
            {
                // checkInstance does not ask for a keep before a full state in a step with this
                // mark.
                step.settingSwitch = true;
                feed (i, me.session.settingSwitched());
            }
            else
            {
                feed (i, me.session.presetLoaded ("preset Sample", "Sample"));
            }
        }
    }

    // Separate from the load because other events may fall in between. The session is told whether
    // the gate held changes back during the replacement, and a full state sent in this step is
    // exempt from the demand for a keep.
    void World::presetResume (int i)
    {
        auto& me = in (i);
        if (me.replace != Instance::Replace::Loaded)
            return;
        me.replace = Instance::Replace::None;
        // Has to be set before the session is called, though the checks read it only at the end of
        // the step.
        step.catchUp = true;
        const bool heldBack = me.gate.takeHeldBack();
        feed (i, me.session.replacementResumed (heldBack));
    }

    // Sets the expectations for each instance the answer covers: the one answered and, with
    // everyInstance, the others of its process that have an open question. The group is called
    // last, because the answers it passes on produce actions that are judged against these
    // expectations.
    void World::answer (int i, bool sendProject, bool everyInstance)
    {
        const auto given = sendProject ? Answer::SendProject : Answer::KeepUnit;
        const auto process = in (i).process;
        for (int j = 0; j < Instances; ++j)
        {
            auto& x = in (j).expected;
            if (in (j).process != process || (j != i && ! everyInstance) || ! x.ask)
                continue;
            if (j != i)
                seen.answeredForEveryInstance = true;
            // On screen: carried out now; otherwise at the unit's grant.
            if (x.ask->owed && x.holds == x.ask->unit && x.wanted == x.ask->unit && ! x.reasking && ! x.decisionDue)
                expectCarriedOut (j, given);
            else
                x.ask->answer = given;
        }
        groups[(size_t) process]->answer (in (i).member, given, everyInstance);
    }

    //==========================================================================
    // Carrying out, as the processor does: the link's actions first, in order, with the
    // session's lock held; then the others, in order.

    void World::feed (int i, const UnitSession::Actions& actions)
    {
        // The whole list is recorded before any of it is carried out, as an action can call feed
        // again. Actions of such inner calls are appended after these and are carried out to the
        // end before the next action of this list.
        for (const auto& action : actions)
            step.actions.emplace_back (i, action);
        for (const auto& action : actions)
            if (isLinkAction (action.kind))
                carryOutOnLink (i, action);
        for (const auto& action : actions)
            if (! isLinkAction (action.kind))
                carryOut (i, action);
    }

    // World and model change together here. The model's request is noted even without a
    // connection, because the session counts its request from this moment; the hub gets it only
    // when connected.
    void World::carryOutOnLink (int i, const UnitSession::Action& action)
    {
        auto& me = in (i);
        auto& x = me.expected;
        const auto u = indexOf (action.unit);
        switch (action.kind)
        {
            case Kind::RequestUnit:
                // Asking again for the unit held: it counts as held once the hub answers again.
                if (x.holds == action.unit)
                    x.reasking = true;
                x.requestOutstanding = action.unit;
                x.requestSinceMs = now;
                if (me.connected && u >= 0)
                {
                    // Keeps each unit once, with the latest request at the back: asking for 0, 1
                    // and then 0 again leaves 1, 0. Grant and Refuse rely on this order.
                    std::erase (me.askedAtHub, u);
                    me.askedAtHub.push_back (u);
                    me.linkWaitsFor = u;
                }
                break;
            case Kind::CancelRequest:
                // The hub may still answer it: its answer can be on the way.
                if (me.linkWaitsFor == u)
                    me.linkWaitsFor = -1;
                if (x.requestOutstanding == action.unit)
                    x.requestOutstanding.reset();
                break;
            case Kind::SendFullState:
                sendFullState (i);
                break;
            case Kind::SetMode:
                me.gate.setMode (action.mode);
                // Has to take effect before a later SendFullState in the same list, which
                // sendFullState drops while this is set.
                me.fullStatesHeld = action.holdFullStates;
                // Single changes may go to a unit that has other values than the project: from
                // here until a full state, what it holds is not known for sure.
                if (action.mode == UnitSession::SendMode::Send && ! x.holds.empty() && (! x.fullStateSinceGrant || x.views[x.holds].values != me.link))
                    x.openOutOfStep = true;
                break;
            default:
                break;
        }
    }

    // Carries out what belongs outside the link: kept settings, memory, parameters and the
    // selector's marks. Kinds without an effect on the simulated world fall to the default and
    // still count in step.actions.
    void World::carryOut (int i, const UnitSession::Action& action)
    {
        auto& me = in (i);
        auto& x = me.expected;
        const auto u = indexOf (action.unit);
        switch (action.kind)
        {
            case Kind::KeepEarlierSetting:
                if (u >= 0)
                    kept[(size_t) u].push_back (action.values);
                break;
            case Kind::HandToMemory:
            {
                // P3: only values this connection sent to or heard from the unit it holds.
                const auto held = heldAtHub (i);
                if (held < 0 || held != u)
                {
                    fail ("P3: instance " + std::to_string (i) + " handed the memory values of " + action.unit + ", which its connection does not hold");
                }
                else
                {
                    const auto& unit = hubs[(size_t) me.hub][(size_t) u];
                    const auto& view = x.views[action.unit];
                    // Each control sent or reported since the grant is compared with the unit's
                    // real value, so a wrong hand-over shows even where the model's own view is
                    // blurred.
                    for (int c = 0; c < UnitSnapshot::NumValues; ++c)
                        if ((x.touchedSinceGrant & (1u << c)) != 0 && action.values[(size_t) c] != unit.values[(size_t) c])
                            fail ("P3: the memory was handed a value " + action.unit + " does not hold (control " + std::to_string (c) + ")");
                    if (! view.known())
                        fail ("P3: the memory was handed values of " + action.unit + " before all of them were known");
                    else if (! view.blurred && action.values != view.values)
                        fail ("P3: the memory was handed " + text (action.values) + " for " + action.unit + ", which was sent or reported " + text (view.values));
                    if (x.touchedSinceGrant == 0)
                        fail ("P3: the memory was handed values nothing on this connection sent to or heard from " + action.unit);
                    if (action.timeMs < x.grantTimeMs)
                        fail ("P3: the memory was handed values of " + action.unit + " older than this connection's hold");
                }
                auto newest = [&] (std::map<std::string, UnitSnapshot>& memory) {
                    auto found = memory.find (action.unit);
                    // The newest values win and a tie goes to the ones handed over: against a
                    // stored time of 1000, a hand-over at 1000 replaces it and one at 999 is
                    // dropped.
                    if (found == memory.end() || action.timeMs >= found->second.timeMs)
                    {
                        memory[action.unit] = { action.values, action.timeMs };
                        return true;
                    }
                    return false;
                };
                newest (processMemory[(size_t) me.process]);
                // The writer is recorded only if the disk took the values; otherwise the entry
                // still belongs to whoever wrote the newer ones.
                if (newest (disk))
                    diskWriter[action.unit] = me.process;
                break;
            }
            case Kind::ReadMemory:
            {
                // The newer of the disk and this process's memory.
                std::optional<UnitSnapshot> memory;
                const auto& own = processMemory[(size_t) me.process];
                const auto mine = own.find (action.unit);
                const auto onDisk = disk.find (action.unit);
                if (mine != own.end())
                    memory = mine->second;
                // The disk must be strictly newer to win, so at equal times the process's own
                // memory is used.
                if (onDisk != disk.end() && (! memory || onDisk->second.timeMs > memory->timeMs))
                {
                    memory = onDisk->second;
                    if (diskWriter[action.unit] >= 0 && diskWriter[action.unit] != me.process)
                        seen.crossedProcesses = true;
                }
                // The model learns the memory, then decides, and only then does the session get
                // it, so the expectation is fixed before the session's reaction is seen. An open
                // restore postpones the decision to applyRestore.
                learnMemory (i, action.unit, memory);
                if (x.decisionDue == action.unit && ! me.restoring)
                    decide (i);
                feed (i, me.session.memoryRead (action.unit, memory));
                resolveAskOrSend (i);
                break;
            }
            case Kind::SetParameters:
                // "Keep unit": the parameters take the unit's values, then the full state follows;
                // other threads' events can fall between the two.
                for (int c = 0; c < UnitSnapshot::NumValues; ++c)
                    setParameter (i, c, action.values[(size_t) c]);
                if (splitKeepUnit)
                {
                    // The session is not told that the parameters are applied until finishKeepUnit
                    // runs, and the mark stops apply from running it in this same step.
                    me.parametersPending = true;
                    step.keepUnitSplit[(size_t) i] = true;
                }
                else
                {
                    keepingUnitNow = true;
                    feed (i, me.session.parametersApplied());
                    keepingUnitNow = false;
                }
                break;
            case Kind::SetParameter:
                setParameter (i, action.control, action.value);
                break;
            case Kind::ListUnit:
                // Marks record what the selector would show. They are built from the session's
                // actions alone, so the last check can compare them with what the hub reported.
                if (action.state == HubState::Removed)
                    me.marks.erase (action.unit);
                else
                    me.marks[action.unit] = action.state;
                break;
            case Kind::TargetResult:
                if (action.ok)
                    me.marks[action.unit] = HubState::Available;
                break;
            case Kind::UnitLost:
                if (action.reason == LostReason::Reclaimed)
                    me.marks[action.unit] = HubState::Claimed;
                break;
            case Kind::ClearList:
                // The unit the action names keeps its mark. A name without a mark leaves the
                // selector empty.
                std::erase_if (me.marks, [&] (const auto& entry) { return entry.first != action.unit; });
                break;
            default:
                break;
        }
    }

    void World::setParameter (int i, int control, std::uint16_t value)
    {
        // The host tells of a change only when the value changes; the link's copy takes every
        // change, sent or not.
        auto& me = in (i);
        if (me.link[(size_t) control] == value)
            return;
        // The gate is asked before the link changes and only for a real change. When it does not
        // choose to send, the new value stays in the link's copy and nothing reaches the unit.
        const auto route = me.gate.route();
        const auto before = me.link;
        me.link[(size_t) control] = value;
        if (route == SendGate::Route::Send)
            sendControl (i, control, before);
    }

    // Sends one control to whatever unit the hub says this connection holds. It takes the project
    // as it was before the change, because that shows whether unit and project agreed until now.
    void World::sendControl (int i, int control, const Values& projectBefore)
    {
        auto& me = in (i);
        const auto u = heldAtHub (i);
        if (u < 0)
            return; // the hub drops it
        auto& unit = hubs[(size_t) me.hub][(size_t) u];
        auto& view = me.expected.views[Units[(size_t) u]];
        // In step only since a full state on this connection, and while the project was all the unit had.
        if (! me.expected.fullStateSinceGrant)
            view.blurred = true;
        // If the view differed from the project in another control, sending this one leaves the
        // unit with a mixture. For example, project 0, 3 and unit 0, 2: changing control 0 to 1
        // gives the unit 1, 2, which is not the project.
        if (view.values != projectBefore)
            view.blurred = true;
        view.lateTime = true;
        // Before and incoming both start as the unit's present values; the one control that is
        // sent is then changed in incoming.
        Delivery delivery { i, Units[(size_t) u], false, unit.values, unit.values, false, me.expected.ask.has_value() };
        delivery.incoming[(size_t) control] = me.link[(size_t) control];
        unit.values = delivery.incoming;
        ++unit.controlsReceived;
        step.deliveries.push_back (delivery);
        learnValue (i, Units[(size_t) u], control, me.link[(size_t) control]);
        if (me.expected.wanted != delivery.unit)
            fail ("P0: a change of instance " + std::to_string (i) + "'s project reached " + delivery.unit + "; the project names '" + me.expected.wanted + "'");
    }

    // Replaces all the unit's values with the link's and makes the view exact again. It sends
    // nothing while full states are held or when no unit is held.
    void World::sendFullState (int i)
    {
        auto& me = in (i);
        const auto u = heldAtHub (i);
        if (me.fullStatesHeld || u < 0)
            return;
        auto& unit = hubs[(size_t) me.hub][(size_t) u];
        const auto& id = Units[(size_t) u];
        auto& view = me.expected.views[id];
        // A state load's changes went out one at a time before it: its keep was owed at its start.
        Delivery delivery { i, id, true, unit.values, me.link, view.exact() && view.values == unit.values && ! me.stateLoading && ! keepingUnitNow, me.expected.ask.has_value() };
        unit.values = me.link;
        ++unit.fullStatesReceived;
        step.deliveries.push_back (delivery);
        view = View { me.link, now, EveryControl, false, false };
        me.expected.touchedSinceGrant = EveryControl;
        me.expected.fullStateSinceGrant = true;
        me.expected.openOutOfStep = false;
        if (me.expected.wanted != id)
            fail ("P0: instance " + std::to_string (i) + "'s project went as a full state to " + id + "; the project names '" + me.expected.wanted + "'");
    }

    //==========================================================================
    // The hub

    void World::connectionUp (int i)
    {
        auto& me = in (i);
        // Set before the session is called, as a request it makes in response has to reach the
        // hub.
        me.connected = true;
        feed (i, me.session.connectionUp());
        // The hub reports its units once after registration.
        for (int u = 0; u < NumUnits; ++u)
        {
            const auto& unit = hubs[(size_t) me.hub][(size_t) u];
            if (unit.listed && unit.online)
                tell (i, u, unit.holder >= 0 && unit.holder != i ? HubState::Claimed : HubState::Available);
        }
    }

    // Clears what depends on the connection. The unit the project names, its open question and
    // what was learned about units stay, so the session can take up the same unit after connecting
    // again.
    void World::dropConnection (int i)
    {
        auto& me = in (i);
        auto& x = me.expected;
        // Must be read before connected is cleared, since heldAtHub answers -1 without a
        // connection and the unit would stay taken for good.
        const auto u = heldAtHub (i);
        me.connected = false;
        me.askedAtHub.clear();
        me.linkWaitsFor = -1;
        me.lastReport.clear();
        x.holds.clear();
        x.reasking = false;
        x.picked.clear();
        x.requestOutstanding.reset();
        x.decisionDue.reset();
        if (u >= 0)
        {
            auto& unit = hubs[(size_t) me.hub][(size_t) u];
            unit.holder = -1;
            // The unit is free and this instance already disconnected by now, so the report
            // reaches just the other instances on the hub, who see the unit as available.
            if (unit.online && unit.listed)
                report (me.hub, u, HubState::Available);
        }
    }

    // Moves the hold at the hub first, then tells the others, resets what the model counts from a
    // grant, and calls the session last. The session's reaction reads the memory, which in turn
    // makes the decision noted here, so all of that state has to be ready.
    void World::grant (int i, int u)
    {
        auto& me = in (i);
        auto& x = me.expected;
        const auto& id = Units[(size_t) u];
        auto& unit = hubs[(size_t) me.hub][(size_t) u];

        // One unit per client, one client per unit.
        const auto before = heldAtHub (i);
        if (before >= 0 && before != u)
        {
            hubs[(size_t) me.hub][(size_t) before].holder = -1;
            // Cleared before the report below, so that the model no longer counts the old unit as
            // held while the session hears that it is free.
            x.holds.clear();
            x.reasking = false;
            report (me.hub, before, HubState::Available);
        }
        const auto previous = unit.holder;
        unit.holder = i;
        if (previous >= 0 && previous < Instances && previous != i)
            takeAway (previous, u, LostReason::Reclaimed);
        // The instance granted is left out: it gets the grant itself as its answer, and a claimed
        // mark would be wrong for its own unit.
        for (int j = 0; j < Instances; ++j)
            if (j != i && in (j).connected && in (j).hub == me.hub)
                tell (j, u, HubState::Claimed);

        me.lastReport[id] = HubState::Available;
        x.holds = id;
        x.reasking = false;
        x.grantTimeMs = now;
        // These marks describe the present hold. A repeated grant of the same unit clears them
        // too, so its memory is read and judged again and a new full state is needed to be in
        // step.
        x.touchedSinceGrant = 0;
        x.fullStateSinceGrant = false;
        x.memoryReadSinceGrant = false;
        x.openOutOfStep = false;
        if (x.requestOutstanding == id)
            x.requestOutstanding.reset();
        if (me.linkWaitsFor == u)
            me.linkWaitsFor = -1;

        // The project's unit, a pick's, or the hub's choice for a project that names none
        // becomes the project's; it is decided once its memory is read.
        if (id == x.wanted || id == x.picked || x.wanted.empty())
        {
            x.wanted = id;
            x.picked.clear();
            x.decisionDue = id;
        }
        feed (i, me.session.targetAnswer (id, true));
    }

    // The hold, the project's unit and its question stay as they were; a refusal ends only the
    // request.
    void World::refuse (int i, int u)
    {
        auto& me = in (i);
        if (me.linkWaitsFor == u)
            me.linkWaitsFor = -1;
        if (me.expected.requestOutstanding == Units[(size_t) u])
            me.expected.requestOutstanding.reset();
        feed (i, me.session.targetAnswer (Units[(size_t) u], false));
    }

    void World::report (int hub, int u, HubState state)
    {
        const auto& unit = hubs[(size_t) hub][(size_t) u];
        for (int j = 0; j < Instances; ++j)
        {
            if (! in (j).connected || in (j).hub != hub)
                continue;
            // Being available depends on who asks: with instance 0 as the holder, instance 0 is
            // told Available and instance 1 is told Claimed. Other states go to all alike.
            const auto told = state == HubState::Available && unit.holder >= 0 && unit.holder != j ? HubState::Claimed : state;
            tell (j, u, told);
        }
    }

    // Passes one hub report to one instance, updating the model first. A removed unit is forgotten
    // as held and as the project's; another state is stored for the comparison with the selector.
    void World::tell (int i, int u, HubState state)
    {
        auto& me = in (i);
        auto& x = me.expected;
        const auto& id = Units[(size_t) u];
        if (state == HubState::Removed)
        {
            me.lastReport.erase (id);
            if (x.holds == id)
            {
                x.holds.clear();
                x.reasking = false;
            }
            if (x.wanted == id)
                x.wanted.clear();
        }
        else
        {
            me.lastReport[id] = state;
        }

        // Read before feed, which would note a new request as outstanding. The actions are
        // likewise searched before they are carried out.
        const bool askedAlready = x.requestOutstanding == id;
        const auto actions = me.session.hubReport (id, state);

        // P6: the project's unit, reported available, is asked for.
        if (state == HubState::Available && id == x.wanted && ! me.restoring && x.holds != id && ! askedAlready)
        {
            const bool asked = std::any_of (actions.begin(), actions.end(), [&] (const auto& a) { return a.kind == Kind::RequestUnit && a.unit == id; });
            if (! asked)
                fail ("P6: instance " + std::to_string (i) + "'s unit " + id + " was reported available and not asked for");
        }
        feed (i, actions);
    }

    // A reclaimed unit is given up by the project, while after a disconnect the project still
    // names it, so tell expects it to be asked for when it is available again.
    void World::takeAway (int i, int u, LostReason reason)
    {
        auto& me = in (i);
        auto& x = me.expected;
        const auto& id = Units[(size_t) u];
        if (x.holds == id)
        {
            x.holds.clear();
            x.reasking = false;
        }
        if (reason == LostReason::Reclaimed)
        {
            me.lastReport[id] = HubState::Claimed;
            if (x.wanted == id)
                x.wanted.clear(); // taken over: not asked for again
        }
        feed (i, me.session.unitLost (id, reason));
    }

    //==========================================================================
    // The oracle

    void World::learnMemory (int i, const std::string& id, const std::optional<UnitSnapshot>& memory)
    {
        // The unit held was read at its grant: nobody else can have changed it since, and a newer
        // memory of its name comes from the other hub's unit of that name.
        auto& x = in (i).expected;
        const bool readBefore = x.holds == id && x.memoryReadSinceGrant;
        // Set even when no memory was found, so that a second read during the same hold is ignored
        // as well.
        if (x.holds == id)
            x.memoryReadSinceGrant = true;
        if (! memory || readBefore)
            return;
        auto& view = x.views[id];
        // Nor can it change behind this connection's back: what it was told or reported since its
        // grant stays over a memory of its name, however new.
        const std::uint32_t heard = x.holds == id ? x.touchedSinceGrant : 0;
        // Takes the view's value for each control in the mask and the memory's for the rest. With
        // mask binary 101, controls 0 and 2 come from the view.
        auto keep = [&view] (Values values, std::uint32_t mask) {
            for (int c = 0; c < UnitSnapshot::NumValues; ++c)
                if ((mask & (1u << c)) != 0)
                    values[(size_t) c] = view.values[(size_t) c];
            return values;
        };
        if (view.known())
        {
            if (memory->timeMs >= view.timeMs)
            {
                const auto values = keep (memory->values, heard);
                // If the merged values equal the view, its blur stays as it was. If they differ,
                // the result is blurred when single changes were sent since the last full state or
                // merge, because the times alone do not settle which is right.
                const bool blurred = values != view.values ? view.lateTime : view.blurred;
                view = View { values, memory->timeMs, EveryControl, blurred, false };
            }
            return;
        }
        // Controls the unit reported since the memory was written are newer than it.
        const auto newer = view.timeMs > memory->timeMs ? view.mask : view.mask & heard;
        view = View { keep (memory->values, newer), std::max (view.timeMs, memory->timeMs), EveryControl, false, false };
    }

    // Records one control as sent or reported. The view has a single time, so learning control 3
    // sets bit 3 of both masks and makes the whole view as new as this value. The blur is left to
    // the callers.
    void World::learnValue (int i, const std::string& id, int control, std::uint16_t value)
    {
        auto& x = in (i).expected;
        auto& view = x.views[id];
        view.values[(size_t) control] = value;
        view.timeMs = now;
        view.mask |= 1u << control;
        x.touchedSinceGrant |= 1u << control;
    }

    // Turns an answer into what this step must show. Both answers end with a full state to the
    // unit; keeping the unit's values must also apply them to the parameters first, if they are
    // all known.
    void World::expectCarriedOut (int i, Answer given)
    {
        auto& x = in (i).expected;
        // A copy, because the reset on the next line destroys the question it came from.
        const auto unit = x.ask->unit;
        x.ask.reset();
        const auto& view = x.views[unit];
        if (given == Answer::KeepUnit && view.known())
            step.expectUnitValuesApplied[(size_t) i] = view.values;
        // The values applied cannot be predicted for sure here, so their comparison is skipped,
        // though applying some is still required.
        if (view.blurred)
            step.blurredKeepUnit[(size_t) i] = true;
        step.expectFullState[(size_t) i] = unit;
    }

    // Settles a case in which decide accepted either a question or a full state. It runs after the
    // session has acted and looks at which one it chose; without a question the expected full
    // state stands. Outside such a case it does nothing.
    void World::resolveAskOrSend (int i)
    {
        auto& either = step.askOrSend[(size_t) i];
        if (! either)
            return;
        // It asked: then nothing may have gone, and the question is owed from now on.
        if (in (i).session.shownQuestion())
        {
            auto& x = in (i).expected;
            x.ask = *either;
            x.ask->owed = true;
            step.expectFullState[(size_t) i].reset();
            // Deliveries already made in this step were recorded without an open question. Marking
            // them makes checkInstance report them, since a session that asks must not have sent.
            for (auto& delivery : step.deliveries)
                if (delivery.instance == i)
                    delivery.whileAsking = true;
        }
        either.reset();
    }

    // Needs decisionDue to be set, and uses it up. The outcome is left in step as an expected full
    // state, a question or a choice of the two, and is checked after the session has acted.
    void World::decide (int i)
    {
        // The unit granted (or named again while held) is decided against what the instance
        // knows of it now, the memory just read included.
        auto& me = in (i);
        auto& x = me.expected;
        const auto unit = *x.decisionDue;
        x.decisionDue.reset();
        // The unit may have been lost or the project may name another by now; then nothing is owed
        // to it.
        if (x.holds != unit || unit != x.wanted)
            return;

        if (! x.ask)
        {
            step.expectFullState[(size_t) i] = unit;
            return;
        }
        if (x.ask->unit != unit)
            return; // held for the unit asked about
        // The question was answered while the unit was not held or not yet decided. The answer is
        // carried out now, without asking again.
        if (x.ask->answer)
        {
            expectCarriedOut (i, *x.ask->answer);
            return;
        }
        const auto& view = x.views[unit];
        if (! x.ask->owed && view.known() && view.blurred)
        {
            // Asked or sent: the session cannot know what the unit got one change at a time.
            step.askOrSend[(size_t) i] = *x.ask;
            x.ask.reset();
            step.expectFullState[(size_t) i] = unit;
            return;
        }
        // A question shown once stays owed even if the values have come to match. Otherwise a
        // difference in one control is enough: sample settings 0 and 1 differ in control 1, 3
        // against 0, and so lead to a question.
        if (x.ask->owed || (view.known() && view.values != me.link))
        {
            x.ask->owed = true;
            step.expectQuestion[(size_t) i] = true;
            return;
        }
        x.ask.reset(); // equal or unknown: nothing to ask
        step.expectFullState[(size_t) i] = unit;
    }

    void World::checkStep (const Event& event)
    {
        for (int i = 0; i < Instances; ++i)
            checkInstance (i, event);
    }

    // Runs after all actions of the event, the nested ones included, and compares session, units
    // and selector with the model. It also moves a little state on to the next step, such as
    // whether a question was on screen.
    void World::checkInstance (int i, const Event& event)
    {
        auto& me = in (i);
        auto& x = me.expected;
        const auto who = "instance " + std::to_string (i);
        const auto& session = me.session;

        if (x.decisionDue && ! me.restoring)
        {
            // A decision still open here would make later expectations wrong, so it is reported
            // once and cleared.
            fail (who + ": the grant of " + *x.decisionDue + " was never decided (its memory was not read)");
            x.decisionDue.reset();
        }

        resolveAskOrSend (i);

        // What reached the units.
        bool fullStateToExpected = false;
        for (const auto& delivery : step.deliveries)
        {
            if (delivery.instance != i)
                continue;
            if (delivery.fullState && step.expectFullState[(size_t) i] == delivery.unit)
                fullStateToExpected = true;
            if (delivery.whileAsking)
                fail ("P1: " + who + "'s project reached " + delivery.unit + " while a restore waited for an answer");
            else if (step.askAtStart[(size_t) i] && ! delivery.fullState && ! step.stateLoad)
                fail ("P1: a single change of " + who + " reached " + delivery.unit + " as its question ended");

            // P2: values the instance knew the unit to hold were kept before a full state replaced them.
            if (delivery.fullState && ! step.catchUp && ! step.settingSwitch && delivery.replacedKnownValues && delivery.incoming != delivery.before)
            {
                const bool keptFirst = std::any_of (step.actions.begin(), step.actions.end(), [&] (const auto& entry) {
                    return entry.first == i && entry.second.kind == Kind::KeepEarlierSetting && entry.second.unit == delivery.unit && entry.second.values == delivery.before;
                });
                if (! keptFirst)
                    fail ("P2: " + who + " replaced " + delivery.unit + "'s known values " + text (delivery.before) + " without keeping them");
            }
        }
        if (me.parametersPending && step.expectUnitValuesApplied[(size_t) i] && step.expectFullState[(size_t) i])
        {
            // Its full state comes with the second step, to the unit the question named.
            x.keepUnitFor = step.expectFullState[(size_t) i];
            step.expectFullState[(size_t) i].reset();
        }
        // Other deliveries do not satisfy this: it has to be a full state from this instance to
        // exactly the expected unit.
        if (step.expectFullState[(size_t) i] && ! fullStateToExpected)
            fail (who + ": the project did not reach " + *step.expectFullState[(size_t) i] + " as its grant or answer asks");

        if (const auto& values = step.stateLoadKeeps[(size_t) i])
        {
            const bool keptFirst = std::any_of (step.actions.begin(), step.actions.end(), [&] (const auto& entry) {
                return entry.first == i && entry.second.kind == Kind::KeepEarlierSetting && entry.second.values == *values;
            });
            if (! keptFirst)
                fail ("P2: a state load of " + who + " replaces the unit's known values " + text (*values) + " without keeping them");
        }

        // P4: "Keep unit" applies the unit's values as known, reports during the question included.
        for (const auto& [from, action] : step.actions)
        {
            if (from != i || action.kind != Kind::SetParameters)
                continue;
            // Values may be taken from a unit only in a step that carries out such an answer for
            // this instance.
            if (! step.expectUnitValuesApplied[(size_t) i])
                fail ("P4: " + who + " took values from a unit no \"Keep unit\" asked for");
            else if (! step.blurredKeepUnit[(size_t) i] && action.values != *step.expectUnitValuesApplied[(size_t) i])
                fail ("P4: \"Keep unit\" applied " + text (action.values) + ", the unit is known to hold " + text (*step.expectUnitValuesApplied[(size_t) i]));
        }
        if (step.expectUnitValuesApplied[(size_t) i] && std::none_of (step.actions.begin(), step.actions.end(), [&] (const auto& entry) { return entry.first == i && entry.second.kind == Kind::SetParameters; }))
            fail ("P4: \"Keep unit\" of " + who + " did not take the unit's values");

        // P0, P1: the link repairs a full queue with the project's full state, to whatever unit
        // the connection holds: it holds them while nothing of the project may reach that unit.
        if (! x.holds.empty() && ! me.fullStatesHeld && (x.ask || x.wanted != x.holds || x.decisionDue) && me.connected)
            fail ("P1: " + who + "'s link may repair with the project's full state to " + x.holds + ", which may get nothing of it");

        // P1: the question is on screen exactly while it is owed and its unit is held.
        // (A unit the project no longer names is not asked about, even when held.)
        const bool owedOnScreen = x.ask && x.ask->owed && x.holds == x.ask->unit && x.wanted == x.ask->unit && ! x.reasking && ! x.decisionDue;
        const auto& shown = session.shownQuestion();
        if (owedOnScreen && ! shown)
            fail ("P1: " + who + " owes a question about " + x.ask->unit + ", which it holds, but none is on screen");
        else if (! owedOnScreen && shown)
            fail ("P1: " + who + " shows a question about " + shown->unit + " that no restore owes now");
        else if (shown)
        {
            if (shown->unit != x.ask->unit)
                fail ("P1: " + who + "'s question names " + shown->unit + ", the restore asked about " + x.ask->unit);
            // The values shown are compared only when a tick or a new display has just refreshed
            // them. Between those, a change to the project or the unit may leave the question
            // behind for a while.
            const bool fresh = (step.ticked && event.instance == i) || std::any_of (step.actions.begin(), step.actions.end(), [&] (const auto& entry) { return entry.first == i && entry.second.kind == Kind::ShowQuestion; });
            const auto& view = x.views[shown->unit];
            if (fresh && shown->project != projectNow (i))
                fail ("P1: " + who + "'s question shows the project as " + text (shown->project) + ", it is " + text (projectNow (i)));
            if (fresh && view.exact() && shown->unitValues != view.values)
                fail ("P4: " + who + "'s question shows the unit as " + text (shown->unitValues) + ", it is known to hold " + text (view.values));
            seen.questionShown = true;
            // Notes for coverage that a question came back after being off the screen: it was
            // shown in some earlier step, but not in the last one.
            if (! shownBefore[(size_t) i] && everShown[(size_t) i])
                seen.questionShownAgain = true;
            everShown[(size_t) i] = true;
        }
        shownBefore[(size_t) i] = shown.has_value();

        // P3: a tick during a question hands the memory what the unit reported on this connection.
        if (step.ticked && event.instance == i && owedOnScreen && x.touchedSinceGrant != 0 && ! x.openOutOfStep)
        {
            const auto& view = x.views[x.holds];
            const auto& memory = processMemory[(size_t) me.process];
            const auto remembered = memory.find (x.holds);
            // Another instance of the process may have stored a later value under this name; the
            // tick is then not required to replace it.
            const bool newerElsewhere = remembered != memory.end() && remembered->second.timeMs > view.timeMs;
            if (view.exact() && ! newerElsewhere && (remembered == memory.end() || remembered->second.values != view.values))
                fail ("P3: " + who + "'s tick did not hand the memory what " + x.holds + " was sent or reported: " + text (view.values));
        }

        // P0/P6: the saved state names the project's unit.
        if (session.unitWanted() != x.wanted)
            fail ("P6: " + who + "'s saved state names '" + session.unitWanted() + "', the project's unit is '" + x.wanted + "'");

        // P5: the selector's claimed marks follow the hub's latest report.
        for (const auto& [id, state] : me.lastReport)
        {
            const auto mark = me.marks.find (id);
            if (mark == me.marks.end() || claimed (mark->second) != claimed (state))
                fail ("P5: " + who + "'s selector shows " + id + (mark != me.marks.end() && claimed (mark->second) ? " claimed" : " not claimed") + ", the hub reported it " + (claimed (state) ? "claimed" : "available"));
        }
    }
} // namespace SessionWorld
