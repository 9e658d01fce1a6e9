#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// The hub's side of the wire format: what the plug-in sends, read as a hub reads it.

// One message from a plug-in. Fields not carried by its type stay zero or empty.
struct HubMessage
{
    std::string type; // the four letters of the type code
    uint8_t version = 0;
    std::string name;              // "PLUG": instance name; "HATG": hardware ID
    uint16_t registrationCode = 0; // "PLUG"
    uint8_t controlId = 0;         // "CTRL"
    uint16_t value = 0;            // "CTRL"
    uint8_t result = 0;            // "HATG": the trailing byte (0 in a request)
    std::vector<uint8_t> payload;  // the raw payload, for any type

    std::string describe() const;
};

// Joins a client's byte stream into whole packets, using the header's body length (a hub, unlike
// the plug-in, does not rely on one read holding one packet). Bytes that do not start a header
// are skipped one at a time.
class HubStreamParser
{
public:
    using PacketCallback = std::function<void (std::span<const uint8_t> packet)>;

    void feed (const uint8_t* bytes, size_t length, const PacketCallback& onPacket);

    // The messages of one whole packet, by their own lengths; stops at a malformed one.
    static std::vector<HubMessage> parseMessages (std::span<const uint8_t> packet);

private:
    std::vector<uint8_t> pending;
};
