// The unit session's promises, over random event sequences and over the named sequences that
// once broke them.

#include "UnitSessionWorld.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <cstdlib>
#include <iostream>
#include <string>

using namespace SessionWorld;

namespace
{
    // A fixed seed (this one, or the suite's) and many histories unless a developer asks for others
    // through RC_PARAMS ("seed=...", "max_success=...", "max_size=..."), so that a run is the same
    // run everywhere.
    rc::detail::TestParams historiesToRun()
    {
        auto params = rc::detail::configuration().testParams;
        const auto* given = std::getenv ("RC_PARAMS");
        const std::string asked = given != nullptr ? given : "";
        if (asked.find ("seed=") == std::string::npos)
            params.seed = 20261216;
        if (asked.find ("max_success") == std::string::npos)
            params.maxSuccess = 20000;
        if (asked.find ("max_size") == std::string::npos)
            params.maxSize = 100;
        return params;
    }

    constexpr int U0 = 0, U1 = 1, NoUnit = 2;
    constexpr int A = 0, B = 1;

    Event ev (EventKind kind, int instance = 0, int unit = 0)
    {
        Event e;
        e.kind = kind;
        e.instance = instance;
        e.unit = unit;
        return e;
    }

    Event restore (int instance, int unit, bool ask, int values)
    {
        auto e = ev (EventKind::Restore, instance, unit);
        e.flag = ask;
        e.valuesIndex = values;
        return e;
    }

    Event answer (int instance, bool sendProject, bool everyInstance = false)
    {
        auto e = ev (EventKind::Answer, instance);
        e.flag = sendProject;
        e.flag2 = everyInstance;
        return e;
    }

    Event knob (int unit, int control, int value)
    {
        auto e = ev (EventKind::KnobOnUnit, 0, unit);
        e.control = control;
        e.value = value;
        return e;
    }

    Event withValues (EventKind kind, int instance, int values)
    {
        auto e = ev (kind, instance);
        e.valuesIndex = values;
        return e;
    }

    // B takes U0, sets values 0 on it and hands them to the memory, then leaves: the unit's
    // memory now differs from the projects restored below.
    std::vector<Event> unitRemembersValues0()
    {
        return { ev (EventKind::ConnectionBack, B), withValues (EventKind::PresetLoad, B, 0), ev (EventKind::Pick, B, U0),
                 ev (EventKind::HubAnswers, B), ev (EventKind::Tick, B), ev (EventKind::ConnectionDrop, B),
                 ev (EventKind::ConnectionBack, A) };
    }

    // A restores a project (values 1) on U0 with "Ask first": the question stands.
    std::vector<Event> questionStandsOnA()
    {
        auto events = unitRemembersValues0();
        for (const auto& e : { restore (A, U0, true, 1), ev (EventKind::HubAnswers, A) })
            events.push_back (e);
        return events;
    }

    std::vector<Event> operator+ (std::vector<Event> a, const std::vector<Event>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    World run (const std::vector<Event>& events)
    {
        World world;
        for (const auto& e : events)
            world.apply (e);
        return world;
    }

    rc::Gen<Event> anyEvent()
    {
        using K = EventKind;
        auto kind = rc::gen::weightedElement<K> ({ { 3, K::Restore },
                                                   { 1, K::StateLoad },
                                                   { 1, K::PresetLoad },
                                                   { 2, K::Pick },
                                                   { 2, K::HostChange },
                                                   { 5, K::HubAnswers },
                                                   { 1, K::HubRefuses },
                                                   { 1, K::RequestExpires },
                                                   { 2, K::ConnectionDrop },
                                                   { 4, K::ConnectionBack },
                                                   { 1, K::AddressChange },
                                                   { 1, K::UnitDropsOut },
                                                   { 2, K::UnitComesBack },
                                                   { 1, K::OtherClaims },
                                                   { 2, K::OtherReleases },
                                                   { 2, K::KnobOnUnit },
                                                   { 3, K::Answer },
                                                   { 3, K::Tick },
                                                   { 1, K::UnitRemoved },
                                                   { 1, K::UnitListedAgain },
                                                   { 4, K::RestoreGranted },
                                                   { 2, K::PickGranted } });

        return rc::gen::apply (
            [] (K k, int instance, int unit, bool flag, bool flag2, int control, int value, int values) {
                Event e;
                e.kind = k;
                e.instance = instance;
                e.unit = k == K::Restore || k == K::RestoreGranted ? unit : unit % 2;
                e.flag = flag;
                e.flag2 = flag2;
                e.control = control;
                e.value = value;
                e.valuesIndex = values;
                return e;
            },
            kind, rc::gen::inRange (0, Instances), rc::gen::inRange (0, 3), rc::gen::arbitrary<bool>(), rc::gen::arbitrary<bool>(),
            rc::gen::inRange (0, 3), rc::gen::inRange (0, 5), rc::gen::inRange (0, 4));
    }
} // namespace

TEST (UnitSessionProperties, EveryPromiseHoldsAfterEveryEventOfRandomSequences)
{
    rc::detail::TestMetadata metadata;
    metadata.id = metadata.description = "the promises hold over random histories of two instances and two units";
    const auto property = rc::detail::toProperty ([] {
        const auto remembered = *rc::gen::inRange (0, 4);
        const auto connectedAtStart = *rc::gen::arbitrary<bool>();
        const auto events = *rc::gen::container<std::vector<Event>> (anyEvent());
        World world;
        for (int u = 0; u < 2; ++u)
            if ((remembered & (1 << u)) != 0)
                world.rememberAtStart (u);
        if (connectedAtStart)
            for (int i = 0; i < Instances; ++i)
                world.apply (ev (EventKind::ConnectionBack, i));
        bool asked = false, askedAgain = false;
        for (const auto& e : events)
        {
            const bool before = world.questionShown (0) || world.questionShown (1);
            world.apply (e);
            const bool now = world.questionShown (0) || world.questionShown (1);
            askedAgain = askedAgain || (asked && ! before && now);
            asked = asked || now;
            if (! world.getViolations().empty())
                RC_FAIL (world.getViolations().front());
        }
        RC_CLASSIFY (asked, "a question was asked");
        RC_CLASSIFY (askedAgain, "a question was asked again");
    });
    const auto result = rc::detail::checkProperty (property, metadata, historiesToRun());
    rc::detail::printResultMessage (result, std::cerr);
    std::cerr << std::endl;
    EXPECT_TRUE (result.is<rc::detail::SuccessResult>());
}

// One named sequence for each way the promises were once broken beside the tested paths.
struct NamedSequence
{
    const char* name;
    std::vector<Event> events;
    std::function<void (World&)> expect;
};

class UnitSessionFaults : public ::testing::TestWithParam<NamedSequence>
{
};

TEST_P (UnitSessionFaults, KeepsThePromises)
{
    auto world = run (GetParam().events);
    for (const auto& violation : world.getViolations())
        ADD_FAILURE() << violation;
    GetParam().expect (world);
}

INSTANTIATE_TEST_SUITE_P (
    Named, UnitSessionFaults,
    ::testing::Values (
        NamedSequence { "TheHubConnectionDropsAndComesBackWhileTheQuestionStands",
                        questionStandsOnA() + std::vector { ev (EventKind::ConnectionDrop, A), ev (EventKind::ConnectionBack, A), ev (EventKind::HubAnswers, A) },
                        [] (World& w) {
                            EXPECT_TRUE (w.questionShown (A));
                            EXPECT_EQ (w.unitValues (U0), sampleValues (0));
                        } },
        NamedSequence { "TheUnitDropsOutAndComesBackWhileTheQuestionStands",
                        questionStandsOnA() + std::vector { ev (EventKind::UnitDropsOut, 0, U0), ev (EventKind::UnitComesBack, 0, U0), ev (EventKind::HubAnswers, A) },
                        [] (World& w) {
                            EXPECT_TRUE (w.questionShown (A));
                            EXPECT_EQ (w.unitValues (U0), sampleValues (0));
                        } },
        NamedSequence { "AnotherClientClaimsTheUnitDuringAnOutage",
                        unitRemembersValues0() + std::vector { withValues (EventKind::PresetLoad, A, 2), ev (EventKind::Pick, A, U0), ev (EventKind::HubAnswers, A),
                                                               ev (EventKind::Tick, A), ev (EventKind::ConnectionDrop, A), ev (EventKind::OtherClaims, 0, U0),
                                                               withValues (EventKind::PresetLoad, A, 3), ev (EventKind::Tick, A), ev (EventKind::ConnectionBack, A),
                                                               ev (EventKind::Tick, A) },
                        [] (World& w) {
                            ASSERT_TRUE (w.memoryOf (U0).has_value());
                            EXPECT_EQ (w.memoryOf (U0)->values, sampleValues (2)); // never the project held back
                        } },
        NamedSequence { "APickEndsTheQuestion",
                        questionStandsOnA() + std::vector { ev (EventKind::Pick, A, U1), ev (EventKind::HubAnswers, A), answer (A, false) },
                        [] (World& w) {
                            EXPECT_FALSE (w.questionShown (A));
                            EXPECT_EQ (w.unitValues (U1), sampleValues (1)); // the pick sends the project
                            EXPECT_EQ (w.unitValues (U0), sampleValues (0)); // the first unit is left alone
                        } },
        NamedSequence { "KeepUnitKeepsWhatTheUnitReportedWhileTheQuestionStood",
                        questionStandsOnA() + std::vector { knob (U0, 1, 4), answer (A, false) },
                        [] (World& w) {
                            auto expected = sampleValues (0);
                            expected[1] = 4;
                            EXPECT_EQ (w.project (A), expected);
                            EXPECT_EQ (w.unitValues (U0), expected);
                        } },
        NamedSequence { "AStateLoadOnTheUnitHeldKeepsTheUnitsValues",
                        unitRemembersValues0() + std::vector { ev (EventKind::Pick, A, U0), ev (EventKind::HubAnswers, A), knob (U0, 2, 4),
                                                               withValues (EventKind::StateLoad, A, 3) },
                        [] (World& w) {
                            EXPECT_GE (w.earlierSettingsKept (U0), 1);
                            EXPECT_EQ (w.unitValues (U0), sampleValues (3));
                        } },
        NamedSequence { "AnAddressChangeKeepsTheProjectsUnit",
                        std::vector { ev (EventKind::ConnectionBack, A), restore (A, U1, false, 2), ev (EventKind::HubAnswers, A),
                                      ev (EventKind::AddressChange, A), ev (EventKind::ConnectionBack, A), ev (EventKind::HubAnswers, A) },
                        [] (World& w) {
                            EXPECT_EQ (w.session (A).unitWanted(), "GRVK000002");
                            EXPECT_EQ (w.session (A).unitHeld(), "GRVK000002");
                        } },
        NamedSequence { "AClaimedMarkGoesWhenTheHubReportsTheUnitAvailable",
                        std::vector { ev (EventKind::ConnectionBack, A), ev (EventKind::OtherClaims, 0, U0), ev (EventKind::OtherReleases, 0, U0) },
                        [] (World& w) { EXPECT_EQ (w.session (A).hubList().at ("GRVK000001"), UnitSession::HubState::Available); } },
        NamedSequence { "AnAnswerForEveryInstanceWaitingIsCarriedOutAtTheOthersGrant",
                        unitRemembersValues0() + std::vector { ev (EventKind::ConnectionBack, B), restore (B, U0, true, 2), restore (A, U0, true, 1),
                                                               ev (EventKind::HubAnswers, A), answer (A, true, true), ev (EventKind::HubAnswers, B) },
                        [] (World& w) {
                            // B's grant takes the unit from A and sends B's project at once.
                            EXPECT_FALSE (w.questionShown (B));
                            EXPECT_EQ (w.unitValues (U0), sampleValues (2));
                            EXPECT_GE (w.earlierSettingsKept (U0), 2);
                        } }),
    [] (const ::testing::TestParamInfo<NamedSequence>& info) { return std::string (info.param.name); });
