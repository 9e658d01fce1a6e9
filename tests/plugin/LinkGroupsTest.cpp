#include "plugin/LinkGroups.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <map>
#include <variant>

namespace
{
    using Delivery = LinkGroups::Delivery;
    using Deliveries = LinkGroups::Deliveries;
} // namespace

TEST (LinkGroups, AChangeReachesEveryOtherMemberOfItsGroupOnly)
{
    LinkGroups groups;
    groups.setGroup (1, 1);
    groups.setGroup (2, 1);
    groups.setGroup (3, 1);
    groups.setGroup (4, 2);
    groups.setGroup (5, LinkGroups::Off);

    EXPECT_EQ (groups.changed (2, 21, 128, 0), (Deliveries { { 1, 21, 128 }, { 3, 21, 128 } }));
    EXPECT_EQ (groups.changed (4, 21, 128, 0), Deliveries {});
    EXPECT_EQ (groups.changed (5, 21, 128, 0), Deliveries {});
    EXPECT_EQ (groups.changed (9, 21, 128, 0), Deliveries {}); // never joined
}

TEST (LinkGroups, BadInputGoesNowhereAndTheNextChangeStillDoes)
{
    LinkGroups groups;
    for (const int group : { -1, 5, 255 })
    {
        groups.setGroup (1, group);
        EXPECT_EQ (groups.groupOf (1), LinkGroups::Off);
    }
    groups.setGroup (1, 3);
    groups.setGroup (2, 3);
    for (const int control : { -1, 22, 255 })
        EXPECT_EQ (groups.changed (1, control, 1, 0), Deliveries {});
    EXPECT_EQ (groups.changed (1, 0, 1, 0), (Deliveries { { 2, 0, 1 } }));

    groups.leave (2);
    EXPECT_EQ (groups.changed (1, 0, 2, 0), Deliveries {});
}

TEST (LinkGroups, AStaleValueBouncingBackDuringABurstGoesNoFurther)
{
    LinkGroups groups (250);
    groups.setGroup (1, 1);
    groups.setGroup (2, 1);

    // The leader moves a control through 10 values; the follower's unit then repeats the first
    // three after the follower already holds the last: echoes, each once.
    for (std::uint16_t v = 0; v < 10; ++v)
        EXPECT_EQ (groups.changed (1, 7, v, v), (Deliveries { { 2, 7, v } }));
    for (std::uint16_t v = 0; v < 3; ++v)
        EXPECT_EQ (groups.changed (2, 7, v, 20 + v), Deliveries {});

    // The same value again is no echo any more (each delivery excuses one), nor one after the
    // window, nor one on another control.
    EXPECT_EQ (groups.changed (2, 7, 0, 30), (Deliveries { { 1, 7, 0 } }));
    EXPECT_EQ (groups.changed (2, 7, 5, 9 + 250), (Deliveries { { 1, 7, 5 } }));
    EXPECT_EQ (groups.changed (2, 8, 9, 260), (Deliveries { { 1, 8, 9 } }));
}

TEST (LinkGroups, OnlyTheLatestDeliveriesExcuseAnEcho)
{
    LinkGroups groups (1000);
    groups.setGroup (1, 1);
    groups.setGroup (2, 1);
    const auto count = (std::uint16_t) (LinkGroups::MaxRememberedDeliveries + 1);
    for (std::uint16_t v = 0; v < count; ++v)
        groups.changed (1, 3, v, 0);

    EXPECT_EQ (groups.changed (2, 3, 0, 1), (Deliveries { { 1, 3, 0 } })); // forgotten
    EXPECT_EQ (groups.changed (2, 3, 1, 1), Deliveries {});
}

TEST (LinkGroups, MovingToAnotherGroupForgetsTheOldGroupsValues)
{
    LinkGroups groups (250);
    groups.setGroup (1, 1);
    groups.setGroup (2, 1);
    groups.setGroup (3, 2);
    groups.changed (1, 0, 42, 0);

    groups.setGroup (2, 2);
    EXPECT_EQ (groups.changed (2, 0, 42, 1), (Deliveries { { 3, 0, 42 } }));
    EXPECT_EQ (groups.changed (1, 0, 43, 2), Deliveries {}); // alone in group 1 now
}

//==============================================================================
// Random histories against a model that sees only the events and the deliveries.

namespace
{
    constexpr LinkGroups::Member MemberCount = 5;
    constexpr std::int64_t EchoWindowMs = 100;

    struct SetGroup
    {
        LinkGroups::Member member;
        int group;
    };
    struct Leave
    {
        LinkGroups::Member member;
    };
    struct Change
    {
        LinkGroups::Member member;
        int control;
        std::uint16_t value;
        std::int64_t afterMs; // time passed before it
    };
    using Event = std::variant<SetGroup, Leave, Change>;

    // What the deliveries so far say about each member: its group as last set, and the
    // deliveries it got since, with whether an echo has used each up.
    struct Model
    {
        struct Got
        {
            int control;
            std::uint16_t value;
            std::int64_t atMs;
            bool usedUp = false;
        };
        std::map<LinkGroups::Member, int> group;
        std::map<LinkGroups::Member, std::vector<Got>> got;

        int groupOf (LinkGroups::Member m) const
        {
            const auto found = group.find (m);
            return found == group.end() ? LinkGroups::Off : found->second;
        }
    };
} // namespace

namespace rc
{
    template <>
    struct Arbitrary<Event>
    {
        static Gen<Event> arbitrary()
        {
            const auto member = gen::inRange<LinkGroups::Member> (0, MemberCount);
            return gen::weightedOneOf<Event> ({
                { 2, gen::construct<Event> (gen::construct<SetGroup> (member, gen::inRange (-1, LinkGroups::GroupCount + 2))) },
                { 1, gen::construct<Event> (gen::construct<Leave> (member)) },
                { 10, gen::construct<Event> (gen::construct<Change> (member, gen::inRange (-1, 24), gen::inRange<std::uint16_t> (0, 4),
                                                                     gen::inRange<std::int64_t> (0, 60))) },
            });
        }
    };
} // namespace rc

RC_GTEST_PROP (LinkGroupsProperties, EveryPromiseHoldsOverRandomHistories, ())
{
    // Histories shorter than the deliveries a member remembers, so that the bound never decides.
    const auto events = *rc::gen::resize (60, rc::gen::arbitrary<std::vector<Event>>());

    LinkGroups groups (EchoWindowMs);
    Model model;
    std::int64_t now = 0;
    for (const auto& event : events)
    {
        if (const auto* set = std::get_if<SetGroup> (&event))
        {
            groups.setGroup (set->member, set->group);
            const auto newGroup = LinkGroups::isGroup (set->group) ? set->group : LinkGroups::Off;
            if (model.groupOf (set->member) != newGroup)
                model.got[set->member].clear();
            model.group[set->member] = newGroup;
            RC_ASSERT (groups.groupOf (set->member) == newGroup);
        }
        else if (const auto* leave = std::get_if<Leave> (&event))
        {
            groups.leave (leave->member);
            model.group.erase (leave->member);
            model.got.erase (leave->member);
        }
        else
        {
            const auto& change = std::get<Change> (event);
            now += change.afterMs;
            const auto deliveries = groups.changed (change.member, change.control, change.value, now);

            const int group = model.groupOf (change.member);
            const bool goesAnywhere = group != LinkGroups::Off && change.control >= 0 && change.control < LinkGroups::NumControls;

            // L3: the earliest delivery of the same control and value still within the window
            // and not used up makes this an echo.
            auto& got = model.got[change.member];
            const auto echo = std::find_if (got.begin(), got.end(), [&] (const Model::Got& g) {
                return ! g.usedUp && g.control == change.control && g.value == change.value && now - g.atMs < EchoWindowMs;
            });
            const bool isEcho = goesAnywhere && echo != got.end();
            if (isEcho)
                echo->usedUp = true;

            // L1, L2: the other members of the group, each once, in member order.
            Deliveries expected;
            if (goesAnywhere && ! isEcho)
                for (const auto& [member, g] : model.group)
                    if (member != change.member && g == group)
                        expected.push_back (Delivery { member, change.control, change.value });
            RC_ASSERT (deliveries == expected);

            for (const auto& d : deliveries)
                model.got[d.member].push_back ({ d.control, d.value, now });
        }
    }
}
