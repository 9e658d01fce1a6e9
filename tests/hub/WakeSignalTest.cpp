/*
 * Checks that a notification wakes a wait whether it comes before or during it, and that a wait
 * without one lasts its full timeout.
 */
#include "hub/WakeSignal.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST (WakeSignal, KeepsASignalGivenBeforeTheWaitAndTimesOutWithoutOne)
{
    WakeSignal signal;
    signal.notify();
    signal.notify();
    EXPECT_TRUE (signal.waitFor (10s)); // returns at once
    // The two notifications merged into one, which the wait above used up.
    EXPECT_FALSE (signal.waitFor (5ms));

    const auto start = WakeSignal::Clock::now();
    EXPECT_FALSE (signal.waitFor (20ms));
    EXPECT_GE (WakeSignal::Clock::now() - start, 20ms);
}

TEST (WakeSignal, WakesASleepingThreadEveryTime)
{
    WakeSignal signal;
    WakeSignal answer;
    constexpr int rounds = 200;
    int woken = 0;

    std::thread sleeper ([&] {
        for (int i = 0; i < rounds; ++i)
        {
            if (signal.waitFor (10s))
                ++woken;
            // The answer holds back the next notify until this one is consumed, so none merge.
            answer.notify();
        }
    });

    for (int i = 0; i < rounds; ++i)
    {
        signal.notify();
        ASSERT_TRUE (answer.waitFor (10s));
    }

    sleeper.join();
    EXPECT_EQ (woken, rounds);
}
