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

            size_t size() const noexcept { return bytes.size(); }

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

        // The bytes after a named message's name: a u16 for registrations, one byte otherwise.
        size_t trailerSizeOf (NamedType type) noexcept
        {
            return (type == NamedType::PluginRegistration || type == NamedType::HardwareRegistration) ? 2 : 1;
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

            const auto trailerSize = trailerSizeOf (type);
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
namespace
{
    using WireFormat::ReadView;

    constexpr bool isAsciiLetter (uint8_t c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

    // Whether the bytes at p, as far as they have arrived, can be a message the hub laid out as
    // it should: a type code of four letters, message version 1 and a length field that matches
    // its layout, at most 74 bytes. Only such a message is worth waiting for across reads;
    // anything else is decoded as far as the read goes and then given up.
    bool couldBeSoundMessage (const ReadView& in, size_t p) noexcept
    {
        const auto available = in.size() - p;

        if (available == 0)
            return true;

        const size_t length = available >= 2 ? in.u16 (p) : in.u8 (p);

        if (length < MessageHeadSize || length > StreamDecoder::MaxMessageSize)
            return false;

        for (size_t i = 0; i < std::min<size_t> (available - 2, TypeCodeSize) && available > 2; ++i)
            if (! isAsciiLetter (in.u8 (p + 2 + i)))
                return false;

        if (available < MessageHeadSize)
            return true;

        if (in.u8 (p + 6) != MessageVersion)
            return false;

        const auto code = in.typeCode (p + 2);

        if (code == "CTRL")
            return length == ControlMessageSize;

        const auto type = WireFormat::namedTypeOf (code);

        // A type this decoder does not know is passed by its length field, which is all that
        // has to arrive for it.
        if (type == WireFormat::NamedType::None)
            return true;

        const size_t trailerSize = WireFormat::trailerSizeOf (type);

        if (available < 8)
            return length >= 8 + trailerSize;

        const size_t nameLength = in.u8 (p + 7);
        return nameLength <= NameLengthLimit && length == 8 + nameLength + trailerSize;
    }

    // Whether the bytes at p can be a packet the hub laid out as it should, as far as they have
    // arrived: a body length that suits the message count, and a first message that could be
    // sound. What has not arrived yet counts as sound.
    bool couldBeSoundPacket (const ReadView& in, size_t p) noexcept
    {
        if (! in.has (p, 6))
            return true;

        const size_t count = in.u8 (p + 5);
        const size_t body = in.u16 (p + 3);

        if (count == 0 ? body != 0 : (body < count * MessageHeadSize || body > count * StreamDecoder::MaxMessageSize))
            return false;

        return ! in.has (p, HeaderSize) || couldBeSoundMessage (in, p + HeaderSize);
    }

    // A name may hold the header's bytes, and a read may begin inside it. The read, which begins
    // at start after the kept beginning of a message the packet owes, continues that message
    // rather than being a packet of its own when the message ends soundly within it, what follows
    // is sound too (the packet's next message, or a header once it owes no more), and the read
    // taken as a packet of its own would not be. A packet the hub sent by itself never loses to
    // this: it is sound.
    bool continuesKeptMessage (const ReadView& in, size_t start, unsigned messagesLeft)
    {
        if (start == 0 || messagesLeft == 0 || ! couldBeSoundMessage (in, 0) || couldBeSoundPacket (in, start))
            return false;

        WireFormat::Commands ignored;
        const auto advance = WireFormat::decodeMessageAt (in, 0, ignored);

        if (! advance || *advance <= start || *advance > in.size())
            return false;

        const auto next = *advance;

        if (next == in.size())
            return true;

        return messagesLeft > 1 ? couldBeSoundMessage (in, next) : in.couldBeHeaderStart (next);
    }

    enum class HeaderAt
    {
        None,
        Unfinished,
        Complete
    };

    HeaderAt headerAt (const ReadView& in, size_t p) noexcept
    {
        if (! in.couldBeHeaderStart (p))
            return HeaderAt::None;

        const auto available = in.size() - p;

        // A header that announces no message is passed whole, as in one read, and so never waits.
        if (available < 6 || (available < HeaderSize && in.u8 (p + 5) != 0))
            return HeaderAt::Unfinished;

        return HeaderAt::Complete;
    }
} // namespace

void StreamDecoder::reset() noexcept
{
    kept = 0;
    messagesLeft = 0;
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

    const auto received = std::min (count, BufferSize - kept);
    auto start = kept; // where this read's bytes begin
    auto end = kept + received;

    // A read that begins with a header (magic and protocol version 1) is a packet the hub sent
    // by itself: whatever the last read left unfinished is given up, so that this packet decodes
    // exactly as it would alone; a packet that announced more messages than it carried ends
    // here, so the next header is never read as its missing message. Only bytes that continue
    // a partly received message are joined, and they begin that way only inside a name holding
    // "#=\1" (a message or body length of 0x3D23 is never sound): such a read continues the
    // message when only that reading is sound (continuesKeptMessage).
    if (start > 0 || messagesLeft > 0)
    {
        const ReadView fresh (std::span<const uint8_t, MaxPacketSize> (buffer), end);

        if (received >= 3 && fresh.couldBeHeaderStart (start) && ! continuesKeptMessage (fresh, start, messagesLeft))
        {
            std::memmove (buffer.data(), buffer.data() + start, received);
            start = 0;
            end = received;
            kept = 0;
            messagesLeft = 0;
        }
    }

    std::fill (buffer.begin() + static_cast<std::ptrdiff_t> (end), buffer.end(), uint8_t { 0 });

    const ReadView in (std::span<const uint8_t, MaxPacketSize> (buffer), end);
    Commands commands;
    size_t p = 0;
    unsigned left = 0;
    bool packetSound = false; // every message of the current packet so far could be sound

    if (messagesLeft > 0)
    {
        // The last read ended inside a sound packet that owes messages, possibly inside one of
        // them (the kept bytes). The packet goes on only if what follows continues it soundly;
        // otherwise it is given up and this read is scanned from its own first byte.
        if (couldBeSoundMessage (in, 0))
        {
            left = messagesLeft;
            packetSound = true;
        }
        else
            p = start;
    }
    else if (kept > 0)
    {
        // The kept bytes start a header: still short of one, they wait on; not a header after all,
        // or one that announces no message, and this read is scanned from its own first byte.
        const auto header = headerAt (in, 0);

        if (header == HeaderAt::Unfinished)
        {
            keepFrom (0, end, 0);
            return commands;
        }

        if (header == HeaderAt::None || in.u8 (5) == 0)
            p = start;
    }

    kept = 0;
    messagesLeft = 0;

    // From here on as in one read: the same header scan and advance distances. Only the end
    // differs: what is unfinished there waits for the next read when it belongs to a sound
    // packet, and is given up otherwise.
    for (;;)
    {
        if (left > 0)
        {
            const bool sound = couldBeSoundMessage (in, p);

            if (p < end)
            {
                const auto advance = decodeMessageAt (in, p, commands);

                if (advance && p + *advance <= end)
                {
                    packetSound = packetSound && sound;
                    p += *advance;
                    --left;
                    continue;
                }
            }

            if (packetSound && sound)
                keepFrom (p, end, left);

            return commands;
        }

        if (p >= end)
            return commands;

        switch (headerAt (in, p))
        {
            case HeaderAt::None:
                p += Advance::BadHeader;
                break;

            case HeaderAt::Unfinished:
                keepFrom (p, end, 0);
                return commands;

            case HeaderAt::Complete:
                left = in.u8 (p + 5);
                packetSound = true;
                p += HeaderSize;
                break;
        }
    }
}
