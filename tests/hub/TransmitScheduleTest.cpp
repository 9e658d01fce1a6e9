/*
 * Drives TransmitSchedule with made-up times instead of a running clock, so its limits can be
 * checked to a microsecond or a single clock tick. A test calls begin first, then reports what was
 * sent or queued and asks what is due next. Those reports move the deadlines: batchSent restarts
 * the 5 ms wait, pingQueued the 1 s interval and registrationQueued the 5 s one.
 */
#include "hub/TransmitSchedule.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Clock = TransmitSchedule::Clock;

namespace
{
    const Clock::time_point t0 = Clock::time_point {} + 1h;
} // namespace

TEST (TransmitSchedule, BatchesTenAtOnceOtherwiseWhatWaitedMoreThanFiveMilliseconds)
{
    struct Case
    {
        size_t ready;
        Clock::duration sinceLastBatch;
        size_t expected;
    };

    const Case cases[] = {
        { 0, 1s, 0 },
        { 9, 0ms, 0 },
        { 9, 5ms, 0 }, // not more than 5 ms yet
        { 9, 5ms + 1us, 9 },
        { 1, 6ms, 1 },
        { 10, 0ms, 10 },
        { 25, 0ms, 10 },
        { 25, 1s, 10 },
    };

    for (const auto& c : cases)
    {
        TransmitSchedule schedule;
        // No batch is sent here, so the wait counts from begin: 9 packets stay at 5 ms and leave
        // at 5 ms + 1 us.
        schedule.begin (t0);
        EXPECT_EQ (schedule.packetsToSend (t0 + c.sinceLastBatch, c.ready), c.expected)
            << c.ready << " ready, " << std::chrono::duration_cast<std::chrono::microseconds> (c.sinceLastBatch).count() << " us";
    }
}

TEST (TransmitSchedule, TwentyFivePacketsLeaveAsTenTenAndFiveAfterTheDelay)
{
    TransmitSchedule schedule;
    schedule.begin (t0 - 1s);
    schedule.connectionOpened (t0 - 1s);
    // Restarts the ping interval at t0, so that its deadline, a second away, cannot come before
    // that of the waiting packets.
    schedule.pingQueued (t0);
    schedule.registrationQueued (t0);

    size_t queued = 25;
    std::vector<size_t> batches;
    auto now = t0;

    while (queued > 0)
    {
        if (const auto count = schedule.packetsToSend (now, queued); count > 0)
        {
            batches.push_back (count);
            queued -= count;
            schedule.batchSent (now);
        }
        else
        {
            const auto next = schedule.nextDeadline (queued, true);
            ASSERT_GT (next, now);
            ASSERT_LE (next - now, 5ms + 1us);
            now = next;
        }
    }

    EXPECT_EQ (batches, (std::vector<size_t> { 10, 10, 5 }));
    EXPECT_GT (now - t0, 5ms);
    EXPECT_LT (now - t0, 5ms + 10us);
}

TEST (TransmitSchedule, PingAndRegistrationFallDueByTheirIntervals)
{
    TransmitSchedule schedule;
    schedule.begin (t0);
    schedule.connectionOpened (t0);

    // Right after connecting both go out at once.
    EXPECT_TRUE (schedule.isRegistrationDue (t0));
    EXPECT_TRUE (schedule.isPingDue (t0));
    schedule.registrationQueued (t0);
    schedule.pingQueued (t0);

    EXPECT_FALSE (schedule.isPingDue (t0 + 1s));
    EXPECT_TRUE (schedule.isPingDue (t0 + 1s + 1us));
    EXPECT_FALSE (schedule.isRegistrationDue (t0 + 5s));
    EXPECT_TRUE (schedule.isRegistrationDue (t0 + 5s + 1us));

    // Idle: the thread sleeps until the next ping, or the registration when it is earlier.
    EXPECT_EQ (schedule.nextDeadline (0, true) - t0, Clock::duration (1s) + Clock::duration (1));
    // The next ping moves to 5.5 s, so the registration at 5 s comes first, unless true as second
    // argument leaves it out.
    schedule.pingQueued (t0 + 4500ms);
    EXPECT_EQ (schedule.nextDeadline (0, false) - t0, Clock::duration (5s) + Clock::duration (1));
    EXPECT_EQ (schedule.nextDeadline (0, true) - t0, Clock::duration (5500ms) + Clock::duration (1));
}
