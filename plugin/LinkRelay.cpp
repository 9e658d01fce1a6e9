/*
 * Moves control changes from whichever thread makes them to the message thread and out to the
 * linked instances. `Member::changed` pushes into that member's own lock-free queue and raises
 * `somethingQueued`; the timer sees the flag and posts `drain`, which empties each queue and hands
 * every change to `deliver`. `membersLock` covers the member map, the groups and `linkedCount`,
 * but not the queues, which rely on their atomics. It is not recursive and is held while the
 * followers' `apply` functions run, so these must not change a group or create or destroy a
 * member.
 */
#include "plugin/LinkRelay.h"

#include <chrono>

thread_local int LinkRelay::ScopedQuiet::depth = 0;

namespace
{
    std::int64_t nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    LinkGroups::Member nextMemberId()
    {
        static std::atomic<LinkGroups::Member> next { 1 };
        return next++;
    }
} // namespace

//==============================================================================
LinkRelay::Member::Member (Apply applyChange)
    : id (nextMemberId())
    , apply (std::move (applyChange))
{
    // Sequence i marks cell i as free for position i. A push at position 0 raises cell 0 to 1, and
    // the pop sets it to 4096, the position that uses the cell next.
    for (std::size_t i = 0; i < Capacity; ++i)
        cells[i].sequence.store (i, std::memory_order_relaxed);
    LinkRelay::process().add (*this);
}

LinkRelay::Member::~Member()
{
    // Waits for a running drain to release the lock, so that `apply` is not called on a member
    // being destroyed.
    LinkRelay::process().remove (*this);
}

void LinkRelay::Member::setGroup (int group)
{
    LinkRelay::process().groupChanged (*this, LinkGroups::isGroup (group) ? group : LinkGroups::Off);
}

void LinkRelay::Member::changed (int control, std::uint16_t value) noexcept
{
    if (group() == LinkGroups::Off || ScopedQuiet::active() || control < 0 || control >= LinkGroups::NumControls)
        return;

    // Stored before the refused bit is set with release order, so the drain that reads the bit
    // also sees this value or a newer one.
    latest[(std::size_t) control].store (value, std::memory_order_relaxed);
    if (! push ((std::uint32_t) control << 16 | value))
        refusedControls.fetch_or (1u << control, std::memory_order_release);
    LinkRelay::process().somethingQueued.store (true, std::memory_order_release);
}

bool LinkRelay::Member::push (std::uint32_t change) noexcept
{
    // A bounded multi-producer queue with a sequence number per cell: the host's audio thread,
    // the link's receive thread and the message thread may all change parameters at once.
    auto position = pushPosition.load (std::memory_order_relaxed);
    for (;;)
    {
        auto& cell = cells[position % Capacity];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);
        // Zero means the cell is free for this position, negative that it still holds a change
        // from the lap before, positive that another thread has taken the position.
        const auto difference = (std::intptr_t) sequence - (std::intptr_t) position;
        if (difference == 0)
        {
            if (pushPosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                cell.change = change;
                cell.sequence.store (position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
            return false; // full
        else
            position = pushPosition.load (std::memory_order_relaxed);
    }
}

bool LinkRelay::Member::pop (std::uint32_t& change) noexcept
{
    auto& cell = cells[popPosition % Capacity];
    if (cell.sequence.load (std::memory_order_acquire) != popPosition + 1)
        return false;
    change = cell.change;
    cell.sequence.store (popPosition + Capacity, std::memory_order_release);
    ++popPosition;
    return true;
}

//==============================================================================
LinkRelay& LinkRelay::process()
{
    static LinkRelay relay;
    return relay;
}

LinkRelay::~LinkRelay()
{
    stopTimer();
}

void LinkRelay::add (Member& member)
{
    const std::lock_guard lock (membersLock);
    members[member.id] = &member;
}

void LinkRelay::remove (Member& member)
{
    // `groupChanged` takes and releases the lock itself, so it must run before the lock is taken
    // here.
    groupChanged (member, LinkGroups::Off);
    const std::lock_guard lock (membersLock);
    members.erase (member.id);
    groups.leave (member.id);
}

void LinkRelay::groupChanged (Member& member, int group)
{
    const std::lock_guard lock (membersLock);
    const int before = member.currentGroup.exchange (group);
    groups.setGroup (member.id, group);
    // Off to 2 adds 1, 2 to 3 adds 0 and 3 to Off subtracts 1.
    linkedCount += (group != LinkGroups::Off) - (before != LinkGroups::Off);

    // The timer thread runs only while some instance is linked.
    if (linkedCount > 0 && ! isTimerRunning())
        startTimer (PollIntervalMs);
    else if (linkedCount == 0 && isTimerRunning())
        stopTimer();
}

void LinkRelay::hiResTimerCallback()
{
    // The exchange keeps later ticks from posting again until a drain has begun.
    if (somethingQueued.load (std::memory_order_acquire) && ! drainPosted.exchange (true))
        juce::MessageManager::callAsync ([] { LinkRelay::process().drain(); });
}

void LinkRelay::drain()
{
    drainPosted = false;
    somethingQueued = false; // a change queued from now on asks for the next drain

    const std::lock_guard lock (membersLock);
    const auto now = nowMs();
    for (auto& [id, member] : members)
    {
        std::uint32_t change = 0;
        while (member->pop (change))
            deliver (*member, (int) (change >> 16), (std::uint16_t) (change & 0xffff), now);

        // Handled once the queue is empty. Values between the refused change and the latest may be
        // skipped; the control still ends on its latest value.
        const auto refused = member->refusedControls.exchange (0, std::memory_order_acquire);
        for (int control = 0; control < LinkGroups::NumControls; ++control)
            if ((refused & (1u << control)) != 0)
                deliver (*member, control, member->latest[(std::size_t) control].load (std::memory_order_relaxed), now);
    }
}

void LinkRelay::deliver (Member& from, int control, std::uint16_t value, std::int64_t now)
{
    for (const auto& delivery : groups.changed (from.id, control, value, now))
    {
        const auto target = members.find (delivery.member);
        if (target == members.end())
            continue;
        const ScopedQuiet quiet; // the follower's own change is the group's, not its own
        target->second->apply (delivery.control, delivery.value);
    }
}
