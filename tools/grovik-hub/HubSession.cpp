/*
 * Keeps one TCP connection to the hub and turns its byte stream into a queue of decoded commands.
 * After connecting and registering, callers take commands with next(), which serves the queue
 * first and otherwise alternates short reads with the keep-alive. Failures are recorded in two
 * flags shared by reading and sending: lost stops further traffic, and reset is added when the end
 * was an error. The connection is given up by drain() or the destructor.
 */
#include "tools/grovik-hub/HubSession.h"

#include "hub/HubProtocol.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

#include <algorithm>
#include <vector>

#if ! defined(_WIN32) // Windows has no SIGPIPE to keep a send from raising
#include <sys/socket.h>
#endif

namespace
{
#ifdef MSG_NOSIGNAL
    // Sending on a connection the hub has closed then fails with an error, which send() turns into
    // a lost session, instead of a signal that ends the process.
    constexpr int SendFlags = MSG_NOSIGNAL;
#else
    constexpr int SendFlags = 0;
#endif

    // How often a wait looks at the interruption flag and the keep-alive.
    constexpr auto WaitSlice = std::chrono::milliseconds (100);
    constexpr auto PingInterval = std::chrono::seconds (1);

    // A deadline already passed gives a negative duration; it becomes zero, so a poll looks once
    // without waiting.
    Poco::Timespan toTimespan (HubSession::Clock::duration duration)
    {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds> (duration).count();
        return Poco::Timespan (static_cast<Poco::Timespan::TimeDiff> (std::max<int64_t> (micros, 0)));
    }
} // namespace

HubSession::HubSession (std::string instanceName, const std::atomic<bool>* interruptFlag)
    : name (std::move (instanceName))
    , interrupted (interruptFlag)
{
}

HubSession::~HubSession()
{
    close();
}

bool HubSession::connect (const Poco::Net::IPAddress& address, uint16_t port, Clock::time_point deadline, std::string& problem)
{
    try
    {
        socket = Poco::Net::StreamSocket (Poco::Net::SocketAddress::IPv4);
        socket.connect (Poco::Net::SocketAddress (address, port), toTimespan (deadline - Clock::now()));
        socket.setNoDelay (true);
        connected = true;
        lastPing = Clock::now();
        return true;
    }
    catch (const Poco::Net::ConnectionRefusedException&)
    {
        problem = "connection refused";
    }
    catch (const Poco::TimeoutException&)
    {
        problem = "no answer";
    }
    catch (const Poco::Exception& error)
    {
        problem = error.displayText();
    }

    close();
    return false;
}

bool HubSession::registerClient (Clock::time_point deadline)
{
    const auto packet = WireFormat::encodeRegistration (name, HubProtocol::RegistrationCode);

    if (packet.isEmpty() || ! send (packet))
        return false;

    // Kept apart from pending, because next() serves pending first and would hand the same command
    // back on every turn of the loop.
    std::vector<std::shared_ptr<ICommand>> before;

    while (auto command = next (deadline))
    {
        if (command->commandType() == CommandType::PluginRegistration)
        {
            const auto& answer = static_cast<const PluginRegistrationCommand&> (*command);

            if (answer.name == name && answer.registrationCode == HubProtocol::RegistrationCode)
            {
                // Goes in front of what was queued behind the answer, to keep the order of
                // arrival: when A, B, answer, C come in one read, C is still pending and the queue
                // becomes A, B, C.
                pending.insert (pending.begin(), before.begin(), before.end());
                return true;
            }

            continue; // not ours
        }

        before.push_back (std::move (command));
    }

    return false;
}

std::shared_ptr<ICommand> HubSession::next (Clock::time_point deadline)
{
    for (;;)
    {
        // Comes before the checks below, so commands already read are delivered even when the
        // deadline has passed or the connection is lost.
        if (! pending.empty())
        {
            auto command = std::move (pending.front());
            pending.pop_front();
            return command;
        }

        const auto now = Clock::now();

        if (lost || ! connected || wasInterrupted() || now >= deadline)
            return nullptr;

        pingIfDue (now);
        // Waits for the nearest of the three: 5 s before the deadline and 950 ms after the last
        // ping it waits at most 50 ms, then the loop checks everything again.
        readFor (std::min<Clock::duration> ({ deadline - now, WaitSlice, lastPing + PingInterval - now }));
    }
}

void HubSession::readFor (Clock::duration wait)
{
    if (lost)
        return;

    try
    {
        if (! socket.poll (toTimespan (wait), Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR))
            return;

        const auto space = decoder.freeSpace();
        const auto received = socket.receiveBytes (space.data(), static_cast<int> (space.size()));

        // No bytes after a successful poll means an orderly close, so reset stays false; errors
        // arrive as exceptions and go through fail().
        if (received <= 0)
        {
            lost = true; // closed by the hub
            return;
        }

        for (auto& command : decoder.decodeReceived (static_cast<size_t> (received)))
            pending.push_back (std::move (command));
    }
    catch (const Poco::Exception&)
    {
        fail();
    }
}

void HubSession::fail() noexcept
{
    lost = true;
    reset = true;
}

void HubSession::pingIfDue (Clock::time_point now)
{
    if (sendingClosed || now - lastPing < PingInterval)
        return;

    lastPing = now;
    send (WireFormat::encodePing());
}

bool HubSession::send (std::span<const uint8_t> bytes)
{
    if (lost || ! connected)
        return false;

    size_t sent = 0;

    try
    {
        while (sent < bytes.size())
        {
            const auto result = socket.sendBytes (bytes.data() + sent, static_cast<int> (bytes.size() - sent), SendFlags);

            if (result <= 0)
                break;

            sent += static_cast<size_t> (result);
        }
    }
    catch (const Poco::Exception&)
    {
    }

    // The short count reports both a broken-off loop and a swallowed exception. With 6 of 10 bytes
    // sent, the hub would take the next packet for the rest of this one, so the session ends.
    if (sent < bytes.size())
        fail();

    return ! lost;
}

bool HubSession::closeSending()
{
    if (lost || ! connected)
        return false;

    try
    {
        socket.shutdownSend();
        // Stops the pings, since a send after the shutdown would fail and mark the session lost,
        // and keeps drain() from shutting down again.
        sendingClosed = true;
    }
    catch (const Poco::Exception&)
    {
        fail(); // a reset connection is no longer connected
    }

    return ! lost;
}

bool HubSession::drain (Clock::time_point deadline)
{
    if (! connected)
        return false;

    bool closedByHub = lost;

    try
    {
        if (! lost && ! sendingClosed)
            socket.shutdownSend();

        std::array<uint8_t, 1024> discard;

        while (! closedByHub && Clock::now() < deadline)
        {
            if (! socket.poll (toTimespan (std::min<Clock::duration> (deadline - Clock::now(), WaitSlice)),
                               Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR))
            {
                if (wasInterrupted())
                    break;

                continue;
            }

            closedByHub = socket.receiveBytes (discard.data(), static_cast<int> (discard.size())) <= 0;
        }
    }
    catch (const Poco::Exception&)
    {
        closedByHub = true; // reset by the hub: nothing more to read either way
        fail();
    }

    close();
    return closedByHub;
}

// Clears connected before closing, so a second call, such as the destructor's after drain(), does
// nothing.
void HubSession::close() noexcept
{
    if (! connected)
        return;

    connected = false;

    try
    {
        socket.close();
    }
    catch (...)
    {
    }
}
