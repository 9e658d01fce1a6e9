#include "hub/MasterCommunicator.h"

#include "hub/HubAddress.h"
#include "hub/WireFormat.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/Net/Net.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Thread.h>

#include <algorithm>
#include <cstring>

#if ! defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#endif
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace
{
    using Clock = std::chrono::steady_clock;

#ifdef MSG_NOSIGNAL
    constexpr int SendFlags = MSG_NOSIGNAL;
#else
    constexpr int SendFlags = 0; // SO_NOSIGPIPE is set on the socket instead (Windows has no SIGPIPE)
#endif

    constexpr auto ConnectPollSlice = std::chrono::milliseconds (20);
    constexpr auto SendPollSlice = std::chrono::milliseconds (20);
    constexpr size_t SendChunk = 1024; // less than a writable socket takes without blocking
    // Shutting the socket down wakes the receive wait on most socket layers; where it does not
    // (wine), the wait ends within this.
    constexpr auto ReceivePollInterval = std::chrono::milliseconds (50);
    constexpr auto IdleReceiveWait = std::chrono::milliseconds (500);

    Poco::Timespan toTimespan (std::chrono::microseconds duration)
    {
        return Poco::Timespan (static_cast<Poco::Timespan::TimeDiff> (duration.count()));
    }

    // A peer that has gone must not kill the host: our sends never raise SIGPIPE (MSG_NOSIGNAL or
    // SO_NOSIGPIPE), and the link's own threads block it as well, leaving the process's
    // disposition untouched.
    void prepareLinkThread ([[maybe_unused]] const char* name, Poco::Thread::Priority priority)
    {
#if ! defined(_WIN32) // Windows has no SIGPIPE; a thread's name there is for debuggers only
        sigset_t pipeSignal;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

#if defined(__APPLE__)
        pthread_setname_np (name);
#elif defined(__linux__)
        pthread_setname_np (pthread_self(), name);
#endif
#endif

        try
        {
            if (auto* thread = Poco::Thread::current())
                thread->setPriority (priority);
        }
        catch (const Poco::Exception&)
        {
            // Not allowed to change the priority here: run at the one we have.
        }
    }

    // Linux only. The kernel may let a timed wait of an ordinary thread run late by its timer slack (50 us
    // by default) to group wake-ups. The transmit thread's poll interval is what a change waits
    // for; that slack would be a fifth of it.
    void tightenTimerSlack()
    {
#if defined(__linux__)
        prctl (PR_SET_TIMERSLACK, 1000UL); // nanoseconds
#endif
    }

    LinkTiming withBatchSizeInRange (LinkTiming timing)
    {
        timing.batchSize = std::clamp<size_t> (timing.batchSize, 1, 10);
        return timing;
    }

    void configureSocket (Poco::Net::StreamSocket& socket)
    {
#ifdef SO_NOSIGPIPE
        socket.impl()->setOption (SOL_SOCKET, SO_NOSIGPIPE, 1);
#endif
        socket.setSendBufferSize (1048576);
    }
} // namespace

//==============================================================================
MasterCommunicator::MasterCommunicator (VnxCommunicationMessageHandler* handler, const LinkTiming& linkTiming,
                                        HostResolver::Lookup lookup)
    : messageHandler (handler)
    , timing (withBatchSizeInRange (linkTiming))
    , schedule (timing)
    , resolver (std::move (lookup))
    , transmitActivity (this, &MasterCommunicator::runTransmitLoop)
    , receiveActivity (this, &MasterCommunicator::runReceiveLoop)
{
}

MasterCommunicator::~MasterCommunicator()
{
    shutdown();
}

bool MasterCommunicator::start (const std::string& address, const std::string& name, uint16_t code)
{
    if (isRunning())
        return true;

    {
        std::lock_guard lock (hubAddressLock);
        hubAddress = address;
    }

    registered = false;
    connected = false;
    stopRequested = false;
    registrationName = name;
    registrationCode = code;
    resolver.resume();
    publishStatus (address + ", port " + std::to_string (HubProtocol::Port), {});

    try
    {
        transmitActivity.start (threadPool);
        receiveActivity.start (threadPool);
        return true;
    }
    catch (const Poco::Exception&)
    {
        shutdown();
        return false;
    }
}

void MasterCommunicator::shutdown()
{
    stopRequested = true;
    resolver.interrupt(); // a lookup in progress is left to finish on its own

    {
        std::lock_guard lock (socketLock);
        shutdownSocketLocked();
    }

    transmitWake.notify();
    receiveWake.notify();

    receiveActivity.stop();
    transmitActivity.stop();
    receiveActivity.wait();
    transmitActivity.wait();

    // Activity::wait() may return while the pool thread is still signalling the end of the
    // activity; only the pool knows when its runnables have fully returned. Nothing else runs
    // on this private pool.
    threadPool.joinAll();

    registered = false;
    connected = false;
    clearHardwareTarget();

    // No thread of ours uses the socket now; let the hub see the connection end.
    try
    {
        socket.close();
    }
    catch (const Poco::Exception&)
    {
    }
}

bool MasterCommunicator::isRunning() const noexcept
{
    return transmitActivity.isRunning() || receiveActivity.isRunning();
}

void MasterCommunicator::setBatchListener (BatchListener listener)
{
    if (! isRunning())
        batchListener = std::move (listener);
}

bool MasterCommunicator::queuePacket (const uint8_t* bytes, size_t length) noexcept
{
    if (! connected.load (std::memory_order_acquire))
        return false;

    if (! outgoing.push (bytes, length))
    {
        if (length > 0 && length <= PacketQueue::SlotSize)
            dropped.fetch_add (1, std::memory_order_relaxed);

        return false;
    }

    wakeIfAsleep();
    return true;
}

bool MasterCommunicator::queueControlChange (uint8_t controlId, uint16_t value) noexcept
{
    // Remembered first: a full state built after this call carries the value.
    controls.set (controlId, value);

    const auto packet = WireFormat::encodeControlChange (controlId, value);

    if (queuePacket (packet.data(), packet.size()))
        return true;

    if (connected.load (std::memory_order_acquire) && controlId < HubProtocol::ParameterCount)
        requestFullState();

    return false;
}

void MasterCommunicator::rememberControlValue (uint8_t controlId, uint16_t value) noexcept
{
    controls.set (controlId, value);
}

void MasterCommunicator::sendFullState() noexcept
{
    if (connected.load (std::memory_order_acquire))
        requestFullState();
}

bool MasterCommunicator::requestHardwareTarget (const std::string& hardwareId)
{
    if (hardwareId.size() > HubProtocol::MaxHardwareIdLength)
        return false;

    {
        std::lock_guard lock (targetLock);

        // Looked at under the lock with which the end of a connection clears the request, so
        // that no request outlives the connection it was made on.
        if (! connected.load())
            return false;

        pendingTarget = HardwareTargetRequest { hardwareId, outgoing.writePosition(), 0, {} };
        targetPending.store (true, std::memory_order_release);
    }

    // Never the audio thread: this may wake the transmit thread without waiting for its poll.
    transmitWake.notify();
    return true;
}

bool MasterCommunicator::isHardwareTargetPending (const std::string& hardwareId) const
{
    std::lock_guard lock (targetLock);
    return pendingTarget && pendingTarget->hardwareId == hardwareId;
}

void MasterCommunicator::cancelHardwareTarget (const std::string& hardwareId)
{
    std::lock_guard lock (targetLock);

    if (pendingTarget && pendingTarget->hardwareId == hardwareId)
    {
        pendingTarget.reset();
        targetPending.store (false, std::memory_order_release);
    }
}

void MasterCommunicator::clearHardwareTarget()
{
    std::lock_guard lock (targetLock);
    pendingTarget.reset();
    targetPending.store (false, std::memory_order_release);
}

void MasterCommunicator::noteAnsweredTargets (const std::vector<std::shared_ptr<ICommand>>& commands)
{
    if (! targetPending.load (std::memory_order_acquire))
        return;

    for (const auto& command : commands)
        if (command->commandType() == CommandType::HardwareTarget)
            cancelHardwareTarget (static_cast<const HardwareTargetCommand&> (*command).hardwareId);
}

EncodedPacket MasterCommunicator::takeDueHardwareTarget (Clock::time_point now)
{
    targetAnswerDue.reset();

    if (! targetPending.load (std::memory_order_acquire))
        return {};

    std::lock_guard lock (targetLock);

    if (! pendingTarget)
        return {};

    auto& request = *pendingTarget;

    if (request.timesAsked == 0)
    {
        // A change queued before the request goes first: it was meant for the unit held then.
        if (outgoing.readPosition() < request.afterPosition)
            return {};
    }
    else if (now - request.askedAt < timing.targetAnswerTimeout)
    {
        targetAnswerDue = request.askedAt + timing.targetAnswerTimeout;
        return {};
    }
    else if (request.timesAsked >= 2)
    {
        // Asked twice without an answer: the hub will not answer this one.
        pendingTarget.reset();
        targetPending.store (false, std::memory_order_release);
        return {};
    }

    ++request.timesAsked;
    request.askedAt = now;
    targetAnswerDue = now + timing.targetAnswerTimeout;
    return WireFormat::encodeHardwareTarget (request.hardwareId);
}

std::array<uint16_t, HubProtocol::ParameterCount> MasterCommunicator::controlValues() const noexcept
{
    std::array<WireFormat::ControlValue, HubProtocol::ParameterCount> known {};
    std::array<uint16_t, HubProtocol::ParameterCount> values {};
    const auto count = controls.snapshot (known);
    for (size_t i = 0; i < count; ++i)
        values[known[i].controlId] = known[i].value;
    return values;
}

void MasterCommunicator::requestFullState() noexcept
{
    fullStateRequested.store (true, std::memory_order_release);
    wakeIfAsleep();
}

void MasterCommunicator::wakeIfAsleep() noexcept
{
    // Both sides swap the flag, so one of them comes second and sees the other: either the
    // transmit thread finds what we queued before it sleeps, or we find it asleep and wake it.
    if (writersMustWake.exchange (false, std::memory_order_acq_rel))
        transmitWake.notify();
}

//==============================================================================
void MasterCommunicator::handleSocketException (const Poco::Exception&)
{
    uint64_t generation = 0;

    {
        std::lock_guard lock (socketLock);
        generation = connectionGeneration;
    }

    endConnection (generation);
}

void MasterCommunicator::endConnection (uint64_t generation)
{
    {
        std::lock_guard lock (socketLock);

        if (generation != connectionGeneration || ! connected.load())
            return; // an older connection, already ended

        shutdownSocketLocked();
        registered = false;
        connected = false;
    }

    // The hub forgets a request with the connection; a new connection must ask anew.
    clearHardwareTarget();

    // The transmit thread may be asleep until its next ping; it reconnects now.
    transmitWake.notify();

    if (! stopRequested.load() && messageHandler != nullptr)
        messageHandler->connectionStateChanged (VnxConnectionState::NotConnected);
}

void MasterCommunicator::shutdownSocketLocked() noexcept
{
    try
    {
        socket.shutdown();
    }
    catch (...)
    {
        // Not connected, or already shut down.
    }
}

//==============================================================================
void MasterCommunicator::runTransmitLoop()
{
    prepareLinkThread ("grovik-tx", Poco::Thread::PRIO_HIGHEST);
    tightenTimerSlack();
    schedule.begin (Clock::now());

    while (! transmitActivity.isStopped() && ! stopRequested.load())
    {
        try
        {
            if (connected.load())
            {
                transmitPass();
            }
            else
            {
                const bool success = connectToHub();
                connectAttempts.fetch_add (1, std::memory_order_relaxed);

                if (! success)
                    waitBeforeReconnecting();
            }
        }
        catch (const Poco::Exception& error)
        {
            handleSocketException (error);
        }
        catch (...)
        {
            handleSocketException (Poco::Exception ("transmit failed"));
        }
    }
}

void MasterCommunicator::transmitPass()
{
    const auto now = Clock::now();

    // The link's own packets bypass the queue, so that a queue kept full by busy writers can
    // never crowd out the registration, the keep-alive or the full state; they lead the next batch.
    size_t ownPackets = 0;
    size_t ownLength = 0;
    bool fullState = false;

    const auto addOwn = [&] (const EncodedPacket& packet) {
        if (packet.isEmpty())
            return;

        std::memcpy (batchBuffer.data() + ownLength, packet.data(), packet.size());
        ownLength += packet.size();
        ++ownPackets;
    };

    if (! registered.load() && schedule.isRegistrationDue (now))
    {
        // A name too long to be sent gives an empty packet: the link then never registers.
        addOwn (WireFormat::encodeRegistration (registrationName, registrationCode));
        schedule.registrationQueued (now);
    }

    if (schedule.isPingDue (now))
    {
        addOwn (WireFormat::encodePing());
        schedule.pingQueued (now);
    }

    if (isFullStateDue())
    {
        std::array<WireFormat::ControlValue, HubProtocol::ParameterCount> values {};
        const auto count = controls.snapshot (values);
        if (count > 0)
            addOwn (WireFormat::encodeControlBatch (std::span (values.data(), count)));

        fullState = count > 0;
    }

    // After the full state: that one is for the unit held until the hub answers this.
    addOwn (takeDueHardwareTarget (now));

    const auto ready = outgoing.readable (MaxBatchSize - ownPackets);
    const auto queuedToSend = ownPackets > 0 ? ready : schedule.packetsToSend (now, ready);

    if (ready > 0 || fullStateAfterPosition)
        lastActivity = now;

    if (ownPackets + queuedToSend > 0)
    {
        sendBatch (ownPackets, ownLength, queuedToSend);

        if (fullState)
            fullStatesSent.fetch_add (1, std::memory_order_relaxed);

        return;
    }

    sleepUntilDue (now, ready);
}

void MasterCommunicator::holdFullStates (bool held) noexcept
{
    fullStatesHeld.store (held, std::memory_order_release);
}

bool MasterCommunicator::isFullStateDue() noexcept
{
    if (fullStatesHeld.load (std::memory_order_acquire))
    {
        fullStateRequested.store (false, std::memory_order_release);
        fullStateAfterPosition.reset();
        return false;
    }

    // Everything queued before the request goes first: an older change sent after the full
    // state would undo it. Requests made meanwhile are served by the next full state, so that a
    // queue kept full cannot put the first one off for ever.
    if (! fullStateAfterPosition && fullStateRequested.exchange (false, std::memory_order_acq_rel))
        fullStateAfterPosition = outgoing.writePosition();

    if (! fullStateAfterPosition || outgoing.readPosition() < *fullStateAfterPosition)
        return false;

    fullStateAfterPosition.reset();
    return true;
}

void MasterCommunicator::sleepUntilDue (Clock::time_point now, size_t ready)
{
    auto deadline = schedule.nextDeadline (ready, registered.load());

    if (targetAnswerDue)
        deadline = std::min (deadline, *targetAnswerDue);

    // While packets keep coming, look again soon without being woken (and so without costing a
    // writer a system call).
    if (now - lastActivity < timing.activeWindow)
    {
        transmitWake.waitUntil (std::min (deadline, now + timing.pollInterval));
        return;
    }

    writersMustWake.exchange (true, std::memory_order_acq_rel);

    // Whatever a writer queued before it could see the flag is handled now.
    if (outgoing.readable (1) > ready || fullStateRequested.load (std::memory_order_acquire))
    {
        writersMustWake.store (false, std::memory_order_release);
        return;
    }

    transmitWake.waitUntil (deadline);
    writersMustWake.store (false, std::memory_order_release);
}

void MasterCommunicator::sendBatch (size_t ownPackets, size_t ownLength, size_t queuedPackets)
{
    size_t length = ownLength;

    for (size_t i = 0; i < queuedPackets; ++i)
    {
        const auto packet = outgoing.packet (i);
        std::memcpy (batchBuffer.data() + length, packet.data(), packet.size());
        length += packet.size();
    }

    sendAll (batchBuffer.data(), length);

    // Only now: after an error the packets stay queued and go out whole on the next connection.
    outgoing.pop (queuedPackets);
    sentPackets.fetch_add (ownPackets + queuedPackets, std::memory_order_relaxed);

    // A keep-alive alone does not count as a batch: it must not hold back the next change.
    if (queuedPackets > 0)
        schedule.batchSent (Clock::now());

    if (batchListener)
        batchListener ({ batchBuffer.data(), length }, ownPackets + queuedPackets);
}

void MasterCommunicator::sendAll (const uint8_t* bytes, size_t length)
{
    size_t sent = 0;

    while (sent < length)
    {
        // A send the hub does not take is waited for in slices: not every socket layer wakes a
        // blocked send when the socket is shut down (wine's does not), and a shutdown must not
        // wait for the hub.
        if (! socket.poll (toTimespan (SendPollSlice), Poco::Net::Socket::SELECT_WRITE | Poco::Net::Socket::SELECT_ERROR))
        {
            if (stopRequested.load())
                throw Poco::Net::NetException ("shutting down during a send");
            continue;
        }

        const auto chunk = std::min (length - sent, SendChunk);
        const auto result = socket.sendBytes (bytes + sent, static_cast<int> (chunk), SendFlags);

        // The stream would now stop inside a packet; end the connection rather than resend.
        if (result <= 0)
            throw Poco::Net::NetException ("send stopped short");

        sent += static_cast<size_t> (result);
    }
}

bool MasterCommunicator::connectToHub()
{
    std::string address;

    {
        std::lock_guard lock (hubAddressLock);
        address = hubAddress;
    }

    std::string peer; // the address as the user reads it
    const auto ip = addressToConnectTo (address, peer);

    if (! ip)
        return false;

    try
    {
        openFreshSocket();
        socket.connectNB (Poco::Net::SocketAddress (*ip, HubProtocol::Port));

        // Waited for in slices, so that a shutdown never waits for the whole connect timeout.
        const auto deadline = Clock::now() + timing.connectTimeout;
        bool finished = false;

        while (! finished && ! stopRequested.load() && Clock::now() < deadline)
        {
            const auto slice = std::min<Clock::duration> (ConnectPollSlice, deadline - Clock::now());
            finished = socket.poll (toTimespan (std::chrono::duration_cast<std::chrono::microseconds> (slice)),
                                    Poco::Net::Socket::SELECT_WRITE | Poco::Net::Socket::SELECT_ERROR);
        }

        if (! finished || socket.impl()->socketError() != 0)
        {
            if (! stopRequested.load())
                publishStatus (connectionTarget(), "No answer from " + peer);

            return false;
        }

        socket.setBlocking (true);
        socket.setNoDelay (true);
    }
    catch (const Poco::Exception&)
    {
        publishStatus (connectionTarget(), "No answer from " + peer);
        return false;
    }

    {
        std::lock_guard lock (socketLock);

        if (stopRequested.load())
            return false;

        ++connectionGeneration;
        connected = true;
    }

    publishStatus (connectionTarget(), {});

    // A full state asked for on the old connection is not owed to this one: the hub forgets a
    // client's unit with its connection, and the processor sends the full state again once the
    // unit is granted anew (after the changes still queued from before).
    fullStateRequested = false;
    fullStateAfterPosition.reset();
    schedule.connectionOpened (Clock::now());
    receiveWake.notify();
    return true;
}

std::optional<Poco::Net::IPAddress> MasterCommunicator::addressToConnectTo (const std::string& address, std::string& peer)
{
    const auto port = ", port " + std::to_string (HubProtocol::Port);
    Poco::Net::IPAddress ip;
    peer = address;

    // A numeric address is taken as it is, on this thread.
    if (Poco::Net::IPAddress::tryParse (address, ip))
    {
        if (ip.family() != Poco::Net::IPAddress::IPv4)
        {
            publishStatus (address + port, "Not an IPv4 address: " + address);
            return std::nullopt;
        }

        return ip;
    }

    if (! HubAddress::isValidHostName (address))
    {
        publishStatus (address + port, "Cannot find host '" + address + "'");
        return std::nullopt;
    }

    // A host name is looked up anew before every attempt, so that a hub whose address has
    // changed is found; the lookup runs on a thread of its own that a shutdown does not wait for.
    const auto answer = resolver.resolve (address, timing.connectTimeout);

    switch (answer.status)
    {
        case HostResolver::Status::Resolved:
            peer = address + " (" + answer.address.toString() + ")";
            publishStatus (peer + port, lastConnectionProblem());
            return answer.address;

        case HostResolver::Status::NotFound:
            publishStatus (address + port, "Cannot find host '" + address + "'");
            break;

        case HostResolver::Status::Pending:
            publishStatus (address + port, "Looking up host '" + address + "'");
            break;

        case HostResolver::Status::Interrupted:
            break;
    }

    return std::nullopt;
}

void MasterCommunicator::publishStatus (std::string newTarget, std::string newProblem)
{
    std::lock_guard lock (statusLock);
    target = std::move (newTarget);
    problem = std::move (newProblem);
}

std::string MasterCommunicator::connectionTarget() const
{
    std::lock_guard lock (statusLock);
    return target;
}

std::string MasterCommunicator::lastConnectionProblem() const
{
    std::lock_guard lock (statusLock);
    return problem;
}

void MasterCommunicator::openFreshSocket()
{
    std::unique_lock lock (socketLock);
    receiverLeft.wait (lock, [this] { return ! receiverInSocket; });

    try
    {
        socket.close();
    }
    catch (const Poco::Exception&)
    {
    }

    socket = Poco::Net::StreamSocket (Poco::Net::SocketAddress::IPv4);
    configureSocket (socket);
}

void MasterCommunicator::waitBeforeReconnecting()
{
    const auto deadline = Clock::now() + timing.reconnectPause;

    while (! stopRequested.load() && Clock::now() < deadline)
        transmitWake.waitUntil (deadline);
}

//==============================================================================
void MasterCommunicator::runReceiveLoop()
{
    prepareLinkThread ("grovik-rx", Poco::Thread::PRIO_NORMAL);
    uint64_t generation = 0; // of the connection the decoder's stream belongs to

    while (! receiveActivity.isStopped() && ! stopRequested.load())
    {
        if (! enterSocketForReceive (generation))
        {
            receiveWake.waitFor (IdleReceiveWait);
            continue;
        }

        try
        {
            receiveAndDeliver (generation);
        }
        catch (const Poco::Exception&)
        {
            leaveSocketAfterReceive();
            endConnection (generation);
        }
        catch (...)
        {
            leaveSocketAfterReceive();
            endConnection (generation);
        }
    }
}

bool MasterCommunicator::enterSocketForReceive (uint64_t& generation)
{
    std::lock_guard lock (socketLock);

    if (! connected.load() || stopRequested.load())
        return false;

    receiverInSocket = true;

    // A packet left unfinished by the previous connection will never be completed.
    if (generation != connectionGeneration)
        decoder.reset();

    generation = connectionGeneration;
    return true;
}

void MasterCommunicator::leaveSocketAfterReceive()
{
    {
        std::lock_guard lock (socketLock);

        if (! receiverInSocket)
            return;

        receiverInSocket = false;
    }

    receiverLeft.notify_all();
}

void MasterCommunicator::receiveAndDeliver (uint64_t generation)
{
    // Shutting the socket down wakes this wait at once where it can; the timeout is a backstop.
    if (! socket.poll (toTimespan (ReceivePollInterval), Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR))
    {
        leaveSocketAfterReceive();
        return;
    }

    const auto space = decoder.freeSpace();
    const auto received = socket.receiveBytes (space.data(), static_cast<int> (space.size()));
    leaveSocketAfterReceive();

    // The hub has closed its side: that is the end of this connection.
    if (received <= 0)
    {
        endConnection (generation);
        return;
    }

    auto commands = decoder.decodeReceived (static_cast<size_t> (received));

    const auto answer = std::find_if (commands.begin(), commands.end(), [] (const auto& command) {
        return command->commandType() == CommandType::PluginRegistration;
    });

    if (answer != commands.end())
    {
        const auto registration = std::static_pointer_cast<PluginRegistrationCommand> (*answer);
        commands.erase (answer);

        if (registration->name == registrationName && registration->registrationCode == registrationCode)
        {
            bool current = false;

            {
                std::lock_guard lock (socketLock);
                current = generation == connectionGeneration && connected.load();

                if (current)
                    registered = true;
            }

            if (current && messageHandler != nullptr)
                messageHandler->connectionStateChanged (VnxConnectionState::Connected);
        }
    }

    // Before the handler sees an answer: it may well ask again at once.
    noteAnsweredTargets (commands);

    if (! commands.empty() && messageHandler != nullptr)
        messageHandler->handleCommands (commands);
}
