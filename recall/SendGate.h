#pragma once

#include "recall/UnitSession.h"

#include <atomic>

// What the audio path does with one parameter change, as the unit session last decided: send it
// as a single change, or only remember it for the next full state. Any thread, the host's audio
// thread among them: two atomics, no lock, no allocation, no system call.
//
// Promise: a change remembered after a parameter tree replacement ended and before sending
// resumed is reported once by takeHeldBack, so that the session sends a full state to catch up.
class SendGate
{
public:
    enum class Route
    {
        Send,
        Remember
    };

    // The session's SetMode action.
    void setMode (UnitSession::SendMode mode) noexcept { current.store (mode, std::memory_order_release); }
    UnitSession::SendMode mode() const noexcept { return current.load (std::memory_order_acquire); }

    // For one change: where it goes.
    Route route() noexcept
    {
        const auto now = mode();
        if (now == UnitSession::SendMode::Send)
            return Route::Send;
        if (now == UnitSession::SendMode::HoldReplaced)
            heldBack.store (true, std::memory_order_release);
        return Route::Remember;
    }

    // Whether a change was held back since the last call (the replacement's resume).
    bool takeHeldBack() noexcept { return heldBack.exchange (false, std::memory_order_acq_rel); }

private:
    std::atomic<UnitSession::SendMode> current { UnitSession::SendMode::HoldForUnit };
    std::atomic<bool> heldBack { false };
};
