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
//
// A slot holds one packet of one message (70 bytes at most): what the plug-in queues. The
// full-state batch is built by the transmit thread itself and never queued.
class PacketQueue
{
public:
    static constexpr size_t SlotCount = 512;
    static constexpr size_t Capacity = SlotCount - 1;
    static constexpr size_t SlotSize = HubProtocol::MaxSingleMessagePacketSize;

    PacketQueue();

    // Any thread. False (the packet is dropped) when it is empty or larger than a slot, or when
    // Capacity packets are queued.
    bool push (const uint8_t* bytes, size_t length) noexcept;

    // Packets claimed and not yet popped; exact whenever no writer is in the middle of a push.
    size_t size() const noexcept;

    // Positions count every packet ever claimed (write) or popped (read). A packet claimed
    // before writePosition() was read has been sent once readPosition() has passed that value.
    uint64_t writePosition() const noexcept { return writeAt.load (std::memory_order_acquire); }
    uint64_t readPosition() const noexcept { return readAt.load (std::memory_order_acquire); }

    // Reader only: how many packets at the front are complete, up to maxCount. A packet whose
    // writer is still copying ends the run; it becomes readable when that writer finishes.
    size_t readable (size_t maxCount) const noexcept;

    // Reader only: the packet at index (below readable()) from the front.
    std::span<const uint8_t> packet (size_t index) const noexcept;

    // Reader only: frees count packets (at most readable()) from the front.
    void pop (size_t count) noexcept;

private:
    struct Slot
    {
        std::atomic<uint64_t> sequence;
        uint16_t length = 0;
        uint8_t bytes[SlotSize];
    };

    const Slot& slotAt (uint64_t position) const noexcept { return slots[position % SlotCount]; }

    std::unique_ptr<Slot[]> slots;
    alignas (64) std::atomic<uint64_t> writeAt { 0 };
    alignas (64) std::atomic<uint64_t> readAt { 0 };
};
