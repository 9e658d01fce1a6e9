// The unit session's promises, judged by an oracle (UnitSessionWorld) over random histories of a
// new seed each run and of the seeds that once failed, and over the named sequences that once
// broke them.

#include "RecallTestSupport.h"
#include "UnitSessionWorld.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <string>

using namespace SessionWorld;

namespace rc
{
    template <>
    struct Arbitrary<Start>
    {
        static Gen<Start> arbitrary()
        {
            // The memory on disk: none, the unit's own values (SampleSettings), or others.
            const auto disk = gen::inRange (-1, SampleSettings + 1);
            const auto upMostly = gen::weightedElement<bool> ({ { 7, true }, { 1, false } });
            return gen::apply (
                [] (const std::vector<int>& units, const std::vector<int>& memory, const std::vector<bool>& up) {
                    Start start;
                    for (int h = 0; h < Hubs; ++h)
                        for (int u = 0; u < NumUnits; ++u)
                            start.unitValues[(size_t) h][(size_t) u] = units[(size_t) (h * NumUnits + u)];
                    for (int u = 0; u < NumUnits; ++u)
                        start.diskMemory[(size_t) u] = memory[(size_t) u] == SampleSettings ? start.unitValues[0][(size_t) u] : memory[(size_t) u];
                    for (int i = 0; i < Instances; ++i)
                        start.connected[(size_t) i] = up[(size_t) i];
                    return start;
                },
                gen::container<std::vector<int>> (Hubs * NumUnits, gen::inRange (0, SampleSettings)),
                gen::container<std::vector<int>> (NumUnits, disk), gen::container<std::vector<bool>> (Instances, upMostly));
        }
    };
} // namespace rc

namespace SessionWorld
{
    std::ostream& operator<< (std::ostream& os, const Start& start)
    {
        os << "Start{units";
        for (const auto& hub : start.unitValues)
            for (const auto index : hub)
                os << " " << index;
        os << ", disk";
        for (const auto index : start.diskMemory)
            os << " " << index;
        os << ", connected";
        for (const auto up : start.connected)
            os << " " << up;
        os << "}";
        return os;
    }
} // namespace SessionWorld

namespace
{
    constexpr int U0 = 0, U1 = 1, U2 = 2;

    // Every event of the session's interface, each thread's own order kept by the world: a
    // restore and its application apart, with the receive thread's and the audio thread's
    // events between; replacements in steps; grants late, duplicate and unsolicited.
    rc::Gen<Event> anyEvent()
    {
        using K = EventKind;
        auto kind = rc::gen::weightedElement<K> ({ { 8, K::Restore }, { 2, K::RestoreApplied }, { 2, K::PresetLoad }, { 1, K::PresetStep }, { 2, K::PresetResume }, { 2, K::Pick }, { 4, K::HostChange }, { 16, K::Grant }, { 1, K::Refuse }, { 1, K::RequestExpires }, { 1, K::ConnectionDown }, { 4, K::ConnectionUp }, { 3, K::AddressChange }, { 1, K::UnitDropsOut }, { 2, K::UnitComesBack }, { 1, K::OtherClaims }, { 2, K::OtherReleases }, { 4, K::Knob }, { 1, K::UnitRemoved }, { 2, K::UnitListedAgain }, { 4, K::Answer }, { 3, K::Tick }, { 1, K::LateReport } });
        // The controls the sample settings differ in come up half of the time.
        auto control = rc::gen::weightedOneOf<int> ({ { 1, rc::gen::inRange (0, 12) }, { 1, rc::gen::inRange (0, UnitSnapshot::NumValues) } });

        // A restore names the instance's own unit most often, so that instances do not all
        // wait for the same one; OwnUnit stands for it.
        constexpr int OwnUnit = -1;
        auto restoreUnit = rc::gen::weightedElement<int> ({ { 4, OwnUnit }, { 2, 0 }, { 2, 1 }, { 2, 2 }, { 1, NoUnit }, { 2, WantedUnit } });
        auto unit = rc::gen::weightedElement<int> ({ { 3, OwnUnit }, { 1, 0 }, { 1, 1 }, { 1, 2 } });

        return rc::gen::apply (
            [] (K k, int instance, int hub, int restoreUnit, int grantWhich, int unit, bool flag, bool flag2, bool every, int control, int value, int values) {
                Event e;
                e.kind = k;
                e.instance = instance;
                e.hub = hub;
                const int own = instance % NumUnits;
                e.unit = k == K::Restore ? (restoreUnit == OwnUnit ? own : restoreUnit) : k == K::Grant ? grantWhich
                                                                                                        : (unit == OwnUnit ? own : unit);
                e.flag = flag;
                e.flag2 = k == K::Answer ? every : flag2;
                e.control = control;
                e.value = value;
                e.values = values;
                return e;
            },
            kind, rc::gen::weightedElement<int> ({ { 3, 0 }, { 3, 1 }, { 2, 2 } }), rc::gen::weightedElement<int> ({ { 3, 0 }, { 1, 1 } }), restoreUnit,
            rc::gen::weightedElement<int> ({ { 6, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 } }), unit, rc::gen::weightedElement<bool> ({ { 2, true }, { 1, false } }),
            rc::gen::weightedElement<bool> ({ { 1, true }, { 2, false } }), rc::gen::arbitrary<bool>(), control, rc::gen::inRange (0, 4), rc::gen::inRange (0, SampleSettings));
    }

    struct Tally
    {
        int histories = 0, questionShown = 0, shownAgain = 0, everyInstance = 0, addressChanged = 0, crossedProcesses = 0;
    };

    // Runs the property: a new seed unless RC_PARAMS names one; `histories` unless it names a count.
    bool historiesKeepEveryPromise (std::uint64_t seed, int histories)
    {
        auto params = rc::detail::configuration().testParams;
        const auto* given = std::getenv ("RC_PARAMS");
        const std::string asked = RecallTestSupport::propertyParamsGiven() && given != nullptr ? given : "";
        if (asked.find ("seed=") == std::string::npos)
            params.seed = seed;
        if (asked.find ("max_success") == std::string::npos)
            params.maxSuccess = histories;
        if (asked.find ("max_size") == std::string::npos)
            params.maxSize = 300;

        Tally tally;
        rc::detail::TestMetadata metadata;
        metadata.id = metadata.description = "every promise holds over random histories of three instances, two processes and two hubs";
        const auto property = rc::detail::toProperty ([&tally] (const Start& start) {
            const auto events = *rc::gen::container<std::vector<Event>> (anyEvent());
            World world (start);
            for (const auto& e : events)
            {
                world.apply (e);
                if (! world.getViolations().empty())
                    RC_FAIL (world.getViolations().front());
            }
            const auto& reached = world.reached();
            ++tally.histories;
            tally.questionShown += reached.questionShown;
            tally.shownAgain += reached.questionShownAgain;
            tally.everyInstance += reached.answeredForEveryInstance;
            tally.addressChanged += reached.addressChanged;
            tally.crossedProcesses += reached.crossedProcesses;
        });

        std::cout << "seed " << params.seed << ", " << params.maxSuccess << " histories (RC_PARAMS=\"seed=" << params.seed << "\" repeats it)" << std::endl;
        const auto result = rc::detail::checkProperty (property, metadata, params);
        if (! result.is<rc::detail::SuccessResult>())
        {
            std::cout << "seed " << params.seed << " failed:" << std::endl;
            rc::detail::printResultMessage (result, std::cout);
            std::cout << std::endl;
            return false;
        }
        const auto share = [&tally] (int n) {
            const auto tenths = tally.histories > 0 ? 1000 * (long) n / tally.histories : 0;
            return std::to_string (tenths / 10) + "." + std::to_string (tenths % 10) + " %";
        };
        std::cout << "histories: " << tally.histories << "; a question shown " << share (tally.questionShown) << ", shown again "
                  << share (tally.shownAgain) << ", answered for every instance " << share (tally.everyInstance) << ", address changed "
                  << share (tally.addressChanged) << ", crossed processes " << share (tally.crossedProcesses) << std::endl;
        return true;
    }

    std::uint64_t newSeed()
    {
        std::random_device device;
        return ((std::uint64_t) device() << 32) ^ device();
    }

    // Builds under a sanitizer check the threads and the memory, not how far the histories
    // reach, and run many times slower: a tenth of the histories.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    constexpr int HistoryShare = 10;
#else
    constexpr int HistoryShare = 1;
#endif

    int historiesPerRun (int otherwise)
    {
        const auto* given = std::getenv ("GROVIK_SESSION_HISTORIES");
        return given != nullptr ? std::atoi (given) : otherwise / HistoryShare;
    }
} // namespace

TEST (UnitSessionProperties, EveryPromiseHoldsOverTheHistoriesOfANewSeed)
{
    EXPECT_TRUE (historiesKeepEveryPromise (newSeed(), historiesPerRun (20000)));
}

namespace
{
    struct FailedSeed
    {
        std::uint64_t seed;
        int histories = 4000; // enough to reach the history that failed
    };

    void PrintTo (const FailedSeed& failed, std::ostream* os) { *os << failed.seed; }

    class UnitSessionSeedsThatOnceFailed : public ::testing::TestWithParam<FailedSeed>
    {
    };
} // namespace

// Each on its own, so that a slow machine gives each its own time.
TEST_P (UnitSessionSeedsThatOnceFailed, EveryPromiseHolds)
{
    EXPECT_TRUE (historiesKeepEveryPromise (GetParam().seed, GetParam().histories / HistoryShare));
}

// Seeds whose histories once broke a promise: 2 and 6 those of the first model, the others found
// by this oracle (each fault is also a named sequence below).
INSTANTIATE_TEST_SUITE_P (Seeds,
                          UnitSessionSeedsThatOnceFailed,
                          ::testing::Values (FailedSeed { 2 },
                                             FailedSeed { 6 },
                                             FailedSeed { 1216 },
                                             FailedSeed { 8726904487848457603ull },
                                             FailedSeed { 6779988554919363126ull },
                                             FailedSeed { 10017173360178138946ull },
                                             FailedSeed { 1147382224195699215ull },
                                             FailedSeed { 2860891737528304121ull },
                                             FailedSeed { 13312381699282571360ull },
                                             FailedSeed { 7472432798947187007ull },
                                             FailedSeed { 1818603889310207859ull },
                                             FailedSeed { 2448067586903667863ull },
                                             FailedSeed { 11474979976916819724ull },
                                             FailedSeed { 18271880208655316541ull },
                                             FailedSeed { 13765772133163484174ull },
                                             FailedSeed { 1748444616123669679ull },
                                             FailedSeed { 1667060484626006071ull },
                                             FailedSeed { 16891457156704921907ull },
                                             FailedSeed { 588402942193664264ull },
                                             FailedSeed { 10545394384018973651ull, 10000 }),
                          [] (const ::testing::TestParamInfo<FailedSeed>& info) { return "Seed" + std::to_string (info.param.seed); });

namespace
{
    Event ev (EventKind kind, int instance = 0, int unit = 0)
    {
        Event e;
        e.kind = kind;
        e.instance = instance;
        e.unit = unit;
        return e;
    }

    Event restore (int instance, int unit, bool ask, int values, bool appliedLater = false)
    {
        auto e = ev (EventKind::Restore, instance, unit);
        e.flag = ask;
        e.flag2 = appliedLater;
        e.values = values;
        return e;
    }

    Event grant (int instance) { return ev (EventKind::Grant, instance, 0); }
    Event grantOldest (int instance) { return ev (EventKind::Grant, instance, 1); }

    // The hub hands the connection a unit it did not ask for.
    Event unsolicitedGrant (int instance, int unit)
    {
        auto e = ev (EventKind::Grant, instance, 3);
        e.value = unit;
        return e;
    }

    Event onHub (EventKind kind, int unit, int hub = 0)
    {
        auto e = ev (kind, 0, unit);
        e.hub = hub;
        return e;
    }

    Event knob (int unit, int control, int value)
    {
        auto e = onHub (EventKind::Knob, unit);
        e.control = control;
        e.value = value;
        return e;
    }

    Event hostChange (int instance, int control, int value)
    {
        auto e = ev (EventKind::HostChange, instance);
        e.control = control;
        e.value = value;
        return e;
    }

    // A switch to the project's other setting (A/B), which holds the sample settings `values`.
    Event switchSetting (int instance, int values)
    {
        auto e = ev (EventKind::PresetLoad, instance);
        e.value = 3;
        e.values = values;
        return e;
    }

    // "Keep unit", with the next event falling between its two steps.
    Event keepUnitInTwoSteps (int instance)
    {
        auto e = ev (EventKind::Answer, instance);
        e.value = 3;
        return e;
    }

    Event answer (int instance, bool sendProject, bool everyInstance)
    {
        auto e = ev (EventKind::Answer, instance);
        e.flag = sendProject;
        e.flag2 = everyInstance;
        return e;
    }

    // Every unit holds the sample settings 0; the disk remembers what `memory` says.
    Start startWith (std::array<int, NumUnits> memory, std::array<bool, Instances> connected = { true, false, false })
    {
        Start start;
        start.diskMemory = memory;
        for (int u = 0; u < NumUnits; ++u)
            if (memory[(size_t) u] >= 0)
                start.unitValues[0][(size_t) u] = memory[(size_t) u];
        start.connected = connected;
        return start;
    }

    struct NamedSequence
    {
        const char* name;
        Start start;
        std::vector<Event> events;
        std::function<void (const World&)> expect;
    };

    void PrintTo (const NamedSequence& sequence, std::ostream* os) { *os << sequence.name; }

    class UnitSessionFaults : public ::testing::TestWithParam<NamedSequence>
    {
    };

    const std::string& id (int unit) { return Units[(size_t) unit]; }

    // The unit's own knobs, turned from one setting to another.
    std::vector<Event> knobsTurning (int unit, const Values& from, const Values& to)
    {
        std::vector<Event> events;
        for (int c = 0; c < UnitSnapshot::NumValues; ++c)
            if (from[(size_t) c] != to[(size_t) c])
                events.push_back (knob (unit, c, to[(size_t) c]));
        return events;
    }

    std::vector<Event> operator+ (std::vector<Event> a, const std::vector<Event>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }
} // namespace

// One named sequence for each way the promises were once broken.
TEST_P (UnitSessionFaults, KeepsThePromises)
{
    World world (GetParam().start);
    for (const auto& e : GetParam().events)
        world.apply (e);
    for (const auto& violation : world.getViolations())
        ADD_FAILURE() << violation;
    GetParam().expect (world);
}

INSTANTIATE_TEST_SUITE_P (
    Named, UnitSessionFaults,
    ::testing::Values (
        // Fault 1: "Send to unit", holding U0; a state naming U1 sends nothing to U0.
        NamedSequence { "ARestoreNamingAnotherUnitSendsNothingToTheUnitHeld", startWith ({ -1, -1, -1 }), { restore (0, U0, false, 0), grant (0), restore (0, U1, false, 1) }, [] (const World& w) {
                           EXPECT_EQ (w.controlsSentTo (0, U0), 0);
                           EXPECT_EQ (w.fullStatesSentTo (0, U0), 1);
                           EXPECT_EQ (w.unitValues (0, U0), sampleValues (0));
                           EXPECT_EQ (w.holderOf (0, U1), -1);
                       } },
        NamedSequence { "ARestoreNamingAnotherUnitReachesItsOwnUnitAtItsGrant", startWith ({ -1, -1, -1 }), { restore (0, U0, true, 0), grant (0), restore (0, U1, true, 1), grant (0) }, [] (const World& w) {
                           EXPECT_EQ (w.unitValues (0, U0), sampleValues (0));
                           EXPECT_EQ (w.unitValues (0, U1), sampleValues (1));
                           EXPECT_EQ (w.controlsSentTo (0, U0) + w.controlsSentTo (0, U1), 0);
                       } },
        // Fault 2: the unit's own knobs make it equal to the project while the question stands.
        NamedSequence { "AQuestionStaysWhenTheUnitComesToAgreeAndIsAskedAgainAtTheNextGrant", startWith ({ 1, -1, -1 }), std::vector { restore (0, U0, true, 2), grant (0) } + knobsTurning (U0, sampleValues (1), sampleValues (2)) + std::vector { ev (EventKind::Tick), ev (EventKind::ConnectionDown), ev (EventKind::ConnectionUp), grant (0) }, [] (const World& w) {
                           EXPECT_TRUE (w.questionShown (0));
                           EXPECT_EQ (w.unitValues (0, U0), sampleValues (2));
                           EXPECT_EQ (w.fullStatesSentTo (0, U0), 0);
                       } },
        // Fault 3: a request pending from before the restore is granted before the restore is applied.
        NamedSequence { "AGrantBetweenARestoreAndItsApplicationIsDecidedWithTheRestoredValues", startWith ({ 1, -1, -1 }), { ev (EventKind::Pick, 0, U0), restore (0, U0, true, 2, true), grant (0), ev (EventKind::RestoreApplied) }, [] (const World& w) {
                           ASSERT_TRUE (w.questionShown (0));
                           EXPECT_EQ (w.session (0).shownQuestion()->project, sampleValues (2));
                           EXPECT_EQ (w.fullStatesSentTo (0, U0) + w.controlsSentTo (0, U0), 0);
                       } },
        // Fault 4: a pick of U1 is pending; a project naming U0 (claimed) is restored; U1 is granted.
        NamedSequence { "AStaleGrantDoesNotTakeTheRestoredProjectsUnit", startWith ({ 1, -1, -1 }), { ev (EventKind::Pick, 0, U1), onHub (EventKind::OtherClaims, U0), restore (0, U0, true, 2), grantOldest (0), onHub (EventKind::OtherReleases, U0), grant (0) }, [] (const World& w) {
                           EXPECT_EQ (w.session (0).unitWanted(), id (U0));
                           EXPECT_EQ (w.fullStatesSentTo (0, U1) + w.controlsSentTo (0, U1), 0);
                           EXPECT_EQ (w.holderOf (0, U0), 0);
                           EXPECT_TRUE (w.questionShown (0));
                       } },
        // Fault 5: a change the unit reports during the question reaches its memory.
        NamedSequence { "ReportsDuringAQuestionReachTheMemory", startWith ({ 1, -1, -1 }), { restore (0, U0, true, 2), grant (0), knob (U0, 0, 3), ev (EventKind::Tick) }, [] (const World& w) {
                           auto expected = sampleValues (1);
                           expected[0] = 3;
                           ASSERT_TRUE (w.diskMemory (U0).has_value());
                           EXPECT_EQ (w.diskMemory (U0)->values, expected);
                       } },
        // Fault 6: another DAW (process) writes the unit's memory between the restore and the grant.
        NamedSequence { "AGrantReadsTheMemoryAnotherProcessWrote", startWith ({ -1, -1, -1 }, { true, false, true }), { restore (2, U0, false, 3), grant (2), restore (0, U0, true, 0), ev (EventKind::Tick, 2), ev (EventKind::ConnectionDown, 2), grant (0) }, [] (const World& w) {
                           EXPECT_TRUE (w.reached().crossedProcesses);
                           ASSERT_TRUE (w.questionShown (0));
                           EXPECT_EQ (w.session (0).shownQuestion()->unitValues, sampleValues (3));
                           EXPECT_EQ (w.unitValues (0, U0), sampleValues (3));
                       } },
        // Fault 7: a "Claimed" report for the restored project's unit keeps it, here and after an
        // address change; it is asked for once available.
        NamedSequence { "AClaimedReportKeepsTheProjectsUnit", startWith ({ 1, -1, -1 }), { onHub (EventKind::OtherClaims, U0), restore (0, U0, true, 2), onHub (EventKind::OtherReleases, U0), grant (0) }, [] (const World& w) {
                           EXPECT_EQ (w.session (0).unitWanted(), id (U0));
                           EXPECT_TRUE (w.questionShown (0));
                       } },
        NamedSequence { "AnAddressChangeToAHubWhereTheUnitIsClaimedKeepsIt", startWith ({ -1, -1, -1 }), { restore (0, U0, false, 1), grant (0), onHub (EventKind::OtherClaims, U0, 1), ev (EventKind::AddressChange), ev (EventKind::ConnectionUp), onHub (EventKind::OtherReleases, U0, 1), grant (0) }, [] (const World& w) {
                           EXPECT_EQ (w.session (0).unitWanted(), id (U0));
                           EXPECT_EQ (w.holderOf (1, U0), 0);
                           EXPECT_EQ (w.unitValues (1, U0), sampleValues (1));
                       } },
        // The answer for every instance waiting reaches the other instance of the process, on
        // screen or not yet granted, and not the instance of the other process.
        NamedSequence { "AnAnswerForEveryInstanceWaitingReachesTheOthersOfTheProcess", startWith ({ 1, 1, 1 }, { true, true, true }), { restore (0, U0, true, 2), restore (1, U1, true, 2), restore (2, U2, true, 2), grant (0), grant (2), answer (0, true, true), grant (1) }, [] (const World& w) {
                           EXPECT_TRUE (w.reached().answeredForEveryInstance);
                           EXPECT_EQ (w.unitValues (0, U0), sampleValues (2));
                           EXPECT_EQ (w.unitValues (0, U1), sampleValues (2));
                           EXPECT_FALSE (w.questionShown (1));
                           EXPECT_TRUE (w.questionShown (2));
                           EXPECT_EQ (w.earlierSettings (U0).size(), 1u);
                       } },
        // Found by the oracle: after a pick ended a question, single changes reached the unit
        // held while it had other values, and the memory was then handed values it did not hold.
        NamedSequence { "NoMemoryIsHandedAfterSingleChangesWentOutOfStep", startWith ({ 1, -1, -1 }), { restore (0, U0, true, 2), grant (0), ev (EventKind::Pick, 0, U1), hostChange (0, 2, 0), knob (U0, 0, 1), ev (EventKind::Tick) }, [] (const World& w) {
                           ASSERT_TRUE (w.diskMemory (U0).has_value());
                           EXPECT_EQ (w.diskMemory (U0)->values, sampleValues (1));
                       } },
        // Found by the oracle: a knob turned on the unit between "Keep unit"'s two steps was
        // overwritten by its full state.
        NamedSequence { "AKnobTurnedDuringKeepUnitIsKept", startWith ({ 1, -1, -1 }), { restore (0, U0, true, 2), grant (0), keepUnitInTwoSteps (0), knob (U0, 0, 1), ev (EventKind::Tick) }, [] (const World& w) {
                           auto expected = sampleValues (1);
                           expected[0] = 1;
                           EXPECT_FALSE (w.questionShown (0));
                           EXPECT_EQ (w.project (0), expected);
                           EXPECT_EQ (w.unitValues (0, U0), expected);
                       } },
        // Found by the oracle: a state load right after single changes kept the values the unit
        // had before them.
        NamedSequence { "AStateLoadKeepsWhatTheUnitGotOneChangeAtATime", startWith ({ -1, -1, -1 }), { restore (0, U0, false, 0), grant (0), hostChange (0, 1, 0), restore (0, WantedUnit, false, 1) }, [] (const World& w) {
                           auto changed = sampleValues (0);
                           changed[1] = 0;
                           ASSERT_FALSE (w.earlierSettings (U0).empty());
                           EXPECT_EQ (w.earlierSettings (U0).back(), changed);
                           EXPECT_EQ (w.unitValues (0, U0), sampleValues (1));
                       } },
        // Found by the oracle: a unit granted to another instance, then to this one without being
        // the project's (a late answer), kept its claimed mark in this instance's selector.
        NamedSequence { "AGrantNobodyAdoptedClearsTheClaimedMark", startWith ({ -1, -1, -1 }, { true, true, false }), { restore (1, U1, false, 0), grant (1), ev (EventKind::Pick, 0, U1), restore (0, U0, false, 0), grantOldest (0) }, [] (const World& w) {
                           EXPECT_EQ (w.holderOf (0, U1), 0);
                           EXPECT_EQ (w.session (0).unitWanted(), id (U0));
                       } },
        // Found by the oracle: controls a unit without memory reported while held, newer than the
        // memory read afterwards, count over it and reach the memory.
        NamedSequence { "ReportsOlderThanNoMemoryCountOverTheMemoryReadLater", startWith ({ 1, -1, -1 }), { restore (0, U1, false, 0), ev (EventKind::Grant, 0, 3), knob (U0, 0, 1), restore (0, U0, true, 0), ev (EventKind::Tick) }, [] (const World& w) {
                           auto expected = sampleValues (1);
                           expected[0] = 1;
                           ASSERT_TRUE (w.questionShown (0));
                           EXPECT_EQ (w.session (0).shownQuestion()->unitValues, expected);
                           ASSERT_TRUE (w.diskMemory (U0).has_value());
                           EXPECT_EQ (w.diskMemory (U0)->values, expected);
                       } },
        // Two hubs with a unit of the same name: the memory the other hub's unit left is newer
        // than the knob this connection heard, but the unit held cannot have changed since.
        NamedSequence { "WhatTheUnitHeldReportedCountsOverANewerMemoryOfItsName", startWith ({ -1, -1, -1 }, { true, false, true }), { restore (2, U0, false, 0), unsolicitedGrant (2, U1), knob (U1, 0, 1), ev (EventKind::AddressChange), ev (EventKind::ConnectionUp), restore (0, U1, false, 0), grant (0), ev (EventKind::Tick), restore (2, U1, true, 0), ev (EventKind::Tick, 2) }, [] (const World& w) {
                           auto expected = sampleValues (0);
                           expected[0] = 1;
                           ASSERT_TRUE (w.questionShown (2));
                           EXPECT_EQ (w.session (2).shownQuestion()->unitValues, expected);
                       } },
        // A/B: the other setting reaches the unit held as one full state, and what the unit held
        // (the project's first setting) is not kept: both settings are in the project.
        NamedSequence { "ASwitchToTheOtherSettingSendsItWholeAndKeepsNothing", startWith ({ 1, -1, -1 }), { restore (0, U0, false, 1), grant (0), switchSetting (0, 2), ev (EventKind::PresetResume) }, [] (const World& w) {
                           EXPECT_EQ (w.unitValues (0, U0), sampleValues (2));
                           EXPECT_EQ (w.fullStatesSentTo (0, U0), 2);
                           EXPECT_EQ (w.controlsSentTo (0, U0), 0);
                           EXPECT_TRUE (w.earlierSettings (U0).empty());
                       } },
        // A switch is what the user wants now: it ends a standing question, and the unit gets it.
        NamedSequence { "ASwitchEndsAStandingQuestion", startWith ({ 1, -1, -1 }), { restore (0, U0, true, 2), grant (0), switchSetting (0, 3), ev (EventKind::PresetResume) }, [] (const World& w) {
                           EXPECT_FALSE (w.questionShown (0));
                           EXPECT_EQ (w.unitValues (0, U0), sampleValues (3));
                           EXPECT_TRUE (w.earlierSettings (U0).empty());
                       } }),
    [] (const ::testing::TestParamInfo<NamedSequence>& info) { return std::string (info.param.name); });
