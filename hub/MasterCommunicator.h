#pragma once

#include "hub/HubProtocol.h"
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

    explicit MasterCommunicator (VnxCommunicationMessageHandler* handler, const LinkTiming& timing = {});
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

    // Any thread, never blocks or allocates. Copies one finished packet (1 to 1024 bytes) into
    // the queue; false when it is dropped: not connected, or 511 packets already waiting.
    bool queuePacket (const uint8_t* bytes, size_t length) noexcept;

    // Ends the current connection after an error: the socket is shut down, the flags cleared and
    // the handler told NotConnected (once per connection). The transmit thread reconnects.
    void handleSocketException (const Poco::Exception& error);

    // Packets refused because the queue was full, since construction.
    uint64_t droppedPacketCount() const noexcept { return dropped.load (std::memory_order_relaxed); }
    size_t queuedPacketCount() const noexcept { return outgoing.size(); }

    // Connection attempts that have finished, successful or not, since construction.
    uint64_t connectAttemptCount() const noexcept { return connectAttempts.load (std::memory_order_relaxed); }

    // Wakes of the sleeping transmit thread, by any thread, since construction.
    uint64_t transmitWakeCount() const noexcept { return transmitWake.wakeCount(); }

    void setBatchListener (BatchListener listener);

private:
    void runTransmitLoop();
    void runReceiveLoop();

    bool connectToHub();
    void openFreshSocket();
    void waitBeforeReconnecting();
    void transmitPass();
    void sendBatch (size_t ownPackets, size_t ownLength, size_t queuedPackets);
    void sleepUntilDue (std::chrono::steady_clock::time_point now, size_t ready);
    void sendAll (const uint8_t* bytes, size_t length);

    bool enterSocketForReceive (uint64_t& generation);
    void leaveSocketAfterReceive();
    void receiveAndDeliver (uint64_t generation);
    void endConnection (uint64_t generation);
    void shutdownSocketLocked() noexcept;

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

    // How many queued packets make a writer wake the transmit thread: 1 while it sleeps with
    // nothing due soon, a full batch while it sleeps through a batch delay. Waking costs the
    // writer a system call, which the audio thread should pay as rarely as the rules allow.
    std::atomic<size_t> wakeThreshold { 1 };

    // Transmit thread only.
    static constexpr size_t MaxBatchSize = 10;
    TransmitSchedule schedule;
    std::array<uint8_t, PacketQueue::SlotSize * MaxBatchSize> batchBuffer {}; // own packets are far smaller than a slot

    // Receive thread only.
    StreamDecoder decoder;

    // Last, so that they are stopped before anything they use goes away.
    Poco::Activity<MasterCommunicator> transmitActivity;
    Poco::Activity<MasterCommunicator> receiveActivity;
};
