#include "hub/WireFormat.h"

#include <algorithm>
#include <cstring>

using namespace HubProtocol;

namespace
{
    void writeU16 (uint8_t* at, uint16_t value) noexcept
    {
        at[0] = static_cast<uint8_t> (value & 0xff);
        at[1] = static_cast<uint8_t> (value >> 8);
    }

    constexpr size_t TypeCodeSize = 4;

    // A name length byte above this marks a message the decoder does not read as named.
    constexpr size_t NameLengthLimit = 64;
} // namespace

//==============================================================================
PacketWriter::PacketWriter (size_t maxPacketSize) noexcept
    : limit (std::min (maxPacketSize, MaxPacketSize))
{
    packet.length = HeaderSize;
}

uint8_t* PacketWriter::appendMessage (std::string_view typeCode, size_t payloadSize) noexcept
{
    const auto messageLength = MessageHeadSize + payloadSize;

    if (typeCode.size() != TypeCodeSize || packet.length + messageLength > limit || count == 255)
        return nullptr;

    auto* message = packet.bytes.data() + packet.length;
    writeU16 (message, static_cast<uint16_t> (messageLength));
    std::memcpy (message + 2, typeCode.data(), TypeCodeSize);
    message[6] = MessageVersion;

    packet.length += messageLength;
    ++count;
    return message + MessageHeadSize;
}

bool PacketWriter::addNamed (std::string_view typeCode, std::string_view name, size_t maxNameLength,
                             uint16_t trailer, size_t trailerSize) noexcept
{
    if (name.size() > maxNameLength || name.size() > 255)
        return false;

    auto* payload = appendMessage (typeCode, 1 + name.size() + trailerSize);

    if (payload == nullptr)
        return false;

    payload[0] = static_cast<uint8_t> (name.size());
    std::memcpy (payload + 1, name.data(), name.size());

    if (trailerSize == 2)
        writeU16 (payload + 1 + name.size(), trailer);
    else
        payload[1 + name.size()] = static_cast<uint8_t> (trailer);

    return true;
}

bool PacketWriter::addRegistration (std::string_view name, uint16_t registrationCode) noexcept
{
    return addNamed ("PLUG", name, MaxRegistrationNameLength, registrationCode, 2);
}

bool PacketWriter::addPing() noexcept
{
    return appendMessage ("PING", 0) != nullptr;
}

bool PacketWriter::addControlChange (uint8_t controlId, uint16_t value) noexcept
{
    auto* payload = appendMessage ("CTRL", 3);

    if (payload == nullptr)
        return false;

    payload[0] = controlId;
    writeU16 (payload + 1, value);
    return true;
}

bool PacketWriter::addHardwareTarget (std::string_view hardwareId, uint8_t result) noexcept
{
    return addNamed ("HATG", hardwareId, MaxHardwareIdLength, result, 1);
}

bool PacketWriter::addAvailableHardware (std::string_view hardwareId, uint8_t state) noexcept
{
    return addNamed ("AHWL", hardwareId, 255, state, 1);
}

bool PacketWriter::addConnectionLost (std::string_view hardwareId, uint8_t reason) noexcept
{
    return addNamed ("CTHL", hardwareId, 255, reason, 1);
}

bool PacketWriter::addHardwareRegistration (std::string_view name, uint16_t value) noexcept
{
    return addNamed ("REGX", name, 255, value, 2);
}

bool PacketWriter::addRawMessage (std::string_view typeCode, uint8_t version, std::span<const uint8_t> payload,
                                  std::optional<uint16_t> lengthField) noexcept
{
    auto* body = appendMessage (typeCode, payload.size());

    if (body == nullptr)
        return false;

    if (! payload.empty())
        std::memcpy (body, payload.data(), payload.size());

    body[-1] = version;

    if (lengthField)
        writeU16 (body - MessageHeadSize, *lengthField);

    return true;
}

const EncodedPacket& PacketWriter::finish() noexcept
{
    if (count == 0)
    {
        packet.length = 0;
        return packet;
    }

    auto* header = packet.bytes.data();
    writeU16 (header, Magic);
    header[2] = ProtocolVersion;
    writeU16 (header + 3, static_cast<uint16_t> (packet.length - HeaderSize));
    header[5] = static_cast<uint8_t> (count);
    std::memset (header + 6, 0, HeaderSize - 6);
    return packet;
}

//==============================================================================
namespace WireFormat
{
    EncodedPacket encodeRegistration (std::string_view name, uint16_t registrationCode) noexcept
    {
        PacketWriter writer;
        writer.addRegistration (name, registrationCode);
        return writer.finish();
    }

    EncodedPacket encodePing() noexcept
    {
        PacketWriter writer;
        writer.addPing();
        return writer.finish();
    }

    EncodedPacket encodeControlChange (uint8_t controlId, uint16_t value) noexcept
    {
        PacketWriter writer;
        writer.addControlChange (controlId, value);
        return writer.finish();
    }

    EncodedPacket encodeHardwareTarget (std::string_view hardwareId) noexcept
    {
        PacketWriter writer;
        writer.addHardwareTarget (hardwareId);
        return writer.finish();
    }

    EncodedPacket encodeControlBatch (std::span<const ControlValue> values) noexcept
    {
        PacketWriter writer (MaxBatchPacketSize);

        if (values.size() <= MaxBatchControlCount)
            for (const auto& v : values)
                writer.addControlChange (v.controlId, v.value);

        return writer.finish();
    }

    //==========================================================================
    namespace
    {
        // Bounds-checked view of the first limit bytes of the decode buffer: every field is
        // checked with has() first.
        class ReadView
        {
        public:
            ReadView (std::span<const uint8_t, MaxPacketSize> b, size_t limit)
                : bytes (b.data(), std::min (limit, b.size()))
            {
            }

            bool has (size_t position, size_t count) const noexcept
            {
                return position <= bytes.size() && count <= bytes.size() - position;
            }

            uint8_t u8 (size_t position) const noexcept { return bytes[position]; }

            uint16_t u16 (size_t position) const noexcept
            {
                return static_cast<uint16_t> (bytes[position] | (bytes[position + 1] << 8));
            }

            std::string_view typeCode (size_t position) const noexcept
            {
                return { reinterpret_cast<const char*> (bytes.data() + position), TypeCodeSize };
            }

            // A name ends early at its first zero byte.
            std::string name (size_t position, size_t length) const
            {
                const auto* begin = bytes.data() + position;
                const auto* end = std::find (begin, begin + length, uint8_t { 0 });
                return { begin, end };
            }

            // The header checks of the scan: magic and protocol version.
            bool isHeader (size_t position) const noexcept
            {
                return has (position, 6) && u16 (position) == Magic && u8 (position + 2) == ProtocolVersion;
            }

            // The bytes from position to the end could be the beginning of a header.
            bool couldBeHeaderStart (size_t position) const noexcept
            {
                const uint8_t start[] = { static_cast<uint8_t> (Magic & 0xff), static_cast<uint8_t> (Magic >> 8), ProtocolVersion };
                const auto available = bytes.size() - position;

                for (size_t i = 0; i < std::min (available, sizeof (start)); ++i)
                    if (bytes[position + i] != start[i])
                        return false;

                return true;
            }

        private:
            std::span<const uint8_t> bytes;
        };

        enum class NamedType
        {
            None,
            PluginRegistration,
            HardwareRegistration,
            AvailableHardware,
            HardwareTarget,
            ConnectionLost
        };

        NamedType namedTypeOf (std::string_view code) noexcept
        {
            if (code == "PLUG")
                return NamedType::PluginRegistration;
            if (code == "REGX")
                return NamedType::HardwareRegistration;
            if (code == "AHWL")
                return NamedType::AvailableHardware;
            if (code == "HATG")
                return NamedType::HardwareTarget;
            if (code == "CTHL")
                return NamedType::ConnectionLost;
            return NamedType::None;
        }

        std::shared_ptr<ICommand> makeNamedCommand (NamedType type, std::string name, uint16_t field)
        {
            switch (type)
            {
                case NamedType::PluginRegistration:
                    return std::make_shared<PluginRegistrationCommand> (std::move (name), field);
                case NamedType::HardwareRegistration:
                    return std::make_shared<HardwareRegistrationCommand> (std::move (name), field);
                case NamedType::AvailableHardware:
                    return std::make_shared<AvailableHardwareCommand> (std::move (name), static_cast<AvailableHardwareCommand::AvailableHardwareState> (field));
                case NamedType::HardwareTarget:
                    return std::make_shared<HardwareTargetCommand> (std::move (name), field != 0);
                case NamedType::ConnectionLost:
                    return std::make_shared<ConnectionToHardwareLostCommand> (std::move (name), static_cast<ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason> (field));
                case NamedType::None:
                    break;
            }

            return {};
        }

        // Produces a command only when the message is complete within the view, and then its
        // advance equals the bytes it was read from; nothing when a field lies past the view.
        std::optional<size_t> decodeMessageAt (const ReadView& in, size_t p, Commands& out)
        {
            if (! in.has (p, 2))
                return std::nullopt;

            const auto messageLength = in.u16 (p);

            if (messageLength == 0)
                return Advance::EmptyMessage;

            if (! in.has (p, MessageHeadSize))
                return std::nullopt;

            const auto code = in.typeCode (p + 2);
            const auto version = in.u8 (p + 6);

            if (code == "CTRL")
            {
                // Another version may lay its payload out differently: reading it as version 1
                // would change a control the hub never meant to change.
                if (version != MessageVersion)
                    return Advance::OtherVersionMessage;

                if (! in.has (p, ControlMessageSize))
                    return std::nullopt;

                out.push_back (std::make_shared<ControlChangedCommand> (in.u8 (p + 7), in.u16 (p + 8)));
                return ControlMessageSize;
            }

            const auto type = namedTypeOf (code);

            // Skipped by its own length; a length shorter than a message head still moves on by
            // a whole head, so a malformed message can never hold the decoder in place.
            if (type == NamedType::None)
                return std::max<size_t> (messageLength, MessageHeadSize);

            const bool isRegistration = type == NamedType::PluginRegistration;

            if (version != MessageVersion)
                return isRegistration ? Advance::UnreadNamedMessage : Advance::OtherVersionMessage;

            if (! in.has (p, 8))
                return std::nullopt;

            const size_t nameLength = in.u8 (p + 7);

            if (nameLength > NameLengthLimit)
            {
                if (! isRegistration)
                    return Advance::UnreadNamedMessage;

                out.push_back (makeNamedCommand (type, {}, 0));
                return Advance::OversizedRegistration;
            }

            const size_t trailerSize = (isRegistration || type == NamedType::HardwareRegistration) ? 2 : 1;
            const auto trailerPosition = p + 8 + nameLength;

            if (! in.has (trailerPosition, trailerSize))
                return std::nullopt;

            const uint16_t trailer = trailerSize == 2 ? in.u16 (trailerPosition) : in.u8 (trailerPosition);
            out.push_back (makeNamedCommand (type, in.name (p + 8, nameLength), trailer));
            return 8 + nameLength + trailerSize;
        }
    } // namespace

    std::optional<size_t> decodeMessage (std::span<const uint8_t, MaxPacketSize> buffer, size_t position, Commands& out)
    {
        return decodeMessageAt (ReadView (buffer, MaxPacketSize), position, out);
    }

    Commands decode (std::span<const uint8_t, MaxPacketSize> buffer, size_t bytesRead)
    {
        const ReadView in (buffer, MaxPacketSize);
        const auto end = std::min (bytesRead, MaxPacketSize);
        Commands commands;
        size_t p = 0;

        while (p < end)
        {
            if (! in.isHeader (p))
            {
                p += Advance::BadHeader;
                continue;
            }

            const auto messageCount = in.u8 (p + 5);
            p += HeaderSize;

            for (unsigned i = 0; i < messageCount && p < MaxPacketSize; ++i)
            {
                const auto advance = decodeMessageAt (in, p, commands);

                // Whatever follows lies inside the dropped message's fields: nothing more to read.
                if (! advance)
                    return commands;

                p += *advance;
            }
        }

        return commands;
    }

    Commands decode (const uint8_t* bytes, size_t length)
    {
        ReadBuffer buffer {};
        const auto count = std::min (length, buffer.size());

        if (count > 0)
            std::memcpy (buffer.data(), bytes, count);

        return decode (std::span<const uint8_t, MaxPacketSize> (buffer), count);
    }
} // namespace WireFormat

//==============================================================================
void StreamDecoder::reset() noexcept
{
    kept = 0;
    messagesLeft = 0;
    scanSkip = 0;
}

void StreamDecoder::keepFrom (size_t position, size_t end, unsigned messagesLeftInPacket) noexcept
{
    kept = end - position;
    messagesLeft = messagesLeftInPacket;

    if (position > 0 && kept > 0)
        std::memmove (buffer.data(), buffer.data() + position, kept);
}

WireFormat::Commands StreamDecoder::decodeReceived (size_t count)
{
    using namespace WireFormat;

    const auto end = kept + std::min (count, BufferSize - kept);
    std::fill (buffer.begin() + static_cast<std::ptrdiff_t> (end), buffer.end(), uint8_t { 0 });

    const std::span<const uint8_t, MaxPacketSize> bytes (buffer);
    const ReadView available (bytes, end);
    const bool bufferFull = end == BufferSize;

    Commands commands;
    size_t p = scanSkip;
    auto left = messagesLeft;
    scanSkip = 0;

    for (;;)
    {
        if (left > 0)
        {
            if (p >= MaxPacketSize)
            {
                left = 0; // the rest of this packet lies beyond the unit; drop it
                continue;
            }

            const auto advance = decodeMessageAt (available, p, commands);

            if (advance && p + *advance <= end)
            {
                p += *advance;
                --left;
                continue;
            }

            // The message goes on in the next read. Only when the whole buffer is this one
            // message can more bytes not help: then it is dropped with its packet, as in a read of
            // 1024 bytes.
            if (p > 0 || ! bufferFull)
                keepFrom (p, end, left);
            else
                keepFrom (end, end, 0);

            return commands;
        }

        if (p >= end)
        {
            // The scan may have stepped past what has arrived; the next read begins there.
            scanSkip = std::min (p - end, Advance::BadHeader - 1);
            keepFrom (end, end, 0);
            return commands;
        }

        if (end - p < HeaderSize && available.couldBeHeaderStart (p))
        {
            keepFrom (p, end, 0);
            return commands;
        }

        if (! available.isHeader (p))
        {
            p += Advance::BadHeader;
            continue;
        }

        left = available.u8 (p + 5);
        p += HeaderSize;

        if (p >= MaxPacketSize)
            left = 0;
    }
}
