#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

// Which instances of a process move together, and who gets each change. No threads and no
// framework: the caller feeds the events on one thread (the processor: the message thread) and
// applies the deliveries in order, marked so that applying one is not fed back as a change.
//
// Promises, checked over random event histories (tests/plugin/LinkGroupsTest.cpp):
// L1 A change is delivered only to the other members of its member's group at that moment,
//    each once, with its control and value; a member that is Off, unknown or gone neither leads
//    nor follows, and a control outside the table goes nowhere.
// L2 Every change of a linked member is delivered to every other member of its group, unless it
//    is an echo.
// L3 An echo is a change equal (control and value) to one delivered to that member less than the
//    echo window before, among its last MaxRememberedDeliveries; each delivery excuses at most
//    one echo. So a unit repeating stale values during a burst sends nothing back round the
//    group, and no change circulates.
class LinkGroups
{
public:
    using Member = std::uint32_t;
    static constexpr int Off = 0;
    static constexpr int GroupCount = 4; // groups 1 to 4
    static constexpr int NumControls = 22;
    static constexpr std::int64_t DefaultEchoWindowMs = 250;
    static constexpr std::size_t MaxRememberedDeliveries = 64;

    struct Delivery
    {
        Member member;
        int control;
        std::uint16_t value;

        bool operator== (const Delivery&) const = default;
    };
    using Deliveries = std::vector<Delivery>;

    explicit LinkGroups (std::int64_t echoWindowMs = DefaultEchoWindowMs);

    // Joins, moves or (with Off) parks a member; a group out of range counts as Off.
    void setGroup (Member member, int group);
    void leave (Member member);
    int groupOf (Member member) const;

    // A member's control changed (the host, the window or its unit): who else gets it, in
    // member order.
    Deliveries changed (Member from, int control, std::uint16_t value, std::int64_t nowMs);

    static bool isGroup (int group) { return group > Off && group <= GroupCount; }

private:
    struct Delivered
    {
        int control;
        std::uint16_t value;
        std::int64_t atMs;
    };
    struct MemberState
    {
        int group = Off;
        std::deque<Delivered> delivered; // oldest first, within the echo window
    };

    bool takeEcho (MemberState& member, int control, std::uint16_t value, std::int64_t nowMs);

    std::int64_t echoWindowMs;
    std::map<Member, MemberState> members;
};
