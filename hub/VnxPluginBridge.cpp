#include "hub/VnxPluginBridge.h"

#include "hub/WireFormat.h"

VnxPluginBridge::VnxPluginBridge (VnxCommunicationMessageHandler* handler)
    : communicator (handler)
{
}

VnxPluginBridge::~VnxPluginBridge()
{
    shutdown();
}

void VnxPluginBridge::start (const std::string& hubAddress, const std::string& registrationName)
{
    if (running.load())
        shutdown();

    running = communicator.start (hubAddress, registrationName, HubProtocol::RegistrationCode);
}

void VnxPluginBridge::shutdown()
{
    communicator.shutdown();
    running = false;
}

void VnxPluginBridge::setHardwareTarget (const std::string& hardwareId)
{
    if (hardwareId.size() > HubProtocol::MaxHardwareIdLength || ! communicator.isConnected())
        return;

    const auto packet = WireFormat::encodeHardwareTarget (hardwareId);
    communicator.queuePacket (packet.data(), packet.size());
}

void VnxPluginBridge::sendControlChanged (unsigned char controlId, unsigned short value)
{
    communicator.queueControlChange (controlId, value);
}

void VnxPluginBridge::sendFullState (std::span<const WireFormat::ControlValue> values)
{
    communicator.sendFullState (values);
}

bool VnxPluginBridge::isRunning() const
{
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
