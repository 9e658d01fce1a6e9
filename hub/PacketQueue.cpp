#include "hub/PacketQueue.h"

#include <cstring>

// A slot at position p is free for the writer of p when its sequence is p, and holds that
// writer's packet when its sequence is p + 1; the reader frees it for p + SlotCount.

PacketQueue::PacketQueue()
    : slots (std::make_unique<Slot[]> (SlotCount))
{
    for (size_t i = 0; i < SlotCount; ++i)
        slots[i].sequence.store (i, std::memory_order_relaxed);
}

bool PacketQueue::push (const uint8_t* bytes, size_t length) noexcept
{
    if (length == 0 || length > SlotSize)
        return false;

    auto position = writeAt.load (std::memory_order_relaxed);
    Slot* slot = nullptr;

    for (;;)
    {
        slot = &slots[position % SlotCount];
        const auto sequence = slot->sequence.load (std::memory_order_acquire);
        const auto lag = static_cast<int64_t> (sequence - position);

        if (lag < 0)
            return false; // the slot still holds an unsent packet: all slots are in use

        if (lag > 0)
        {
            position = writeAt.load (std::memory_order_relaxed); // another writer took it
            continue;
        }

        // One slot always stays free, so the queue holds Capacity packets.
        if (position - readAt.load (std::memory_order_acquire) >= Capacity)
            return false;

        if (writeAt.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            break;
    }

    std::memcpy (slot->bytes, bytes, length);
    slot->length = static_cast<uint16_t> (length);
    slot->sequence.store (position + 1, std::memory_order_release);
    return true;
}

size_t PacketQueue::size() const noexcept
{
    const auto read = readAt.load (std::memory_order_acquire);
    const auto write = writeAt.load (std::memory_order_acquire);
    return write > read ? static_cast<size_t> (write - read) : 0;
}

size_t PacketQueue::readable (size_t maxCount) const noexcept
{
    const auto front = readAt.load (std::memory_order_relaxed);
    size_t count = 0;

    while (count < maxCount && count < Capacity && slotAt (front + count).sequence.load (std::memory_order_acquire) == front + count + 1)
        ++count;

    return count;
}

std::span<const uint8_t> PacketQueue::packet (size_t index) const noexcept
{
    const auto& slot = slotAt (readAt.load (std::memory_order_relaxed) + index);
    return { slot.bytes, slot.length };
}

void PacketQueue::pop (size_t count) noexcept
{
    const auto front = readAt.load (std::memory_order_relaxed);

    for (size_t i = 0; i < count; ++i)
        slots[(front + i) % SlotCount].sequence.store (front + i + SlotCount, std::memory_order_release);

    readAt.store (front + count, std::memory_order_release);
}
