/*
 * Plays the hub's side of the protocol over TCP, with units that exist only in memory, and records
 * what the clients send. One thread accepts connections, one reader thread per client turns bytes
 * into packets and answers them, and one thread sends meter values. They share the client and unit
 * lists, guarded by one lock. Code that changes this state collects its answers as deliveries
 * under the lock and sends them after releasing it, because a send can block on a client that does
 * not read. Changes are counted and signalled, which is what waitUntil() and the waiting threads
 * rely on. stop() ends the threads in a fixed order, and start() may follow it.
 */
#include "tools/hub-emulator/HubEmulator.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>

#if ! defined(_WIN32) // Windows has no SIGPIPE to keep a send from raising
#include <sys/socket.h>
#endif

namespace
{
#ifdef MSG_NOSIGNAL
    constexpr int SendFlags = MSG_NOSIGNAL; // a plug-in that has gone must not kill the emulator
#else
    constexpr int SendFlags = 0;
#endif

    // 10,000 microseconds, so 10 ms: the accept thread sleeps in poll(), where the condition
    // variable cannot wake it, and looks at the stop flag between polls.
    const Poco::Timespan AcceptPollInterval (0, 10000); // how soon a stop is noticed

    std::string timestamp()
    {
        const auto now = std::chrono::system_clock::now();
        const auto seconds = std::chrono::system_clock::to_time_t (now);
        // The milliseconds since the epoch modulo 1000 give the part below the second, which
        // time_t cannot hold: 1,234,567 ms leaves 567.
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds> (now.time_since_epoch()).count() % 1000;
        std::tm local {};
        localtime_r (&seconds, &local);
        char text[32];
        std::snprintf (text, sizeof (text), "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec, static_cast<int> (millis));
        return text;
    }

    // The gain meter's test signal: a triangle over the meter's range.
    uint16_t meterValue (uint32_t step)
    {
        constexpr uint32_t top = 612;
        // A full cycle is 1224, or 72 steps of 17. Step 36 gives phase 612 and the peak, 612; step
        // 37 gives phase 629 and so 1224 - 629 = 595; step 72 is back at 0.
        const auto phase = (step * 17) % (2 * top);
        return static_cast<uint16_t> (phase < top ? phase : 2 * top - phase);
    }
} // namespace

//==============================================================================
struct HubEmulator::Client : std::enable_shared_from_this<Client>
{
    ClientId id = 0;
    Poco::Net::StreamSocket socket;
    // Moved out under the emulator's lock by closeClient() or stop(), whichever comes first, so
    // that only one of them joins it.
    std::thread reader;
    // Held for a whole packet, so that packets sent by different threads do not mix in the stream.
    // It is taken without holding the emulator's lock.
    std::mutex sendLock;
    HubStreamParser parser; // reader thread only

    // Guarded by the emulator's lock.
    bool open = true;
    // Separate from open, which closeClient() and stop() clear before the reader has ended:
    // clientGone() must still release the client's units then, and do so once.
    bool gone = false;
    // Set by the Echo answer alone. Only registered clients hear about units becoming available or
    // claimed.
    bool registered = false;
    std::string name;
    bool hasName = false;
    std::vector<ReceivedPacket> packets;
};

// A unit's state outlives its holder: values and meter settings stay when the holder changes or
// the unit is dropped, and go only with removeUnit().
struct HubEmulator::Unit
{
    std::string id;
    bool online = true;
    // Empty when the unit is free. An offline unit has no holder: dropUnit() clears it, and
    // makeHolder() is called for online units only.
    std::optional<ClientId> holder;
    std::array<uint16_t, HubProtocol::ParameterCount> values {};

    double meterRate = 0;
    Clock::time_point nextMeterValue {};
    uint32_t meterStep = 0;
};

struct HubEmulator::Listener
{
    Poco::Net::ServerSocket socket;
};

//==============================================================================
HubEmulator::HubEmulator()
    : HubEmulator (Options {})
{
}

HubEmulator::HubEmulator (Options emulatorOptions)
    : options (std::move (emulatorOptions))
{
    for (const auto& id : options.units)
    {
        auto unit = std::make_unique<Unit>();
        unit->id = id;
        unitList.push_back (std::move (unit));
    }
}

// The threads use this object, and destroying a std::thread that is still joinable ends the
// program, so they are joined first.
HubEmulator::~HubEmulator()
{
    stop();
}

// Listens again on the address and port of the last successful start, or on those of the
// constructor's options if there was none.
bool HubEmulator::start()
{
    return start (options.address, options.port);
}

bool HubEmulator::start (const std::string& address, uint16_t port)
{
    // A running emulator is stopped first, which also frees its port in case the new start asks
    // for the same one.
    stop();

    auto newListener = std::make_unique<Listener>();

    try
    {
        // The last argument allows the address to be reused, so that a restart is not refused
        // because of connections from the previous run that the system still remembers.
        newListener->socket.bind (Poco::Net::SocketAddress (address, port), true);
        newListener->socket.listen (64);
    }
    catch (const Poco::Exception& error)
    {
        log ("cannot listen on " + address + ":" + std::to_string (port) + ": " + error.displayText());
        return false;
    }

    {
        std::lock_guard guard (lock);
        options.address = address;
        options.port = port;
        // The members change only once listening has succeeded: a failed start leaves the emulator
        // stopped, with its earlier address and port.
        listener = std::move (newListener);
        // Must be cleared before the threads start, as both leave their loops as soon as they see
        // it set.
        stopping = false;
        running = true;
        changed();
    }

    acceptThread = std::thread ([this] { acceptLoop(); });
    meterThread = std::thread ([this] { meterLoop(); });
    log ("listening on " + address + ":" + std::to_string (port));
    return true;
}

void HubEmulator::stop()
{
    std::vector<std::shared_ptr<Client>> all;

    {
        std::lock_guard guard (lock);

        // Makes a stop before the first start, or a second one in a row, do nothing.
        if (! running)
            return;

        stopping = true;
        // A copy, because the lock cannot be held during the joins below: the threads being joined
        // need it to finish. The shared pointers keep the clients alive meanwhile.
        all = clients;

        for (auto& client : all)
            client->open = false;

        // Wakes readers held back by setReading (false) and the meter thread, which wait on the
        // condition variable and not on a socket.
        changed();
    }

    // No new connection may wait in the listener's queue while the others are closed.
    if (acceptThread.joinable())
        acceptThread.join();

    // Only now is the listener out of use, since the accept thread polls it without the lock.
    listener->socket.close();

    // Shutting the sockets down wakes readers and any send blocked on a client that does not
    // read; only then are the threads joined.
    for (auto& client : all)
    {
        try
        {
            client->socket.shutdown();
        }
        catch (const Poco::Exception&)
        {
        }
    }

    if (meterThread.joinable())
        meterThread.join();

    for (auto& client : all)
    {
        std::thread reader;

        {
            std::lock_guard guard (lock);
            // Empty if closeClient() has already taken the thread, in which case there is nothing
            // to join here.
            reader = std::move (client->reader);
        }

        if (reader.joinable())
            reader.join();

        // Waits for a send still under way from another thread, so that the descriptor is not
        // closed beneath it.
        std::lock_guard sendGuard (client->sendLock);
        client->socket.close();
    }

    std::lock_guard guard (lock);
    // The client list is kept, so packets and names can still be queried after a stop, and ids go
    // on counting after a restart.
    listener.reset();
    running = false;
    changed();
    log ("stopped");
}

bool HubEmulator::isRunning() const
{
    std::lock_guard guard (lock);
    return running;
}

//==============================================================================
void HubEmulator::acceptLoop()
{
    for (;;)
    {
        {
            std::lock_guard guard (lock);

            if (stopping)
                return;
        }

        try
        {
            if (! listener->socket.poll (AcceptPollInterval, Poco::Net::Socket::SELECT_READ))
                continue;

            Poco::Net::SocketAddress peer;
            auto socket = listener->socket.acceptConnection (peer);
            socket.setNoDelay (true);

            auto client = std::make_shared<Client>();
            client->socket = socket;

            std::lock_guard guard (lock);

            // stop() copies the client list when it sets the flag, so a client added after that
            // would be neither shut down nor joined. The check and the addition below share one
            // hold of the lock for that reason.
            if (stopping)
            {
                socket.close();
                return;
            }

            client->id = nextClientId++;
            clients.push_back (client);
            // Started under the lock: the reader's first step takes the same lock, so it cannot
            // run ahead of the client's id, its place in the list or the assignment of the thread
            // itself.
            client->reader = std::thread ([this, client] { readLoop (client); });
            changed();
            log ("client " + std::to_string (client->id) + " connected from " + peer.toString());
        }
        catch (const Poco::Exception& error)
        {
            log ("accept failed: " + error.displayText());
        }
    }
}

void HubEmulator::readLoop (std::shared_ptr<Client> client)
{
    std::array<uint8_t, 4096> buffer;
    size_t readNumber = 0;
    bool clientClosed = false;

    for (;;)
    {
        {
            std::unique_lock guard (lock);
            // While reading is off the reader waits here and unread bytes pile up in the socket,
            // as with a hub that has stalled. Closing the client or stopping ends the wait too.
            changes.wait (guard, [&] { return reading || ! client->open || stopping; });

            if (! client->open || stopping)
                break;
        }

        int received = 0;

        try
        {
            // Blocks without the lock. A reader already waiting here when reading is turned off
            // still handles one more receive before it pauses.
            received = client->socket.receiveBytes (buffer.data(), static_cast<int> (buffer.size()));
        }
        catch (const Poco::Exception&)
        {
            break;
        }

        if (received <= 0)
        {
            // Zero bytes mean that the client closed its side in order. A receive that throws
            // leaves the flag unset, so no shutdown is tried below.
            clientClosed = true;
            break;
        }

        ++readNumber;
        // Packets completed by the same receive get the same read number, which shows whether a
        // client's packets arrived together.
        client->parser.feed (buffer.data(), static_cast<size_t> (received), [&] (std::span<const uint8_t> packet) {
            handlePacket (*client, packet, readNumber);
        });
    }

    // The one place where the client's units are released, reached however the loop ended.
    clientGone (*client);

    // As a hub does, the connection is closed from this side too once the client has closed its
    // own: a client that drains its connection reads until then. (When the emulator stops or
    // closes the client, that happens in its own order.) The descriptor stays until stop(), so no
    // other thread's send can land on a reused one.
    if (clientClosed)
    {
        try
        {
            client->socket.shutdown();
        }
        catch (const Poco::Exception&)
        {
        }
    }
}

// Runs on the client's reader thread. Parsing and logging come before the lock; the state changes
// and the history entry are made under one hold of it, so a waiter woken by the change sees both.
void HubEmulator::handlePacket (Client& client, std::span<const uint8_t> bytes, size_t readNumber)
{
    ReceivedPacket packet;
    packet.time = Clock::now();
    packet.size = bytes.size();
    packet.readNumber = readNumber;
    packet.bytes.assign (bytes.begin(), bytes.end());
    packet.messages = HubStreamParser::parseMessages (bytes);

    if (options.logPackets)
    {
        std::string text = "client " + std::to_string (client.id) + " <- " + std::to_string (packet.size) + " bytes:";

        for (const auto& message : packet.messages)
            text += (packet.messages.size() > 1 ? "\n    " : " ") + message.describe();

        log (text);
    }

    std::vector<Delivery> deliveries;
    PacketObserver observer;

    {
        std::lock_guard guard (lock);

        for (const auto& message : packet.messages)
            handleMessage (client, message, deliveries);

        // Copied so that it can be called without the lock, which lets an observer use the query
        // methods, and lets setPacketObserver() replace it meanwhile.
        observer = packetObserver;

        if (options.keepHistory)
            client.packets.push_back (packet);

        changed();
    }

    // The observer runs before the answers go out, so a slow one delays them. The history, if
    // kept, already holds the packet.
    if (observer)
        observer (client.id, packet);

    deliver (deliveries);
}

// The caller holds the lock. Answers are only added to out, in the order in which they must be
// sent.
void HubEmulator::handleMessage (Client& client, const HubMessage& message, std::vector<Delivery>& out)
{
    if (message.type == "PLUG")
    {
        // Counted even when the answer is None or a wrong one, so registrationCount() shows how
        // often clients tried.
        ++registrations;
        client.name = message.name;
        client.hasName = true;
        answerRegistration (client, message, out);
    }
    else if (message.type == "HATG")
    {
        answerTarget (client, message, out);
    }
    else if (message.type == "CTRL" && message.controlId < HubProtocol::ParameterCount)
    {
        // A control change carries no unit id, so it goes to whichever unit the client holds, and
        // is dropped if it holds none. The range check above keeps the index inside the array.
        for (auto& unit : unitList)
            if (unit->holder == client.id)
                unit->values[message.controlId] = message.value;
    }
}

void HubEmulator::answerRegistration (Client& client, const HubMessage& message, std::vector<Delivery>& out)
{
    PacketWriter writer;

    switch (registrationAnswer)
    {
        case RegistrationAnswer::None:
            return;

        case RegistrationAnswer::WrongCode:
            // The exclusive or with a nonzero constant always gives a different code: 0x0001
            // becomes 0x5A5B.
            writer.addRegistration (message.name, static_cast<uint16_t> (message.registrationCode ^ 0x5A5A));
            break;

        case RegistrationAnswer::WrongName:
        {
            auto otherName = message.name.empty() ? std::string ("x") : message.name;
            // The first letter always changes while the length stays: "abc" becomes "xbc", "xbc"
            // becomes "ybc", and an empty name ends up as "y".
            otherName[0] = otherName[0] == 'x' ? 'y' : 'x';
            writer.addRegistration (otherName, message.registrationCode);
            break;
        }

        case RegistrationAnswer::Echo:
            writer.addRegistration (message.name, message.registrationCode);
            client.registered = true;

            // The unit list travels in the same packet as the echo. A unit is marked 0 only if
            // another client holds it, so a client that registers again still sees its own as 1.
            // Offline units are left out.
            for (const auto& unit : unitList)
                if (unit->online)
                    writer.addAvailableHardware (unit->id, unit->holder && *unit->holder != client.id ? 0 : 1);
            break;
    }

    out.push_back ({ client.shared_from_this(), writer.finish() });
}

// With the answer None nothing is sent and no holder changes. Otherwise an unknown or offline unit
// is refused even when targets are being granted.
void HubEmulator::answerTarget (Client& client, const HubMessage& message, std::vector<Delivery>& out)
{
    if (targetAnswer == TargetAnswer::None)
        return;

    auto* unit = findUnit (message.name);
    const bool grant = targetAnswer == TargetAnswer::Grant && unit != nullptr && unit->online;

    PacketWriter reply;
    reply.addHardwareTarget (message.name, grant ? 1 : 0);
    // Queued before makeHolder() adds its messages, so the client's grant goes out ahead of the
    // news to the others.
    out.push_back ({ client.shared_from_this(), reply.finish() });

    if (grant)
        makeHolder (client, *unit, out);
}

// Example: client 1 holds A, client 2 holds B, client 3 holds nothing, all registered. When client
// 1 takes B, clients 2 and 3 hear that A is available, client 2 hears that it lost B, and client 3
// hears that B is claimed. Client 1 hears nothing from here. The caller holds the lock and has
// checked that the unit is online.
void HubEmulator::makeHolder (Client& client, Unit& unit, std::vector<Delivery>& out)
{
    if (unit.holder == client.id)
        return;

    // Kept before the holder is overwritten below, since both the loss message and the choice of
    // who hears of the claim need it.
    const auto previousHolder = unit.holder;

    // A client controls one unit at a time: the one it held is offered again.
    for (auto& other : unitList)
    {
        if (other.get() != &unit && other->holder == client.id)
        {
            other->holder.reset();
            const auto id = other->id;
            toAllRegistered ([&] (PacketWriter& w, const Client& c) { return c.id != client.id && w.addAvailableHardware (id, 1); }, out);
        }
    }

    unit.holder = client.id;

    if (previousHolder)
    {
        if (auto previous = findClient (*previousHolder); previous != nullptr && previous->open)
        {
            PacketWriter lost;
            lost.addConnectionLost (unit.id, 1);
            out.push_back ({ previous, lost.finish() });
        }
    }

    const auto id = unit.id;
    const auto othersSeeItClaimed = [&] (PacketWriter& w, const Client& c) {
        // The previous holder is left out because it gets the loss message instead. If there was
        // none, the comparison with the empty optional is true for every client.
        return c.id != client.id && c.id != previousHolder && w.addAvailableHardware (id, 0);
    };

    toAllRegistered (othersSeeItClaimed, out);
}

void HubEmulator::releaseUnitsOf (ClientId clientId, std::vector<Delivery>& out)
{
    for (auto& unit : unitList)
    {
        if (unit->holder != clientId)
            continue;

        unit->holder.reset();

        if (unit->online)
        {
            const auto id = unit->id;
            toAllRegistered ([&] (PacketWriter& w, const Client& c) { return c.id != clientId && w.addAvailableHardware (id, 1); }, out);
        }
    }
}

// Builds a new packet for each open, registered client, as the callback may decide differently per
// client; returning false skips that one. The caller holds the lock.
void HubEmulator::toAllRegistered (const std::function<bool (PacketWriter&, const Client&)>& build, std::vector<Delivery>& out)
{
    for (auto& client : clients)
    {
        if (! client->open || ! client->registered)
            continue;

        PacketWriter writer;

        if (build (writer, *client))
            out.push_back ({ client, writer.finish() });
    }
}

void HubEmulator::clientGone (Client& client)
{
    std::vector<Delivery> deliveries;

    {
        std::lock_guard guard (lock);

        if (client.gone)
            return;

        client.open = false;
        client.gone = true;
        // closeClient() joins the reader that runs this, so the units are free again by the time
        // it returns.
        releaseUnitsOf (client.id, deliveries);
        changed();
    }

    log ("client " + std::to_string (client.id) + " disconnected");
    deliver (deliveries);
}

// Must be called without the emulator's lock. Each delivery shares ownership of its client, which
// therefore outlives the send. A failed send is not reported to the caller.
void HubEmulator::deliver (std::vector<Delivery>& deliveries)
{
    for (auto& delivery : deliveries)
        if (! delivery.packet.isEmpty())
            sendBytes (*delivery.client, delivery.packet.view());
}

bool HubEmulator::sendBytes (Client& client, std::span<const uint8_t> bytes)
{
    std::lock_guard guard (client.sendLock);
    size_t sent = 0;

    try
    {
        // One call may take only part of the bytes: if 100 are due and 60 go out, the next round
        // sends 40 from offset 60.
        while (sent < bytes.size())
        {
            const auto result = client.socket.sendBytes (bytes.data() + sent, static_cast<int> (bytes.size() - sent), SendFlags);

            if (result <= 0)
                return false;

            sent += static_cast<size_t> (result);
        }
    }
    catch (const Poco::Exception&)
    {
        return false;
    }

    return true;
}

//==============================================================================
void HubEmulator::meterLoop()
{
    std::unique_lock guard (lock);

    while (! stopping)
    {
        // Found anew each round, so a meter started, stopped or removed meanwhile is taken into
        // account. With no meter running it stays empty and the thread sleeps until a change.
        std::optional<Clock::time_point> next;

        for (const auto& unit : unitList)
            if (unit->meterRate > 0)
                next = next ? std::min (*next, unit->nextMeterValue) : unit->nextMeterValue;

        if (next)
            changes.wait_until (guard, *next);
        else
            changes.wait (guard);

        if (stopping)
            break;

        const auto now = Clock::now();
        std::vector<Delivery> deliveries;

        for (auto& unit : unitList)
        {
            // The wait also ends on unrelated changes, so each unit's own time is checked here.
            if (unit->meterRate <= 0 || unit->nextMeterValue > now)
                continue;

            const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (1.0 / unit->meterRate));
            // At 50 values a second the period is 20 ms. A thread that wakes 100 ms late sets the
            // next value to now instead of 80 ms in the past, so missed values are skipped and not
            // sent in a burst.
            unit->nextMeterValue = std::max (unit->nextMeterValue + period, now);

            // The time moves on without a holder but the step does not, so the triangle continues
            // where it left off.
            if (! unit->holder)
                continue;

            if (auto holder = findClient (*unit->holder); holder != nullptr && holder->open)
            {
                PacketWriter writer;
                writer.addControlChange (HubProtocol::GainMeterControlId, meterValue (unit->meterStep++));
                deliveries.push_back ({ holder, writer.finish() });
            }
        }

        // Sending may block, and the other threads need the lock. The loop tests the stop flag
        // again once it is back, as a signal sent during the send is not seen by a wait.
        guard.unlock();
        deliver (deliveries);
        guard.lock();
    }
}

//==============================================================================
std::vector<HubEmulator::ClientId> HubEmulator::connectedClients() const
{
    std::lock_guard guard (lock);
    std::vector<ClientId> ids;

    for (const auto& client : clients)
        if (client->open)
            ids.push_back (client->id);

    return ids;
}

// Counts every connection accepted so far, across restarts too, because closed clients stay in the
// list; connectedClients() gives the open ones.
size_t HubEmulator::connectionCount() const
{
    std::lock_guard guard (lock);
    return clients.size();
}

size_t HubEmulator::registrationCount() const
{
    std::lock_guard guard (lock);
    return registrations;
}

// Empty for an unknown id and for a client that has not tried to register; a client that
// registered with an empty name gives an empty string instead.
std::optional<std::string> HubEmulator::clientName (ClientId id) const
{
    std::lock_guard guard (lock);
    auto client = findClient (id);

    if (client == nullptr || ! client->hasName)
        return std::nullopt;

    return client->name;
}

// Returns a copy, so it does not change as more packets arrive. It is empty for an unknown id, or
// if the options keep no history.
std::vector<HubEmulator::ReceivedPacket> HubEmulator::packetsFrom (ClientId id) const
{
    std::lock_guard guard (lock);
    auto client = findClient (id);
    return client != nullptr ? client->packets : std::vector<ReceivedPacket> {};
}

// An empty type selects all messages, in the order they arrived.
std::vector<HubMessage> HubEmulator::messagesFrom (ClientId id, const std::string& type) const
{
    std::vector<HubMessage> messages;

    for (const auto& packet : packetsFrom (id))
        for (const auto& message : packet.messages)
            if (type.empty() || message.type == type)
                messages.push_back (message);

    return messages;
}

std::vector<HubEmulator::UnitInfo> HubEmulator::units() const
{
    std::lock_guard guard (lock);
    std::vector<UnitInfo> result;

    for (const auto& unit : unitList)
        result.push_back ({ unit->id, unit->online, unit->holder, unit->values });

    return result;
}

std::optional<HubEmulator::UnitInfo> HubEmulator::unit (const std::string& id) const
{
    for (auto& info : units())
        if (info.id == id)
            return info;

    return std::nullopt;
}

// The condition runs without the lock, so it may call the query methods, and it may run several
// times.
bool HubEmulator::waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;

    for (;;)
    {
        uint64_t seen = 0;

        {
            std::lock_guard guard (lock);
            // Read before the condition is tested. If the count is 7 here and a change makes it 8
            // while the condition is still returning false, the wait below ends at once and the
            // change is not missed.
            seen = changeCount;
        }

        if (condition())
            return true;

        std::unique_lock guard (lock);

        if (! changes.wait_until (guard, deadline, [&] { return changeCount != seen; }))
        {
            guard.unlock();
            // One last test at the deadline, for a condition that depends on something other than
            // the emulator's counted changes.
            return condition();
        }
    }
}

//==============================================================================
void HubEmulator::setRegistrationAnswer (RegistrationAnswer answer)
{
    std::lock_guard guard (lock);
    registrationAnswer = answer;
}

void HubEmulator::setTargetAnswer (TargetAnswer answer)
{
    std::lock_guard guard (lock);
    targetAnswer = answer;
}

void HubEmulator::setReading (bool shouldRead)
{
    std::lock_guard guard (lock);
    reading = shouldRead;
    changed();
}

// Applies to packets handled from now on. A reader that has already copied the previous observer
// may still be calling it after this returns.
void HubEmulator::setPacketObserver (PacketObserver observer)
{
    std::lock_guard guard (lock);
    packetObserver = std::move (observer);
}

// Sends the bytes as they are, so malformed packets can be sent too. True means that the socket
// took them all, not that the client read them.
bool HubEmulator::sendTo (ClientId id, std::span<const uint8_t> bytes)
{
    std::shared_ptr<Client> client;

    {
        std::lock_guard guard (lock);
        client = findClient (id);

        if (client == nullptr || ! client->open)
            return false;
    }

    return sendBytes (*client, bytes);
}

// Waits for the client's reader to end, so a packet observer, which runs on that thread, must not
// close its own client. An unknown or already closed client is ignored.
void HubEmulator::closeClient (ClientId id)
{
    std::shared_ptr<Client> client;
    std::thread reader;

    {
        std::lock_guard guard (lock);
        client = findClient (id);

        if (client == nullptr || ! client->open)
            return;

        client->open = false;
        // Taken under the lock, so stop() finds an empty thread and does not join the same one.
        reader = std::move (client->reader);
        changed();
    }

    // Ends the connection; the descriptor stays until stop(), so no other thread's send can
    // land on a reused one.
    try
    {
        client->socket.shutdown();
    }
    catch (const Poco::Exception&)
    {
    }

    if (reader.joinable())
        reader.join();
}

//==============================================================================
bool HubEmulator::addUnit (const std::string& id)
{
    std::vector<Delivery> deliveries;

    {
        std::lock_guard guard (lock);

        // Ids are how units are found, so a second unit with the same id is refused and nothing is
        // sent.
        if (findUnit (id) != nullptr)
            return false;

        auto unit = std::make_unique<Unit>();
        unit->id = id;
        unitList.push_back (std::move (unit));
        toAllRegistered ([&] (PacketWriter& w, const Client&) { return w.addAvailableHardware (id, 1); }, deliveries);
        changed();
    }

    deliver (deliveries);
    return true;
}

bool HubEmulator::removeUnit (const std::string& id)
{
    std::vector<Delivery> deliveries;

    {
        std::lock_guard guard (lock);
        auto found = std::find_if (unitList.begin(), unitList.end(), [&] (const auto& u) { return u->id == id; });

        if (found == unitList.end())
            return false;

        unitList.erase (found);
        // Goes to every registered client, the former holder included, which gets no separate loss
        // message. Unlike after dropUnit(), the unit cannot be restored, only added anew.
        toAllRegistered ([&] (PacketWriter& w, const Client&) { return w.addAvailableHardware (id, 255); }, deliveries);
        changed();
    }

    deliver (deliveries);
    return true;
}

// Only the holder is told, with 0 where a takeover sends 1; the other clients hear nothing. The
// unit stays in the list, so restoreUnit() can bring it back with its values.
bool HubEmulator::dropUnit (const std::string& id)
{
    std::vector<Delivery> deliveries;

    {
        std::lock_guard guard (lock);
        auto* unit = findUnit (id);

        if (unit == nullptr)
            return false;

        unit->online = false;

        if (unit->holder)
        {
            if (auto holder = findClient (*unit->holder); holder != nullptr && holder->open)
            {
                PacketWriter writer;
                writer.addConnectionLost (id, 0);
                deliveries.push_back ({ holder, writer.finish() });
            }

            unit->holder.reset();
        }

        changed();
    }

    deliver (deliveries);
    return true;
}

bool HubEmulator::restoreUnit (const std::string& id)
{
    std::vector<Delivery> deliveries;

    {
        std::lock_guard guard (lock);
        auto* unit = findUnit (id);

        if (unit == nullptr)
            return false;

        // The holder from before the drop does not get the unit back by itself: it is offered to
        // all registered clients, and one has to ask for it.
        unit->online = true;
        toAllRegistered ([&] (PacketWriter& w, const Client&) { return w.addAvailableHardware (id, 1); }, deliveries);
        changed();
    }

    deliver (deliveries);
    return true;
}

bool HubEmulator::turnKnob (const std::string& id, uint8_t controlId, uint16_t value)
{
    std::vector<Delivery> deliveries;

    {
        std::lock_guard guard (lock);
        auto* unit = findUnit (id);

        if (unit == nullptr)
            return false;

        // A control outside the stored range, such as the meter's if it lies there, is still sent
        // to the holder, but not kept.
        if (controlId < HubProtocol::ParameterCount)
            unit->values[controlId] = value;

        if (unit->holder)
        {
            if (auto holder = findClient (*unit->holder); holder != nullptr && holder->open)
            {
                PacketWriter writer;
                writer.addControlChange (controlId, value);
                deliveries.push_back ({ holder, writer.finish() });
            }
        }

        changed();
    }

    deliver (deliveries);
    return true;
}

bool HubEmulator::assignUnit (const std::string& id, std::optional<ClientId> clientId)
{
    std::vector<Delivery> deliveries;

    {
        std::lock_guard guard (lock);
        auto* unit = findUnit (id);
        std::shared_ptr<Client> client;

        // The list is in order of connection, so the last match is the newest open, registered
        // client.
        if (clientId)
            client = findClient (*clientId);
        else
            for (const auto& candidate : clients)
                if (candidate->open && candidate->registered)
                    client = candidate; // the last one to connect

        if (unit == nullptr || ! unit->online || client == nullptr || ! client->open || ! client->registered)
            return false;

        PacketWriter grant;
        // The same grant as in answerTarget(), sent without a request and again ahead of the
        // messages from makeHolder().
        grant.addHardwareTarget (id, 1);
        deliveries.push_back ({ client, grant.finish() });
        makeHolder (*client, *unit, deliveries);
        changed();
    }

    deliver (deliveries);
    return true;
}

bool HubEmulator::startMeter (const std::string& id, double valuesPerSecond)
{
    std::lock_guard guard (lock);
    auto* unit = findUnit (id);

    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (unit == nullptr || ! (valuesPerSecond > 0))
        return false;

    unit->meterRate = valuesPerSecond;
    // Makes the first value due at once; changed() then wakes the meter thread, which may be
    // sleeping without a deadline.
    unit->nextMeterValue = Clock::now();
    changed();
    return true;
}

void HubEmulator::stopMeter (const std::string& id)
{
    std::lock_guard guard (lock);

    if (auto* unit = findUnit (id))
        unit->meterRate = 0;

    // Wakes the meter thread so that it stops waiting for this unit's next value.
    changed();
}

//==============================================================================
void HubEmulator::log (const std::string& text) const
{
    if (! options.logPackets)
        return;

    // A lock of its own, as some callers hold the emulator's lock and others do not. It keeps
    // lines from different threads whole.
    std::lock_guard guard (logLock);
    std::cout << timestamp() << "  " << text << std::endl;
}

// The caller holds the lock. The shared pointer it returns may be used after the lock is released,
// and closed clients are found too.
std::shared_ptr<HubEmulator::Client> HubEmulator::findClient (ClientId id) const
{
    for (const auto& client : clients)
        if (client->id == id)
            return client;

    return nullptr;
}

// The caller holds the lock, and may use the pointer only for as long as it does: removeUnit()
// destroys the unit.
HubEmulator::Unit* HubEmulator::findUnit (const std::string& id)
{
    for (auto& unit : unitList)
        if (unit->id == id)
            return unit.get();

    return nullptr;
}

// Must be called with the lock held, after the change it announces. All waiters are woken because
// readers, the meter thread and waitUntil() share the one condition variable for different
// reasons.
void HubEmulator::changed()
{
    ++changeCount;
    changes.notify_all();
}
