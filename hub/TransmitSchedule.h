#pragma once

#include <chrono>
#include <cstddef>

// The hub link's timing. The defaults are the protocol's; tests shorten or lengthen single
// values to make one behaviour observable without waiting for the others.
struct LinkTiming
{
    std::chrono::milliseconds connectTimeout { 500 };
    std::chrono::milliseconds reconnectPause { 2000 };
    std::chrono::milliseconds pingInterval { 1000 };
    std::chrono::milliseconds registrationInterval { 5000 };
    std::chrono::microseconds batchDelay { 5000 };
    size_t batchSize = 10;

    // A "HATG" request without an answer after this long is asked once more, then given up.
    std::chrono::milliseconds targetAnswerTimeout { 3000 };

    // While packets keep coming, the transmit thread looks at the queue on its own at this
    // interval, so that writers never have to wake it; after activeWindow without a packet it
    // sleeps until the next deadline, and the first packet after that wakes it. The interval is
    // most of the latency of a change that finds the thread polling, and its wakes are most of
    // what the thread costs while automation runs.
    std::chrono::microseconds pollInterval { 250 };
    std::chrono::milliseconds activeWindow { 1000 };
};

// Decides, for the transmit thread of a connected link, when a batch goes out, when a keep-alive
// and a registration are due, and how long the thread may sleep when nothing is due. A batch
// goes at once when batchSize packets wait, otherwise when more than batchDelay has passed since
// the last batch; a ping and a repeated registration are due when more than their interval has
// passed since the last one.
class TransmitSchedule
{
public:
    using Clock = std::chrono::steady_clock;

    explicit TransmitSchedule (const LinkTiming& timing = {})
        : timing (timing)
    {
    }

    // The transmit thread starts: the batch delay counts from here.
    void begin (Clock::time_point now) noexcept;

    // A new connection: registration and ping are due at once.
    void connectionOpened (Clock::time_point now) noexcept;

    bool isRegistrationDue (Clock::time_point now) const noexcept { return now - lastRegistration > timing.registrationInterval; }
    void registrationQueued (Clock::time_point now) noexcept { lastRegistration = now; }

    bool isPingDue (Clock::time_point now) const noexcept { return now - lastPing > timing.pingInterval; }
    void pingQueued (Clock::time_point now) noexcept { lastPing = now; }

    // How many of the ready packets to send now: batchSize at most, 0 to wait.
    size_t packetsToSend (Clock::time_point now, size_t readyPackets) const noexcept;
    void batchSent (Clock::time_point now) noexcept { lastFlush = now; }

    // When something next falls due with readyPackets waiting, if nothing else happens.
    Clock::time_point nextDeadline (size_t readyPackets, bool registered) const noexcept;

private:
    LinkTiming timing;
    Clock::time_point lastFlush {};
    Clock::time_point lastPing {};
    Clock::time_point lastRegistration {};
};
