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
            return gen::apply (
                [] (int a, int b, int c, int d, int diskA, int diskB, bool up0, bool up1, bool up2) {
                    Start start;
                    start.unitValues = { { { a, b }, { c, d } } };
                    // The memory on disk: none, the unit's own values, or others.
                    start.diskMemory = { diskA == SampleSettings ? a : diskA, diskB == SampleSettings ? b : diskB };
                    start.connected = { up0, up1, up2 };
                    return start;
                },
                gen::inRange (0, SampleSettings), gen::inRange (0, SampleSettings), gen::inRange (0, SampleSettings),
                gen::inRange (0, SampleSettings), gen::inRange (-1, SampleSettings + 1), gen::inRange (-1, SampleSettings + 1),
                gen::weightedElement<bool> ({ { 3, true }, { 1, false } }), gen::weightedElement<bool> ({ { 3, true }, { 1, false } }),
                gen::weightedElement<bool> ({ { 3, true }, { 1, false } }));
        }
    };
} // namespace rc

namespace SessionWorld
{
    std::ostream& operator<< (std::ostream& os, const Start& start)
    {
        os << "Start{units " << start.unitValues[0][0] << start.unitValues[0][1] << "/" << start.unitValues[1][0] << start.unitValues[1][1]
           << ", disk " << start.diskMemory[0] << " " << start.diskMemory[1] << ", connected " << start.connected[0] << start.connected[1]
           << start.connected[2] << "}";
        return os;
    }
} // namespace SessionWorld

namespace
{
    constexpr int U0 = 0, U1 = 1;

    // Every event of the session's interface, each thread's own order kept by the world: a
    // restore and its application apart, with the receive thread's and the audio thread's
    // events between; replacements in steps; grants late, duplicate and unsolicited.
    rc::Gen<Event> anyEvent()
    {
        using K = EventKind;
        auto kind = rc::gen::weightedElement<K> ({ { 6, K::Restore },        { 2, K::RestoreApplied }, { 2, K::PresetLoad },   { 1, K::PresetStep },
                                                   { 2, K::PresetResume },   { 2, K::Pick },           { 4, K::HostChange },   { 8, K::Grant },
                                                   { 1, K::Refuse },         { 1, K::RequestExpires }, { 2, K::ConnectionDown }, { 3, K::ConnectionUp },
                                                   { 1, K::AddressChange },  { 1, K::UnitDropsOut },   { 1, K::UnitComesBack }, { 1, K::OtherClaims },
                                                   { 2, K::OtherReleases },  { 4, K::Knob },           { 1, K::UnitRemoved },   { 1, K::UnitListedAgain },
                                                   { 4, K::Answer },         { 3, K::Tick },           { 1, K::LateReport } });
        // The controls the sample settings differ in come up half of the time.
        auto control = rc::gen::weightedOneOf<int> ({ { 1, rc::gen::inRange (0, 12) }, { 1, rc::gen::inRange (0, UnitSnapshot::NumValues) } });

        return rc::gen::apply (
            [] (K k, int instance, int hub, int restoreUnit, int grantWhich, int unit, bool flag, bool flag2, int control, int value, int values) {
                Event e;
                e.kind = k;
                e.instance = instance;
                e.hub = hub;
                e.unit = k == K::Restore ? restoreUnit : k == K::Grant ? grantWhich : unit;
                e.flag = flag;
                e.flag2 = flag2;
                e.control = control;
                e.value = value;
                e.values = values;
                return e;
            },
            kind, rc::gen::inRange (0, Instances), rc::gen::weightedElement<int> ({ { 3, 0 }, { 1, 1 } }),
            rc::gen::weightedElement<int> ({ { 3, U0 }, { 3, U1 }, { 1, NoUnit }, { 2, WantedUnit } }),
            rc::gen::weightedElement<int> ({ { 6, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 } }), rc::gen::inRange (0, 2),
            rc::gen::weightedElement<bool> ({ { 2, true }, { 1, false } }), rc::gen::weightedElement<bool> ({ { 1, true }, { 2, false } }), control,
            rc::gen::inRange (0, 4), rc::gen::inRange (0, SampleSettings));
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
            params.maxSize = 100;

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
        const auto share = [&tally] (int n) { return std::to_string (tally.histories > 0 ? 100 * n / tally.histories : 0) + " %"; };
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

    int historiesPerRun (int otherwise)
    {
        const auto* given = std::getenv ("GROVIK_SESSION_HISTORIES");
        return given != nullptr ? std::atoi (given) : otherwise;
    }
} // namespace

TEST (UnitSessionProperties, EveryPromiseHoldsOverTheHistoriesOfANewSeed)
{
    EXPECT_TRUE (historiesKeepEveryPromise (newSeed(), historiesPerRun (20000)));
}

TEST (UnitSessionProperties, EveryPromiseHoldsOverTheSeedsThatOnceFailed)
{
    // Seeds whose histories once broke a promise, each with enough histories to reach its failure.
    const std::uint64_t seeds[] = { 2, 6 };
    for (const auto seed : seeds)
        EXPECT_TRUE (historiesKeepEveryPromise (seed, 20000)) << "seed " << seed;
}
