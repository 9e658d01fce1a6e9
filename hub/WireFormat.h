#pragma once

#include "hub/Commands.h"
#include "hub/HubProtocol.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// A finished packet in a fixed buffer, so that building one never allocates (the audio thread
// builds control changes).
class EncodedPacket
{
public:
    const uint8_t* data() const noexcept { return bytes.data(); }
    size_t size() const noexcept { return length; }
    bool isEmpty() const noexcept { return length == 0; }
    std::span<const uint8_t> view() const noexcept { return { bytes.data(), length }; }
    std::vector<uint8_t> toVector() const { return { bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t> (length) }; }

private:
    friend class PacketWriter;

    std::array<uint8_t, HubProtocol::MaxPacketSize> bytes;
    size_t length = 0;
};

// Builds one packet message by message and writes the header last. An add that does not fit
// (a name too long for its message, or no room left) returns false and leaves the packet as it was.
class PacketWriter
{
public:
    explicit PacketWriter (size_t maxPacketSize = HubProtocol::MaxPacketSize) noexcept;

    bool addRegistration (std::string_view name, uint16_t registrationCode) noexcept;
    bool addPing() noexcept;
    bool addControlChange (uint8_t controlId, uint16_t value) noexcept;
    // A request carries result 0; the hub's answer a nonzero result when it granted the unit.
    bool addHardwareTarget (std::string_view hardwareId, uint8_t result = 0) noexcept;
    bool addAvailableHardware (std::string_view hardwareId, uint8_t state) noexcept;
    bool addConnectionLost (std::string_view hardwareId, uint8_t reason) noexcept;
    bool addHardwareRegistration (std::string_view name, uint16_t value) noexcept;

    // Any message laid out as given, with messageLength taken from lengthField when set: lets a
    // hub (or a test) send types and layouts the plug-in does not know.
    bool addRawMessage (std::string_view typeCode, uint8_t version, std::span<const uint8_t> payload,
                        std::optional<uint16_t> lengthField = {}) noexcept;

    size_t messageCount() const noexcept { return count; }

    // Writes the header; the packet is empty when no message was added.
    const EncodedPacket& finish() noexcept;

private:
    uint8_t* appendMessage (std::string_view typeCode, size_t payloadSize) noexcept;
    bool addNamed (std::string_view typeCode, std::string_view name, size_t maxNameLength, uint16_t trailer, size_t trailerSize) noexcept;

    EncodedPacket packet;
    size_t limit;
    size_t count = 0;
};

namespace WireFormat
{
    struct ControlValue
    {
        uint8_t controlId;
        uint16_t value;
    };

    // Single-message packets. Registration and hardware target give an empty packet when the name
    // is too long to be sent (42 and 43 bytes at most).
    EncodedPacket encodeRegistration (std::string_view name, uint16_t registrationCode) noexcept;
    EncodedPacket encodePing() noexcept;
    EncodedPacket encodeControlChange (uint8_t controlId, uint16_t value) noexcept;
    EncodedPacket encodeHardwareTarget (std::string_view hardwareId) noexcept;

    // One packet with a control message per value, in the given order: the full state sent after
    // a preset load or a granted hardware target. Empty when there are no values or more than fit
    // into 512 bytes (49).
    EncodedPacket encodeControlBatch (std::span<const ControlValue> values) noexcept;

    using ReadBuffer = std::array<uint8_t, HubProtocol::MaxPacketSize>;
    using Commands = std::vector<std::shared_ptr<ICommand>>;

    // How far the decoder moves on. They are part of the protocol as the hub speaks it: the
    // messages after an odd one are found only where these distances lead, so none of them may be
    // "corrected" to the odd message's real length.
    namespace Advance
    {
        // No header here: the scan looks for one every 4 bytes.
        constexpr size_t BadHeader = 4;
        // A length field of 0 (the zeros after a short packet) is stepped over by itself.
        constexpr size_t EmptyMessage = 2;
        // A named message the decoder cannot read (a name above 64 bytes; a "PLUG" of another
        // version) is left by its length field and type code only.
        constexpr size_t UnreadNamedMessage = 6;
        // A message of another version: its payload layout is unknown, so only its head is passed.
        constexpr size_t OtherVersionMessage = HubProtocol::MessageHeadSize;
        // A "PLUG" whose name is above 64 bytes: its head and the length byte.
        constexpr size_t OversizedRegistration = HubProtocol::MessageHeadSize + 1;
    } // namespace Advance

    // Decodes one socket read by itself. buffer holds the bytesRead bytes of the read followed by
    // zeros. Nothing outside the buffer is ever read: a message whose fields would reach past its
    // end is dropped and ends the decoding.
    Commands decode (std::span<const uint8_t, HubProtocol::MaxPacketSize> buffer, size_t bytesRead);

    // Decodes the one message at position and returns how far the decoder moves on, or nothing
    // when the message would reach past the end of the buffer.
    std::optional<size_t> decodeMessage (std::span<const uint8_t, HubProtocol::MaxPacketSize> buffer, size_t position,
                                         Commands& out);

    // Copies up to 1024 bytes into a zeroed buffer and decodes them.
    Commands decode (const uint8_t* bytes, size_t length);
} // namespace WireFormat

// Decodes the byte stream of one connection, read by read. A sound packet that one read leaves
// unfinished (TCP may cut anywhere) is completed by the next read, so it is decoded as if it had
// arrived whole; a message comes out as soon as its last byte has arrived. Otherwise each read
// decodes like WireFormat::decode: the same header scan, from the read's own first byte, and the
// same advance distances. Only a header cut short and the unfinished part of a message that could
// be sound (known layout, version 1, at most 74 bytes) wait for the next read; junk, messages of
// other versions or names above 64 bytes, and the rest of a packet holding one, are given up at
// the end of the read. A read that begins with a header is decoded exactly as it would be alone,
// whatever came before: one odd packet cannot hide the next. The one exception is a read that
// begins inside a name holding the header's bytes: it continues the name's message when that
// reading is sound and the read taken as a packet of its own is not.
class StreamDecoder
{
public:
    static constexpr size_t BufferSize = HubProtocol::MaxPacketSize;

    // The longest message that is waited for across reads: a "PLUG" with a 64-byte name.
    static constexpr size_t MaxMessageSize = 74;

    // Never more than a message less one byte waits for the next read.
    static constexpr size_t MaxKeptBytes = MaxMessageSize - 1;

    // Where the next read goes: after the kept bytes, never empty.
    std::span<uint8_t> freeSpace() noexcept { return { buffer.data() + kept, BufferSize - kept }; }

    // count bytes (at most freeSpace().size()) have been read into freeSpace().
    WireFormat::Commands decodeReceived (size_t count);

    // Bytes of an unfinished header or message waiting for the next read.
    size_t keptBytes() const noexcept { return kept; }

    // A new connection: nothing of the old stream carries over.
    void reset() noexcept;

private:
    void keepFrom (size_t position, size_t end, unsigned messagesLeftInPacket) noexcept;

    WireFormat::ReadBuffer buffer {};
    size_t kept = 0;
    // Messages the packet still owes, the kept one included; 0 when the kept bytes start a header.
    unsigned messagesLeft = 0;
};
