#pragma once

#include "hub/MasterCommunicator.h"
#include "hub/WireFormat.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

// The processor's handle on the hub link: starts and stops it, and encodes the two requests the
// processor sends one at a time. Everything but start and shutdown may be called from any
// thread; sendControlChanged is safe on the host's audio thread (no lock, no allocation).
class VnxPluginBridge
{
public:
    explicit VnxPluginBridge (VnxCommunicationMessageHandler* handler);
    ~VnxPluginBridge();

    VnxPluginBridge (const VnxPluginBridge&) = delete;
    VnxPluginBridge& operator= (const VnxPluginBridge&) = delete;

    // Message thread. Returns at once; connecting and registering happen on the link's thread.
    void start (const std::string& hubAddress, const std::string& registrationName);
    void shutdown();

    // Message thread or receive thread. Asks the hub for this unit; the link sends the "HATG"
    // itself, asks once more when no answer comes, and gives up after a second silence. False
    // when the ID is longer than 43 bytes or not connected (nothing is asked).
    bool setHardwareTarget (const std::string& hardwareId);
    bool isHardwareTargetPending (const std::string& hardwareId) const;
    void cancelHardwareTarget (const std::string& hardwareId);

    // Queues one "CTRL" packet; dropped when not connected or the queue is full. The value is
    // remembered either way, and a change lost to a full queue reaches the hub in a full state
    // as soon as the hub takes data again.
    void sendControlChanged (unsigned char controlId, unsigned short value);

    // Any thread, the audio thread included: remembers a control's value for the full state
    // without sending it.
    void rememberControlValue (unsigned char controlId, unsigned short value);

    // The full state (one batch packet with a "CTRL" message per remembered control, read when
    // it is built) after everything queued before; nothing is sent when not connected.
    void sendFullState();

    // Any thread: while held, no full state leaves (MasterCommunicator::holdFullStates).
    void holdFullStates (bool held) { communicator.holdFullStates (held); }

    // The value the link holds for each control: what a full state would send now.
    std::array<uint16_t, HubProtocol::ParameterCount> controlValues() const { return communicator.controlValues(); }

    bool isRunning() const;
    bool isConnected() const;
    bool isRegistered() const;

    // Queues a finished packet of one message; false when it was dropped.
    bool queuePacket (const uint8_t* bytes, size_t length);

    // For the user: where the link is trying to connect, and why the last attempt failed
    // (MasterCommunicator::connectionTarget, lastConnectionProblem).
    std::string connectionTarget() const;
    std::string lastConnectionProblem() const;

    MasterCommunicator& getCommunicator() noexcept { return communicator; }

private:
    MasterCommunicator communicator;
    std::atomic<bool> running { false };
};
