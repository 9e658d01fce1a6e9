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
        auto kind = rc::gen::weightedElement<K> ({ { 8, K::Restore },        { 2, K::RestoreApplied }, { 2, K::PresetLoad },   { 1, K::PresetStep },
                                                   { 2, K::PresetResume },   { 2, K::Pick },           { 4, K::HostChange },   { 12, K::Grant },
                                                   { 1, K::Refuse },         { 1, K::RequestExpires }, { 1, K::ConnectionDown }, { 4, K::ConnectionUp },
                                                   { 3, K::AddressChange },  { 1, K::UnitDropsOut },   { 2, K::UnitComesBack }, { 1, K::OtherClaims },
                                                   { 2, K::OtherReleases },  { 4, K::Knob },           { 1, K::UnitRemoved },   { 2, K::UnitListedAgain },
                                                   { 4, K::Answer },         { 3, K::Tick },           { 1, K::LateReport } });
        // The controls the sample settings differ in come up half of the time.
        auto control = rc::gen::weightedOneOf<int> ({ { 1, rc::gen::inRange (0, 12) }, { 1, rc::gen::inRange (0, UnitSnapshot::NumValues) } });

        // A restore names the instance's own unit most often, so that instances do not all
        // wait for the same one; OwnUnit stands for it.
        constexpr int OwnUnit = -1;
        auto restoreUnit = rc::gen::weightedElement<int> ({ { 4, OwnUnit }, { 2, 0 }, { 2, 1 }, { 2, 2 }, { 1, NoUnit }, { 2, WantedUnit } });
        auto unit = rc::gen::weightedElement<int> ({ { 3, OwnUnit }, { 1, 0 }, { 1, 1 }, { 1, 2 } });

        return rc::gen::apply (
            [] (K k, int instance, int hub, int restoreUnit, int grantWhich, int unit, bool flag, bool flag2, int control, int value, int values) {
                Event e;
                e.kind = k;
                e.instance = instance;
                e.hub = hub;
                const int own = instance % NumUnits;
                e.unit = k == K::Restore ? (restoreUnit == OwnUnit ? own : restoreUnit) : k == K::Grant ? grantWhich : (unit == OwnUnit ? own : unit);
                e.flag = flag;
                e.flag2 = flag2;
                e.control = control;
                e.value = value;
                e.values = values;
                return e;
            },
            kind, rc::gen::weightedElement<int> ({ { 4, 0 }, { 2, 1 }, { 2, 2 } }), rc::gen::weightedElement<int> ({ { 3, 0 }, { 1, 1 } }), restoreUnit,
            rc::gen::weightedElement<int> ({ { 6, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 } }), unit, rc::gen::weightedElement<bool> ({ { 2, true }, { 1, false } }),
            rc::gen::weightedElement<bool> ({ { 1, true }, { 2, false } }), control, rc::gen::inRange (0, 4), rc::gen::inRange (0, SampleSettings));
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
            params.maxSize = 200;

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

TEST (Scratch, Question)
{
    Start start;
    start.unitValues = { { { 3, 0 }, { 0, 0 } } };
    start.diskMemory = { 3, -1 };
    start.connected = { true, true, true };
    World w (start);
    Event r; r.kind = EventKind::Restore; r.instance = 0; r.unit = 0; r.flag = true; r.values = 0;
    w.apply (r);
    Event g; g.kind = EventKind::Grant; g.instance = 0; g.unit = 0;
    w.apply (g);
    EXPECT_TRUE (w.questionShown (0));
    r.unit = 2; r.values = 1;
    w.apply (r);
    for (auto& v : w.getViolations()) ADD_FAILURE() << v;
}

TEST (Scratch, Rates)
{
    int n = 0, asked = 0, ra = 0, de = 0, da = 0;
    std::map<std::string, int> kinds;
    for (int k = 0; k < 300; ++k)
    {
        const auto start = rc::gen::arbitrary<Start>()(rc::Random (k), 50).value();
        const auto events = rc::gen::container<std::vector<Event>> (anyEvent())(rc::Random (k + 1000), 50).value();
        World w (start);
        for (auto& e : events)
            w.apply (e);
        ++n;
        asked += w.reached().questionShown;
        ra += w.reached().restoresAsking; de += w.reached().decisions; da += w.reached().decisionsAsking;
        if (k < 4)
        {
            std::cout << start << std::endl;
            for (auto& e : events)
                std::cout << "   " << e << std::endl;
        }
    }
    std::cout << "asked " << asked << " of " << n << " restoresAsking " << ra << " decisions " << de << " asking " << da << std::endl;
}
