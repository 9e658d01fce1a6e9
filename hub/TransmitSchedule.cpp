/*
 * Works out from the times of the last batch, ping and registration what is due at an instant the
 * caller passes in, without reading the clock itself.
 */
#include "hub/TransmitSchedule.h"

#include <algorithm>

namespace
{
    // The rules say "more than" an interval; the first instant that qualifies is one tick later.
    constexpr TransmitSchedule::Clock::duration justAfter { 1 };
} // namespace

void TransmitSchedule::begin (Clock::time_point now) noexcept
{
    lastFlush = now;
}

void TransmitSchedule::connectionOpened (Clock::time_point now) noexcept
{
    // The due tests are strict, so the extra tick matters: a time exactly 5000 ms back would not
    // yet count as due.
    lastRegistration = now - timing.registrationInterval - justAfter;
    lastPing = now - timing.pingInterval - justAfter;
}

size_t TransmitSchedule::packetsToSend (Clock::time_point now, size_t readyPackets) const noexcept
{
    if (readyPackets >= timing.batchSize)
        return timing.batchSize;

    if (readyPackets > 0 && now - lastFlush > timing.batchDelay)
        return readyPackets;

    return 0;
}

TransmitSchedule::Clock::time_point TransmitSchedule::nextDeadline (size_t readyPackets, bool registered) const noexcept
{
    auto deadline = lastPing + timing.pingInterval + justAfter;

    if (! registered)
        deadline = std::min (deadline, lastRegistration + timing.registrationInterval + justAfter);

    // Waking at exactly batchDelay would be one tick early: packetsToSend would still return 0 for
    // a partial batch.
    if (readyPackets > 0)
        deadline = std::min (deadline, lastFlush + timing.batchDelay + justAfter);

    return deadline;
}
