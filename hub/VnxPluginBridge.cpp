/*
 * Passes each call on to the one MasterCommunicator the bridge owns and adds only a running flag,
 * written by start and shutdown. Requests don't consult that flag; the communicator alone decides
 * whether to take them.
 */
#include "hub/VnxPluginBridge.h"

#include "hub/WireFormat.h"

VnxPluginBridge::VnxPluginBridge (VnxCommunicationMessageHandler* handler)
    : communicator (handler)
{
}

VnxPluginBridge::~VnxPluginBridge()
{
    // Runs even if start was never called or shutdown already ran, so the communicator's shutdown
    // must tolerate repeated calls.
    shutdown();
}

void VnxPluginBridge::start (const std::string& hubAddress, const std::string& registrationName)
{
    // A second start ends the current link before the new address and name are used.
    if (running.load())
        shutdown();

    running = communicator.start (hubAddress, registrationName, HubProtocol::RegistrationCode);
}

void VnxPluginBridge::shutdown()
{
    // The flag clears after this returns, so isRunning can still be true meanwhile.
    communicator.shutdown();
    running = false;
}

bool VnxPluginBridge::setHardwareTarget (const std::string& hardwareId)
{
    return communicator.requestHardwareTarget (hardwareId);
}

bool VnxPluginBridge::isHardwareTargetPending (const std::string& hardwareId) const
{
    return communicator.isHardwareTargetPending (hardwareId);
}

void VnxPluginBridge::cancelHardwareTarget (const std::string& hardwareId)
{
    communicator.cancelHardwareTarget (hardwareId);
}

void VnxPluginBridge::sendControlChanged (unsigned char controlId, unsigned short value)
{
    communicator.queueControlChange (controlId, value);
}

void VnxPluginBridge::rememberControlValue (unsigned char controlId, unsigned short value)
{
    communicator.rememberControlValue (controlId, value);
}

void VnxPluginBridge::sendFullState()
{
    communicator.sendFullState();
}

bool VnxPluginBridge::isRunning() const
{
    // Holds the last start's result until shutdown; a dropped connection leaves it unchanged.
    return running.load();
}

bool VnxPluginBridge::isConnected() const
{
    return communicator.isConnected();
}

bool VnxPluginBridge::isRegistered() const
{
    return communicator.isRegistered();
}

bool VnxPluginBridge::queuePacket (const uint8_t* bytes, size_t length)
{
    return communicator.queuePacket (bytes, length);
}

std::string VnxPluginBridge::connectionTarget() const
{
    return communicator.connectionTarget();
}

std::string VnxPluginBridge::lastConnectionProblem() const
{
    return communicator.lastConnectionProblem();
}
