#pragma once

#include "hub/HubProtocol.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

// The transmit queue: a bounded multi-producer, single-consumer ring of fixed packet slots.
//
// Any thread may push (the host's audio thread among them): a writer claims a position with a
// compare-and-swap that only fails when another writer has just claimed one, copies its bytes
// into that slot and publishes it through the slot's sequence number. Nothing waits on another
// thread and nothing allocates. The single reader (the transmit thread) looks at published
// slots from the front, and frees them only after it has sent them.
class PacketQueue
{
public:
    static constexpr size_t SlotCount = 512;
    static constexpr size_t Capacity = SlotCount - 1;
    static constexpr size_t SlotSize = HubProtocol::MaxPacketSize;

    PacketQueue();

    // Any thread. False (the packet is dropped) when it is empty or larger than a slot, or when
    // Capacity packets are queued.
    bool push (const uint8_t* bytes, size_t length) noexcept;

    // Packets claimed and not yet popped; exact whenever no writer is in the middle of a push.
    size_t size() const noexcept;

    // Reader only: how many packets at the front are complete, up to maxCount. A packet whose
    // writer is still copying ends the run; it becomes readable when that writer finishes.
    size_t readable (size_t maxCount) const noexcept;

    // Reader only: the packet at index (below readable()) from the front.
    std::span<const uint8_t> packet (size_t index) const noexcept;

    // Reader only: frees count packets (at most readable()) from the front.
    void pop (size_t count) noexcept;

private:
    struct alignas (64) Slot
    {
        std::atomic<uint64_t> sequence;
        uint16_t length = 0;
        uint8_t bytes[SlotSize];
    };

    const Slot& slotAt (uint64_t position) const noexcept { return slots[position % SlotCount]; }

    std::unique_ptr<Slot[]> slots;
    alignas (64) std::atomic<uint64_t> writePosition { 0 };
    alignas (64) std::atomic<uint64_t> readPosition { 0 };
};
