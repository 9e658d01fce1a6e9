#pragma once

#include "hub/ControlMirror.h"
#include "hub/HostResolver.h"
#include "hub/HubProtocol.h"
#include "hub/NetworkUse.h"
#include "hub/PacketQueue.h"
#include "hub/TransmitSchedule.h"
#include "hub/VnxCommunicationMessageHandler.h"
#include "hub/WakeSignal.h"
#include "hub/WireFormat.h"

#include <Poco/Activity.h>
#include <Poco/Exception.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/ThreadPool.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>

// The TCP link to the hub: one socket, the transmit queue and two threads on a private pool.
//
// The transmit thread connects (and reconnects after any error), registers, keeps the link alive
// with a ping every second and sends queued packets in batches; between deadlines it sleeps until
// a writer signals a new packet. The receive thread decodes what the hub sends, recognises the
// answer to our registration and hands every other command to the message handler. Any thread
// may queue packets; none but the transmit thread sends.
//
// Socket ownership: there is one socket object, and only the transmit thread ever closes or
// replaces its descriptor, always under socketLock and only while the receive thread is known to
// be outside of it (receiverInSocket). The receive thread enters the socket only under socketLock
// while a connection is up. Other threads only shut the socket down, under socketLock, which is
// what wakes a blocked send, receive or connect. Each connection has a generation number, so an
// error that the receive thread noticed on an old connection never ends a newer one.
class MasterCommunicator
{
public:
    // Called on the transmit thread after each batch has gone out; for diagnostics and tests.
    // Set only while the link is not running.
    using BatchListener = std::function<void (std::span<const uint8_t> bytes, size_t packetCount)>;

    // The hub's address may be a host name; it is looked up with lookup (the system's resolver
    // when empty) on a helper thread before every connection attempt.
    explicit MasterCommunicator (VnxCommunicationMessageHandler* handler, const LinkTiming& timing = {},
                                 HostResolver::Lookup lookup = {});
    ~MasterCommunicator();

    MasterCommunicator (const MasterCommunicator&) = delete;
    MasterCommunicator& operator= (const MasterCommunicator&) = delete;

    // Starts both threads; returns at once (connecting happens on the transmit thread). The
    // registration name is sent in every "PLUG" and must come back in the hub's answer. Ignored
    // while running. False if the threads could not be started.
    bool start (const std::string& hubAddress, const std::string& registrationName,
                uint16_t registrationCode = HubProtocol::RegistrationCode);

    // Stops both threads and closes the connection; every wait is cut short. Reports nothing to
    // the handler. Does nothing when not running.
    void shutdown();

    bool isRunning() const noexcept;
    bool isConnected() const noexcept { return connected.load (std::memory_order_acquire); }
    bool isRegistered() const noexcept { return registered.load (std::memory_order_acquire); }

    // Any thread, never blocks or allocates. Copies one finished packet of one message (1 to 70
    // bytes) into the queue; false when it is dropped: not connected, too large, or 511 packets
    // already waiting.
    bool queuePacket (const uint8_t* bytes, size_t length) noexcept;

    // Any thread, the host's audio thread among them: never blocks, allocates or makes a system
    // call, except to wake a transmit thread that has had nothing to do for a second. Queues one
    // "CTRL" packet and remembers the value; false when the packet is dropped. A change dropped
    // for a full queue is not lost: the transmit thread sends the full state when it can.
    bool queueControlChange (uint8_t controlId, uint16_t value) noexcept;

    // Any thread, the host's audio thread among them: a store, nothing queued. The value is what
    // the next full state carries for this control, unless a later change replaces it.
    void rememberControlValue (uint8_t controlId, uint16_t value) noexcept;

    // Any thread, never blocks or allocates. While connected, has the transmit thread send the
    // full state (one batch packet of every control remembered so far) after everything queued
    // before this call. The values are read when the packet is built, so a change made meanwhile
    // is never undone by an older one. Requests that meet before it is sent give one.
    void sendFullState() noexcept;

    // Any thread, never blocks or allocates. While held, no full state leaves, neither asked for
    // nor a repair after a full queue: one that waits is dropped, since it would carry values
    // that must not reach the unit yet. Whoever releases the hold asks for the next one.
    void holdFullStates (bool held) noexcept;

    // Any thread, never blocks or allocates: the value the link holds for each control, in control
    // ID order (what a full state would send now).
    std::array<uint16_t, HubProtocol::ParameterCount> controlValues() const noexcept;

    // Message thread or receive thread, never the audio thread (takes a short lock, may
    // allocate). Makes hardwareId the one request for a unit that waits for the hub's "HATG"
    // answer, replacing any other; asking again for the same unit asks again at once. The
    // transmit thread sends it after everything queued before this call, outside the queue (a
    // full queue cannot refuse it), asks once more after targetAnswerTimeout without an answer,
    // and gives it up after a second timeout. The answer, or the end of the connection, ends it.
    // False, with nothing changed, when not connected or the ID is longer than 43 bytes.
    bool requestHardwareTarget (const std::string& hardwareId);

    // Whether the request for this unit still waits for its answer.
    bool isHardwareTargetPending (const std::string& hardwareId) const;

    // Gives the request up if it is for this unit; nothing is sent.
    void cancelHardwareTarget (const std::string& hardwareId);

    // Ends the current connection after an error: the socket is shut down, the flags cleared and
    // the handler told NotConnected (once per connection). The transmit thread reconnects.
    void handleSocketException (const Poco::Exception& error);

    // Packets refused because the queue was full, since construction.
    uint64_t droppedPacketCount() const noexcept { return dropped.load (std::memory_order_relaxed); }
    size_t queuedPacketCount() const noexcept { return outgoing.size(); }

    // Packets handed to the socket (the link's own among them), since construction.
    uint64_t sentPacketCount() const noexcept { return sentPackets.load (std::memory_order_relaxed); }

    // Connection attempts that have finished, successful or not, since construction.
    uint64_t connectAttemptCount() const noexcept { return connectAttempts.load (std::memory_order_relaxed); }

    // Wakes of the sleeping transmit thread (system calls), by any thread, since construction.
    uint64_t transmitWakeCount() const noexcept { return transmitWake.wakeCount(); }

    // The transmit thread sleeps until the next writer wakes it (nothing came for a while).
    bool sleepsUntilWoken() const noexcept { return writersMustWake.load (std::memory_order_relaxed); }

    // Full-state packets sent since construction, asked for or to repair lost changes.
    uint64_t fullStateCount() const noexcept { return fullStatesSent.load (std::memory_order_relaxed); }

    void setBatchListener (BatchListener listener);

    // Any thread, for the user: where the link is trying to connect ("127.0.0.77, port 33017";
    // a host name with the address it was found at), empty before the first start.
    std::string connectionTarget() const;

    // Any thread, for the user: why the last attempt failed ("Cannot find host 'studio-hub'",
    // "No answer from 10.0.0.5"); empty while connected and before the first failure.
    std::string lastConnectionProblem() const;

private:
    void runTransmitLoop();
    void runReceiveLoop();

    bool connectToHub();
    std::optional<Poco::Net::IPAddress> addressToConnectTo (const std::string& address, std::string& peer);
    void publishStatus (std::string target, std::string problem);
    void openFreshSocket();
    void waitBeforeReconnecting();
    void transmitPass();
    bool isFullStateDue() noexcept;
    void sendBatch (size_t ownPackets, size_t ownLength, size_t queuedPackets);
    void sleepUntilDue (std::chrono::steady_clock::time_point now, size_t ready);
    void wakeIfAsleep() noexcept;
    void requestFullState() noexcept;
    EncodedPacket takeDueHardwareTarget (TransmitSchedule::Clock::time_point now);
    void clearHardwareTarget();
    void noteAnsweredTargets (const std::vector<std::shared_ptr<ICommand>>& commands);
    void sendAll (const uint8_t* bytes, size_t length);

    bool enterSocketForReceive (uint64_t& generation);
    void leaveSocketAfterReceive();
    void receiveAndDeliver (uint64_t generation);
    void endConnection (uint64_t generation);
    void shutdownSocketLocked() noexcept;

    NetworkUse network;
    VnxCommunicationMessageHandler* const messageHandler;
    const LinkTiming timing;

    Poco::ThreadPool threadPool { 2, 8, 60 };

    Poco::Net::StreamSocket socket;
    std::mutex socketLock;
    std::condition_variable receiverLeft;
    bool receiverInSocket = false;     // guarded by socketLock
    uint64_t connectionGeneration = 0; // guarded by socketLock

    std::mutex hubAddressLock;
    std::string hubAddress { "127.0.0.1" };

    // Written only while no thread of the link runs.
    std::string registrationName;
    uint16_t registrationCode = 0;
    BatchListener batchListener;

    PacketQueue outgoing;
    WakeSignal transmitWake;
    WakeSignal receiveWake;

    std::atomic<bool> registered { false };
    std::atomic<bool> connected { false };
    std::atomic<bool> stopRequested { true };
    std::atomic<uint64_t> dropped { 0 };
    std::atomic<uint64_t> connectAttempts { 0 };
    std::atomic<uint64_t> fullStatesSent { 0 };
    std::atomic<uint64_t> sentPackets { 0 };

    ControlMirror controls;

    // A full state is to be sent on this connection: asked for, or changes were dropped for a
    // full queue.
    std::atomic<bool> fullStateRequested { false };
    std::atomic<bool> fullStatesHeld { false };

    // The one request for a unit that waits for its answer. Guarded by targetLock; targetPending
    // mirrors whether there is one, so that the transmit thread takes the lock only then.
    struct HardwareTargetRequest
    {
        std::string hardwareId;
        uint64_t afterPosition = 0; // first sent once the queue has been read up to here
        int timesAsked = 0;
        TransmitSchedule::Clock::time_point askedAt {};
    };

    mutable std::mutex targetLock;
    std::optional<HardwareTargetRequest> pendingTarget;
    std::atomic<bool> targetPending { false };

    // Set by the transmit thread while it sleeps without looking at the queue; the first writer
    // to find it set wakes the thread. Waking costs that writer a system call, which the audio
    // thread pays at most once per quiet second.
    std::atomic<bool> writersMustWake { false };

    // Transmit thread only.
    static constexpr size_t MaxBatchSize = 10;
    TransmitSchedule schedule;
    TransmitSchedule::Clock::time_point lastActivity {};
    std::optional<uint64_t> fullStateAfterPosition;                     // sent once the queue has been read up to here
    std::optional<TransmitSchedule::Clock::time_point> targetAnswerDue; // of the request last sent
    std::array<uint8_t, HubProtocol::MaxBatchPacketSize + (MaxBatchSize + 2) * PacketQueue::SlotSize> batchBuffer {};

    // Receive thread only.
    StreamDecoder decoder;

    // Host names are looked up here, never on the transmit thread itself.
    HostResolver resolver;

    mutable std::mutex statusLock;
    std::string target;  // guarded by statusLock
    std::string problem; // guarded by statusLock

    // Last, so that they are stopped before anything they use goes away.
    Poco::Activity<MasterCommunicator> transmitActivity;
    Poco::Activity<MasterCommunicator> receiveActivity;
};
