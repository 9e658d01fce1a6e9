/*
 * Checks the packet queue's capacity, order and content, first on one thread and then with several
 * writers. The reader's cycle is the same throughout: ask how many packets are readable, look at
 * them by index from the oldest, then pop that many. Packet contents are computed from their
 * number, so the reader can rebuild what it should find without sharing data with the writers.
 */
#include "hub/PacketQueue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
    std::vector<uint8_t> filled (size_t length, uint8_t value) { return std::vector<uint8_t> (length, value); }

    std::vector<uint8_t> front (const PacketQueue& queue, size_t index)
    {
        const auto packet = queue.packet (index);
        return { packet.begin(), packet.end() };
    }
} // namespace

TEST (PacketQueue, HoldsFiveHundredElevenPacketsAndDropsTheNext)
{
    PacketQueue queue;
    const auto packet = filled (28, 7);

    // One packet fewer than the 512 slots is the limit: the 512th push is refused and leaves the
    // size at 511.
    for (size_t i = 0; i < 511; ++i)
        ASSERT_TRUE (queue.push (packet.data(), packet.size())) << i;

    EXPECT_FALSE (queue.push (packet.data(), packet.size()));
    EXPECT_EQ (queue.size(), 511u);
    EXPECT_EQ (queue.readable (1000), 511u);

    // Popping one packet makes room for exactly one more.
    queue.pop (1);
    EXPECT_TRUE (queue.push (packet.data(), packet.size()));
    EXPECT_FALSE (queue.push (packet.data(), packet.size()));
}

TEST (PacketQueue, KeepsOrderAndLengthsAcrossTheEndOfTheSlots)
{
    PacketQueue queue;

    EXPECT_FALSE (queue.push (nullptr, 0));
    const auto tooLarge = filled (PacketQueue::SlotSize + 1, 1);
    EXPECT_FALSE (queue.push (tooLarge.data(), tooLarge.size()));

    // Three rounds through the 512 slots, with packets of every size class in between.
    size_t written = 0, read = 0;

    // 1536 / 7 gives 219 rounds, or 1533 packets. As 512 is not a multiple of 7, the batches meet
    // the end of the slots at a different offset on each lap.
    for (int round = 0; round < 3 * 512 / 7; ++round)
    {
        for (int i = 0; i < 7; ++i, ++written)
        {
            // Every third packet fills a slot, the others have 1 to 50 bytes. Packet 301 has 1 +
            // 301 % 50 = 2 bytes of value 301 - 256 = 45. The reading loop must use the same
            // formula.
            const auto packet = filled (written % 3 == 0 ? PacketQueue::SlotSize : 1 + written % 50, static_cast<uint8_t> (written));
            ASSERT_TRUE (queue.push (packet.data(), packet.size()));
        }

        ASSERT_EQ (queue.readable (10), 7u);

        for (size_t i = 0; i < 7; ++i, ++read)
            ASSERT_EQ (front (queue, i), filled (read % 3 == 0 ? PacketQueue::SlotSize : 1 + read % 50, static_cast<uint8_t> (read)));

        queue.pop (7);
    }

    EXPECT_EQ (queue.size(), 0u);
    EXPECT_EQ (queue.readable (10), 0u);
}

namespace
{
    // Packets of the stress test name their writer and number and repeat a pattern derived from
    // both, so that a torn or mixed-up copy shows.
    constexpr int Writers = 4;

    std::vector<uint8_t> stressPacket (uint32_t writer, uint32_t number)
    {
        // The remainder is at most SlotSize - 8, so lengths run from 8, just the two numbers, to
        // exactly SlotSize.
        const size_t length = 8 + (number * 37 + writer * 11) % (PacketQueue::SlotSize - 7);
        std::vector<uint8_t> packet (length);
        std::memcpy (packet.data(), &writer, 4);
        std::memcpy (packet.data() + 4, &number, 4);

        for (size_t i = 8; i < length; ++i)
            packet[i] = static_cast<uint8_t> (writer * 31 + number * 7 + i);

        return packet;
    }
} // namespace

TEST (PacketQueue, ConcurrentWritersLoseNothingWhileThereIsRoom)
{
    PacketQueue queue;
    constexpr uint32_t perWriter = 127; // 4 x 127 = 508 packets, all fit without a reader
    std::atomic<int> refused { 0 };
    std::vector<std::thread> writers;

    for (uint32_t w = 0; w < Writers; ++w)
        writers.emplace_back ([&, w] {
            for (uint32_t n = 0; n < perWriter; ++n)
            {
                const auto packet = stressPacket (w, n);
                if (! queue.push (packet.data(), packet.size()))
                    ++refused;
            }
        });

    // Joining first means no push is under way when the packets are counted.
    for (auto& t : writers)
        t.join();

    EXPECT_EQ (refused.load(), 0);
    ASSERT_EQ (queue.readable (1000), Writers * perWriter);
}

TEST (PacketQueue, ConcurrentWritersAndReaderNeitherDuplicateNorTear)
{
    PacketQueue queue;
    constexpr uint32_t perWriter = 20000;
    std::atomic<int> writersDone { 0 };
    std::vector<std::thread> writers;

    for (uint32_t w = 0; w < Writers; ++w)
        writers.emplace_back ([&, w] {
            for (uint32_t n = 0; n < perWriter; ++n)
            {
                const auto packet = stressPacket (w, n);
                // A writer repeats the same packet until it is accepted, so its numbers enter the
                // queue in order and without gaps.
                while (! queue.push (packet.data(), packet.size())) // full: the reader frees room
                    std::this_thread::yield();
            }
            ++writersDone;
        });

    // Order is checked for each writer on its own; how the writers interleave is left open.
    std::array<uint32_t, Writers> expectedNext {};
    size_t total = 0;
    bool intact = true;

    while (total < Writers * perWriter && intact)
    {
        const auto ready = queue.readable (10);

        if (ready == 0)
        {
            std::this_thread::yield();
            continue;
        }

        for (size_t i = 0; i < ready && intact; ++i)
        {
            const auto packet = queue.packet (i);
            uint32_t writer = 0, number = 0;
            std::memcpy (&writer, packet.data(), 4);
            std::memcpy (&number, packet.data() + 4, 4);

            // The writer is range-checked first because it indexes expectedNext. A duplicate shows
            // as a number below the expected one, a lost packet as one above it, and a torn copy
            // as a difference from the rebuilt packet.
            intact = writer < Writers && number == expectedNext[writer] && std::vector<uint8_t> (packet.begin(), packet.end()) == stressPacket (writer, number);

            if (intact)
                ++expectedNext[writer];
        }

        // Popped only after the whole batch is compared, since writers waiting on a full queue may
        // reuse the freed slots at once.
        queue.pop (ready);
        total += ready;
    }

    for (auto& t : writers)
        t.join();

    EXPECT_TRUE (intact) << "a packet arrived out of order, twice or torn";
    EXPECT_EQ (total, size_t { Writers } * perWriter);
    EXPECT_EQ (queue.size(), 0u);
}
