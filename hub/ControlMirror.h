#pragma once

#include "hub/HubProtocol.h"
#include "hub/WireFormat.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

// The last value given for each of the unit's controls, kept so that the link can send the whole
// state again after changes were lost (a full queue, a connection that went down), whatever the
// writers did in between. Written by any thread, the host's audio thread among them: a store and,
// once per control, a bit set; no lock, no allocation.
class ControlMirror
{
public:
    // Controls beyond the parameters (the gain meter) are not kept.
    void set (uint8_t controlId, uint16_t value) noexcept
    {
        if (controlId >= HubProtocol::ParameterCount)
            return;

        values[controlId].store (value, std::memory_order_relaxed);

        const auto bit = uint32_t { 1 } << controlId;
        if ((known.load (std::memory_order_relaxed) & bit) == 0)
            known.fetch_or (bit, std::memory_order_release);
    }

    // The controls that have a value, in ascending order; returns how many were written.
    size_t snapshot (std::span<WireFormat::ControlValue, HubProtocol::ParameterCount> out) const noexcept
    {
        const auto mask = known.load (std::memory_order_acquire);
        size_t count = 0;

        for (uint8_t id = 0; id < HubProtocol::ParameterCount; ++id)
            if ((mask & (uint32_t { 1 } << id)) != 0)
                out[count++] = { id, values[id].load (std::memory_order_relaxed) };

        return count;
    }

private:
    static_assert (HubProtocol::ParameterCount <= 32, "one bit per control");

    std::array<std::atomic<uint16_t>, HubProtocol::ParameterCount> values {};
    std::atomic<uint32_t> known { 0 };
};
