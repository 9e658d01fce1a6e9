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

namespace
{
    std::vector<std::string> summaries (const WireFormat::Commands& commands)
    {
        std::vector<std::string> texts;
        for (const auto& command : commands)
            texts.push_back (summary (*command));
        return texts;
    }

    // Packets as the hub sends them, one of which follows the fuzzed stream in a read of its own.
    EncodedPacket validPacket (uint32_t choice)
    {
        PacketWriter writer;

        switch (choice % 5)
        {
            case 0:
                writer.addControlChange (15, 777);
                break;
            case 1:
                for (uint8_t id = 0; id < 22; ++id)
                    writer.addControlChange (id, static_cast<uint16_t> (id * 100));
                break;
            case 2:
                writer.addAvailableHardware ("GRVK000002", 1);
                writer.addConnectionLost ("GRVK000001", 0);
                break;
            case 3:
                writer.addRegistration ("0123456789abcdef0123456789abcdef", HubProtocol::RegistrationCode);
                writer.addHardwareTarget ("GRVK000003", 1);
                break;
            default:
                // Names holding the header's bytes, where a read may begin.
                writer.addAvailableHardware ("GRVK#=\x01\x0A\x07\x01"
                                             "01",
                                             1);
                writer.addConnectionLost ("#=\x01#=\x01", 0);
                writer.addControlChange (21, 128);
                break;
        }

        return writer.finish();
    }
} // namespace

// The first byte seeds the sizes of the reads; the rest is the stream the hub sends. It is
// decoded by the stream decoder in those reads, then a valid packet follows in a read of its own.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    uint32_t seed = data[0];
    const auto* stream = data + 1;
    const auto streamSize = size - 1;

    const auto oneRead = decodeAsOneRead (stream, streamSize);

    // One read into a fresh decoder is decoded as by itself, except that what is unfinished at
    // its end waits instead of being read from the zeros after the data.
    if (streamSize > 0 && streamSize <= bufferSize)
    {
        StreamDecoder single;
        std::memcpy (single.freeSpace().data(), stream, streamSize);
        const auto texts = summaries (single.decodeReceived (streamSize));

        if (texts.size() > oneRead.size() || ! std::equal (texts.begin(), texts.end(), oneRead.begin()))
            __builtin_trap();
    }

    StreamDecoder decoder;

    for (size_t done = 0; done < streamSize;)
    {
        seed = seed * 1103515245u + 12345u;
        const auto space = decoder.freeSpace();
        size_t count = 1 + (seed >> 16) % 300;
        count = std::min ({ count, space.size(), streamSize - done });

        std::memcpy (space.data(), stream + done, count);
        done += count;

        for (const auto& command : decoder.decodeReceived (count))
            if (nameOf (*command).size() > 64)
                __builtin_trap();

        // What waits for the next read is never more than one message, whatever arrives.
        if (decoder.keptBytes() > StreamDecoder::MaxKeptBytes)
            __builtin_trap();
    }

    // Whatever came before, a valid packet that begins a read of its own gives exactly its own
    // commands, as the last ones, and leaves nothing waiting, also when the socket cuts it in two
    // reads anywhere after its first three bytes (inside a name holding the header's bytes too).
    const auto packet = validPacket (data[0]);
    const auto expected = decodeAsOneRead (packet.data(), packet.size());
    seed = seed * 1103515245u + 12345u;
    const auto cut = 3 + (seed >> 16) % (packet.size() - 2); // 3 to the whole packet

    if (expected.empty() || decoder.freeSpace().size() < packet.size())
        __builtin_trap();

    std::vector<std::string> texts;

    for (const auto& [from, to] : { std::pair<size_t, size_t> { 0, cut }, std::pair<size_t, size_t> { cut, packet.size() } })
    {
        if (from == to)
            continue;

        const auto space = decoder.freeSpace();
        std::memcpy (space.data(), packet.data() + from, to - from);
        const auto part = summaries (decoder.decodeReceived (to - from));
        texts.insert (texts.end(), part.begin(), part.end());
    }

    if (texts != expected || decoder.keptBytes() != 0)
        __builtin_trap();

    return 0;
}
