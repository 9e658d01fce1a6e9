#pragma once

#include "hub/Commands.h"
#include "hub/NetworkUse.h"
#include "hub/WireFormat.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <span>
#include <string>

// One short-lived client connection to the hub for the command-line tool, on the caller's thread:
// connect, register like a plug-in instance, read commands with a deadline on every wait, send
// packets, and leave without losing what was sent. Only the protocol's own messages are sent
// ("PLUG", "PING", "HATG", "CTRL"); a "PING" goes out every second while it waits.
class HubSession
{
public:
    using Clock = std::chrono::steady_clock;

    // interrupted, when given, cuts every wait short once it is set (Ctrl-C).
    explicit HubSession (std::string instanceName, const std::atomic<bool>* interrupted = nullptr);
    ~HubSession();

    HubSession (const HubSession&) = delete;
    HubSession& operator= (const HubSession&) = delete;

    // False with the reason in problem: refused, no answer by the deadline, or any other error.
    bool connect (const Poco::Net::IPAddress& address, uint16_t port, Clock::time_point deadline, std::string& problem);

    // Sends the registration and waits for the hub's answer with our name and code. What the hub
    // sent with or before the answer stays to be read by next().
    bool registerClient (Clock::time_point deadline);

    // The next command from the hub; nullptr when the deadline passed, the connection was lost
    // (isLost) or the wait was interrupted.
    std::shared_ptr<ICommand> next (Clock::time_point deadline);

    // Reads what has arrived without waiting: afterwards isLost tells whether the hub has
    // closed the connection so far. Commands read stay for next().
    void readWaiting() { readFor (Clock::duration::zero()); }

    // Sends the whole packet; false (and lost) when the connection fails.
    bool send (std::span<const uint8_t> bytes);
    bool send (const EncodedPacket& packet) { return send (packet.view()); }

    // Closes our side for sending: the hub sees it after our last byte. Commands can still be
    // read with next() until the hub closes its side (isLost, not wasReset). False (and lost)
    // when the connection has failed.
    bool closeSending();

    // Leaves without dropping what was sent: our side is closed for sending, and the connection
    // is read until the hub closes it or the deadline passes, so that nothing unread is left
    // behind to reset the connection. True when the hub closed it.
    bool drain (Clock::time_point deadline);

    // Lost: the connection has ended, by the hub's close or by a failure. Reset: it failed (a
    // reset, or any error on a read or send) rather than being closed in order by the hub.
    bool isLost() const noexcept { return lost; }
    bool wasReset() const noexcept { return reset; }
    bool wasInterrupted() const noexcept { return interrupted != nullptr && interrupted->load(); }
    const std::string& instanceName() const noexcept { return name; }

private:
    void readFor (Clock::duration wait);
    void pingIfDue (Clock::time_point now);
    void close() noexcept;
    void fail() noexcept;

    NetworkUse network;
    std::string name;
    const std::atomic<bool>* interrupted;
    Poco::Net::StreamSocket socket;
    StreamDecoder decoder;
    std::deque<std::shared_ptr<ICommand>> pending;
    bool connected = false;
    bool lost = false;
    bool reset = false;
    bool sendingClosed = false;
    Clock::time_point lastPing {};
};
