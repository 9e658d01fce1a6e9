#include "hub/WireFormat.h"

#include <cstring>
#include <memory>

// Feeds arbitrary reads to the decoder the way the receive thread does: copied into a zeroed
// buffer of exactly 1024 bytes. The buffer lives on the heap, so any read past its end lands in
// the address sanitizer's red zone.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    constexpr size_t bufferSize = HubProtocol::MaxPacketSize;
    auto buffer = std::make_unique<uint8_t[]> (bufferSize);
    std::memset (buffer.get(), 0, bufferSize);

    const auto bytesRead = size < bufferSize ? size : bufferSize;

    if (bytesRead > 0)
        std::memcpy (buffer.get(), data, bytesRead);

    const auto commands = WireFormat::decode (std::span<const uint8_t, bufferSize> (buffer.get(), bufferSize), bytesRead);

    // Names longer than 64 bytes are never decoded.
    for (const auto& command : commands)
    {
        const std::string* name = nullptr;

        switch (command->commandType())
        {
            case CommandType::HardwareRegistration: name = &static_cast<const HardwareRegistrationCommand&> (*command).name; break;
            case CommandType::PluginRegistration: name = &static_cast<const PluginRegistrationCommand&> (*command).name; break;
            case CommandType::AvailableHardware: name = &static_cast<const AvailableHardwareCommand&> (*command).hardwareId; break;
            case CommandType::HardwareTarget: name = &static_cast<const HardwareTargetCommand&> (*command).hardwareId; break;
            case CommandType::ConnectionToHardwareLost: name = &static_cast<const ConnectionToHardwareLostCommand&> (*command).hardwareId; break;
            case CommandType::ControlChanged: break;
        }

        if (name != nullptr && name->size() > 64)
            __builtin_trap();
    }

    return 0;
}
