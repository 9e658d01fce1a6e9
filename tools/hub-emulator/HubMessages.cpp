/*
 * Turns the bytes a plug-in sends into messages and renders a message as one line of text. feed()
 * gathers bytes until a whole packet is there and passes a view of it to the callback;
 * parseMessages() splits such a packet by the length each message carries and fills in the fields
 * of the types it knows. The only state is the bytes still waiting in the parser, so each
 * connection needs a parser of its own, fed in order of arrival.
 */
#include "tools/hub-emulator/HubMessages.h"

#include "hub/HubProtocol.h"

#include <algorithm>
#include <cstdio>

using namespace HubProtocol;

namespace
{
    uint16_t readU16 (std::span<const uint8_t> bytes, size_t at)
    {
        // Low byte first: 0x34 0x12 reads as 0x1234. Callers make sure that at + 1 is inside the
        // span.
        return static_cast<uint16_t> (bytes[at] | (bytes[at + 1] << 8));
    }

    bool startsHeader (const std::vector<uint8_t>& bytes, size_t at)
    {
        return bytes[at] == (Magic & 0xff) && bytes[at + 1] == (Magic >> 8) && bytes[at + 2] == ProtocolVersion;
    }

    // Reads "n, n bytes of name, trailer" from a payload; false if it does not fit.
    bool readNamed (HubMessage& message, size_t trailerSize)
    {
        const auto& p = message.payload;

        // The empty test has to come before p[0] is read. A three-letter name with a two-byte
        // trailer needs 1 + 3 + 2 = 6 bytes; extra bytes are tolerated.
        if (p.empty() || p.size() < 1u + p[0] + trailerSize)
            return false;

        message.name.assign (p.begin() + 1, p.begin() + 1 + p[0]);
        const auto trailer = std::span<const uint8_t> (p).subspan (1u + p[0]);

        if (trailerSize == 2)
            message.registrationCode = readU16 (trailer, 0);
        else
            message.result = trailer[0];

        return true;
    }
} // namespace

std::string HubMessage::describe() const
{
    char text[160];

    if (type == "PLUG")
        std::snprintf (text, sizeof (text), "PLUG name=\"%s\" code=0x%04X", name.c_str(), registrationCode);
    else if (type == "CTRL")
        std::snprintf (text, sizeof (text), "CTRL control=%u value=%u", controlId, value);
    else if (type == "HATG")
        std::snprintf (text, sizeof (text), "HATG hardware=\"%s\" result=%u", name.c_str(), result);
    else if (type == "PING")
        std::snprintf (text, sizeof (text), "PING");
    else
        std::snprintf (text, sizeof (text), "%s (unknown type, %zu payload bytes)", type.c_str(), payload.size());

    return text;
}

void HubStreamParser::feed (const uint8_t* bytes, size_t length, const PacketCallback& onPacket)
{
    pending.insert (pending.end(), bytes, bytes + length);
    size_t start = 0;

    while (pending.size() - start >= HeaderSize)
    {
        if (! startsHeader (pending, start))
        {
            ++start;
            continue;
        }

        // The length field at offset 3 counts only what follows the header.
        const auto packetSize = HeaderSize + readU16 (pending, start + 3);

        if (pending.size() - start < packetSize)
            break;

        // The view points into pending, so it is valid only during the callback, which must not
        // feed this parser again.
        onPacket (std::span<const uint8_t> (pending.data() + start, packetSize));
        start += packetSize;
    }

    pending.erase (pending.begin(), pending.begin() + static_cast<std::ptrdiff_t> (start));
}

std::vector<HubMessage> HubStreamParser::parseMessages (std::span<const uint8_t> packet)
{
    std::vector<HubMessage> messages;

    if (packet.size() < HeaderSize)
        return messages;

    const size_t count = packet[5];
    size_t at = HeaderSize;

    for (size_t i = 0; i < count && packet.size() - at >= MessageHeadSize; ++i)
    {
        const size_t messageLength = readU16 (packet, at);

        // A length of 0 would never advance, and one past the end would read outside the packet.
        // Messages already parsed are still returned.
        if (messageLength < MessageHeadSize || messageLength > packet.size() - at)
            break;

        HubMessage message;
        message.type.assign (reinterpret_cast<const char*> (packet.data() + at + 2), 4);
        message.version = packet[at + 6];
        message.payload.assign (packet.begin() + static_cast<std::ptrdiff_t> (at + MessageHeadSize),
                                packet.begin() + static_cast<std::ptrdiff_t> (at + messageLength));

        if (message.type == "CTRL" && message.payload.size() >= 3)
        {
            message.controlId = message.payload[0];
            message.value = readU16 (message.payload, 1);
        }
        else if (message.type == "PLUG")
        {
            // The result is ignored on purpose of keeping the message: a payload that does not fit
            // leaves name and code at their defaults.
            readNamed (message, 2);
        }
        else if (message.type == "HATG")
        {
            readNamed (message, 1);
        }

        messages.push_back (std::move (message));
        at += messageLength;
    }

    return messages;
}
