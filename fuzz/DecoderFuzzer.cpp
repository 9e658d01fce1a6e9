#include "hub/WireFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr size_t bufferSize = HubProtocol::MaxPacketSize;

    std::string nameOf (const ICommand& command)
    {
        switch (command.commandType())
        {
            case CommandType::HardwareRegistration: return static_cast<const HardwareRegistrationCommand&> (command).name;
            case CommandType::PluginRegistration: return static_cast<const PluginRegistrationCommand&> (command).name;
            case CommandType::AvailableHardware: return static_cast<const AvailableHardwareCommand&> (command).hardwareId;
            case CommandType::HardwareTarget: return static_cast<const HardwareTargetCommand&> (command).hardwareId;
            case CommandType::ConnectionToHardwareLost: return static_cast<const ConnectionToHardwareLostCommand&> (command).hardwareId;
            case CommandType::ControlChanged: break;
        }

        return {};
    }

    // Enough of a command to tell two decodings apart.
    std::string summary (const ICommand& command)
    {
        auto text = std::to_string (static_cast<int> (command.commandType())) + ":" + nameOf (command);

        if (command.commandType() == CommandType::ControlChanged)
        {
            const auto& control = static_cast<const ControlChangedCommand&> (command);
            text += std::to_string (control.controlId) + "=" + std::to_string (control.value);
        }

        return text;
    }

    // The read the way the receive thread once decoded it: copied into a zeroed buffer of exactly
    // 1024 bytes. The buffer lives on the heap, so any read past its end lands in the address
    // sanitizer's red zone.
    std::vector<std::string> decodeAsOneRead (const uint8_t* data, size_t size)
    {
        auto buffer = std::make_unique<uint8_t[]> (bufferSize);
        std::memset (buffer.get(), 0, bufferSize);

        const auto bytesRead = size < bufferSize ? size : bufferSize;

        if (bytesRead > 0)
            std::memcpy (buffer.get(), data, bytesRead);

        std::vector<std::string> texts;

        for (const auto& command : WireFormat::decode (std::span<const uint8_t, bufferSize> (buffer.get(), bufferSize), bytesRead))
        {
            // Names longer than 64 bytes are never decoded.
            if (nameOf (*command).size() > 64)
                __builtin_trap();

            texts.push_back (summary (*command));
        }

        return texts;
    }
} // namespace

// The first byte seeds the sizes of the reads; the rest is the stream the hub sends. It is
// decoded by the stream decoder in those reads, and by itself as one read.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    uint32_t seed = data[0];
    const auto* stream = data + 1;
    const auto streamSize = size - 1;

    const auto oneRead = decodeAsOneRead (stream, streamSize);

    StreamDecoder decoder;
    std::vector<std::string> inReads;

    for (size_t done = 0; done < streamSize;)
    {
        seed = seed * 1103515245u + 12345u;
        const auto space = decoder.freeSpace();
        size_t count = 1 + (seed >> 16) % 300;
        count = std::min ({ count, space.size(), streamSize - done });

        std::memcpy (space.data(), stream + done, count);
        done += count;

        for (const auto& command : decoder.decodeReceived (count))
            inReads.push_back (summary (*command));

        // What waits for the next read stays below one buffer, whatever arrives.
        if (decoder.keptBytes() >= StreamDecoder::BufferSize)
            __builtin_trap();
    }

    // Within one buffer, reads change nothing but the end: what is still unfinished there waits
    // instead of being read from the zeros after the data.
    if (streamSize <= bufferSize)
    {
        if (inReads.size() > oneRead.size() || ! std::equal (inReads.begin(), inReads.end(), oneRead.begin()))
            __builtin_trap();
    }

    return 0;
}
