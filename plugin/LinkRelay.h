#pragma once

#include "plugin/LinkGroups.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

// Carries the changes of each linked instance of this process to the other members of its
// group. A change is queued where it happens (the audio thread among them: no lock, no
// allocation, no wake-up); a 1 ms timer thread, running only while some instance is linked,
// posts one drain to the message thread when something is queued; there LinkGroups decides who
// gets it and each follower applies it, marked by a ScopedQuiet so that it is not passed on again.
class LinkRelay : private juce::HighResolutionTimer
{
public:
    class Member
    {
    public:
        // Message thread: apply a change of the group to this instance.
        using Apply = std::function<void (int control, std::uint16_t value)>;

        explicit Member (Apply apply); // message thread
        ~Member();

        // Message thread. Off, or a group from 1 to LinkGroups::GroupCount.
        void setGroup (int group);
        int group() const noexcept { return currentGroup.load (std::memory_order_relaxed); }

        // Any thread, the audio thread included: the instance's control changed. Skipped when
        // not linked or inside a ScopedQuiet of this thread.
        void changed (int control, std::uint16_t value) noexcept;

    private:
        friend class LinkRelay;
        static constexpr std::size_t Capacity = 4096; // a burst of a thousand changes, and more
        struct Cell
        {
            std::atomic<std::size_t> sequence;
            std::uint32_t change; // control << 16 | value
        };

        bool push (std::uint32_t change) noexcept;
        bool pop (std::uint32_t& change) noexcept; // message thread only

        const LinkGroups::Member id;
        const Apply apply;
        std::atomic<int> currentGroup { LinkGroups::Off };
        std::array<Cell, Capacity> cells;
        std::atomic<std::size_t> pushPosition { 0 };
        std::size_t popPosition = 0;
        // A change the full queue refused: its control's latest value is passed on instead.
        std::atomic<std::uint32_t> refusedControls { 0 };
        std::array<std::atomic<std::uint16_t>, LinkGroups::NumControls> latest {};
    };

    // While one lives, changes made by this thread are not passed on: a follower applying the
    // group's change, a restore, "Keep unit".
    class ScopedQuiet
    {
    public:
        ScopedQuiet() noexcept { ++depth; }
        ~ScopedQuiet() { --depth; }
        ScopedQuiet (const ScopedQuiet&) = delete;
        ScopedQuiet& operator= (const ScopedQuiet&) = delete;

        static bool active() noexcept { return depth > 0; }

    private:
        static thread_local int depth;
    };

    static LinkRelay& process();

    // Message thread: every change queued so far is delivered now (also what the timer does).
    void drain();

    static constexpr int PollIntervalMs = 1;

private:
    LinkRelay() = default;
    ~LinkRelay() override;

    void add (Member& member);
    void remove (Member& member);
    void groupChanged (Member& member, int group);
    void hiResTimerCallback() override;
    void deliver (Member& from, int control, std::uint16_t value, std::int64_t nowMs);

    std::mutex membersLock; // message thread, and members made or destroyed on a host's thread
    std::map<LinkGroups::Member, Member*> members;
    LinkGroups groups;
    int linkedCount = 0;
    std::atomic<bool> somethingQueued { false };
    std::atomic<bool> drainPosted { false };
};
