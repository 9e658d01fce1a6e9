#pragma once

#include <cstddef>
#include <cstdint>

// Constants of the hub protocol that the plug-in and our hub emulator share.
namespace HubProtocol
{
    // TCP port the hub listens on, on whatever address the user configured.
    constexpr uint16_t Port = 33017;

    // Sent with every registration and echoed by the hub; an answer with another code is not ours.
    constexpr uint16_t RegistrationCode = 0x4C47;

    constexpr uint16_t Magic = 0x3D23;
    constexpr uint8_t ProtocolVersion = 1;
    constexpr uint8_t MessageVersion = 1;

    constexpr size_t HeaderSize = 18;
    constexpr size_t MessageHeadSize = 7; // length, type code, version

    // One socket read and one queue slot hold at most this many bytes.
    constexpr size_t MaxPacketSize = 1024;

    constexpr size_t MaxRegistrationNameLength = 42;
    constexpr size_t MaxHardwareIdLength = 43;

    // The full-state packet must stay within this size, which allows 49 control messages.
    constexpr size_t MaxBatchPacketSize = 512;

    // The largest packet of one message the plug-in sends: a "HATG" with a 43-byte ID (a "PLUG"
    // with a 42-byte name is as long). Everything but the full-state batch fits in it.
    constexpr size_t MaxSingleMessagePacketSize = HeaderSize + MessageHeadSize + 1 + MaxHardwareIdLength + 1;
    static_assert (HeaderSize + MessageHeadSize + 1 + MaxRegistrationNameLength + 2 <= MaxSingleMessagePacketSize);

    constexpr size_t ControlMessageSize = 10;
    constexpr size_t ControlPacketSize = HeaderSize + ControlMessageSize;
    constexpr size_t PingPacketSize = HeaderSize + MessageHeadSize;
    constexpr size_t MaxBatchControlCount = (MaxBatchPacketSize - HeaderSize) / ControlMessageSize;

    // Controls 0 to 21 are parameters; 22 carries the gain meter and only the hub sends it.
    constexpr uint8_t ParameterCount = 22;
    constexpr uint8_t GainMeterControlId = 22;
} // namespace HubProtocol
