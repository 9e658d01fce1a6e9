/*
 * Pins the hub's byte format from both sides: packets built by WireFormat are compared with bytes
 * laid out by hand, and hand-made bytes are decoded and compared as text. The helpers build those
 * bytes in layers, from ctrl and named over message to header or packet. WireFormat::decode treats
 * one read on its own and loses what a cut packet leaves over, while StreamDecoder keeps the
 * unfinished part for the next read. The stream tests take the one-read result as their reference,
 * then check that odd input neither hides the next packet nor makes the decoder keep too much.
 */
#include "hub/WireFormat.h"
#include "tests/hub/HubTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using HubTest::describe;

namespace
{
    using Bytes = std::vector<uint8_t>;

    Bytes hex (const std::string& text)
    {
        Bytes bytes;
        std::istringstream in (text);

        for (std::string item; in >> item;)
            bytes.push_back (static_cast<uint8_t> (std::stoul (item, nullptr, 16)));

        return bytes;
    }

    // Takes the left side by value and appends to that copy, so a chain of + leaves its named
    // operands unchanged.
    Bytes operator+ (Bytes a, const Bytes& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    Bytes text (const std::string& s) { return Bytes (s.begin(), s.end()); }

    // The 18 bytes are two fixed start bytes, the protocol version, the body length in bytes 3 and
    // 4, the message count in byte 5 and 12 zeros. The body length stays 0 here and only packet
    // fills it in, so tests that put a bare header before messages also show that decoding does
    // not depend on it.
    Bytes header (uint8_t messageCount, uint8_t protocolVersion = 1)
    {
        Bytes h (18, 0);
        h[0] = 0x23;
        h[1] = 0x3D;
        h[2] = protocolVersion;
        h[5] = messageCount;
        return h;
    }

    // A header with its body length filled in, followed by the body.
    Bytes packet (uint8_t messageCount, const Bytes& body)
    {
        auto h = header (messageCount);
        // Low byte first, and without the header: 22 control messages of 10 bytes give 220, stored
        // as DC 00.
        h[3] = static_cast<uint8_t> (body.size() & 0xff);
        h[4] = static_cast<uint8_t> (body.size() >> 8);
        return h + body;
    }

    // A message laid out by hand: length field, type code, version, payload.
    Bytes message (uint16_t length, const std::string& type, uint8_t version, const Bytes& payload)
    {
        // The length counts its own two bytes, the four of the type and the version, so an empty
        // payload gives 7. It is written as passed, not computed, which lets a test announce a
        // length that the bytes do not have.
        return Bytes { static_cast<uint8_t> (length & 0xff), static_cast<uint8_t> (length >> 8) } + text (type) + Bytes { version } + payload;
    }

    Bytes named (const std::string& type, uint8_t version, const std::string& name, const Bytes& trailer)
    {
        // The name follows a single length byte, so it can have 255 characters at most. A
        // 10-character name with a one-byte trailer makes a payload of 12 and a length of 19.
        const auto payload = Bytes { static_cast<uint8_t> (name.size()) } + text (name) + trailer;
        return message (static_cast<uint16_t> (7 + payload.size()), type, version, payload);
    }

    Bytes ctrl (uint8_t id, uint16_t value)
    {
        // 7 bytes of head, the id and a 16-bit value, low byte first: 300 is stored as 2C 01.
        return message (10, "CTRL", 1, { id, static_cast<uint8_t> (value & 0xff), static_cast<uint8_t> (value >> 8) });
    }

    std::vector<std::string> decodeAll (const Bytes& read)
    {
        std::vector<std::string> texts;

        for (const auto& command : WireFormat::decode (read.data(), read.size()))
            texts.push_back (describe (*command));

        return texts;
    }

    using Texts = std::vector<std::string>;
} // namespace

//==============================================================================
TEST (WireFormatEncoding, SingleMessagePacketsAreByteExact)
{
    EXPECT_EQ (WireFormat::encodeControlChange (21, 128).toVector(),
               hex ("23 3D 01 0A 00 01 00 00 00 00 00 00 00 00 00 00 00 00 0A 00 43 54 52 4C 01 15 80 00"));

    EXPECT_EQ (WireFormat::encodePing().toVector(),
               hex ("23 3D 01 07 00 01 00 00 00 00 00 00 00 00 00 00 00 00 07 00 50 49 4E 47 01"));

    const std::string instanceName (32, 'a');
    const auto plug = WireFormat::encodeRegistration (instanceName, 0x1234);
    // 42 is 7 of head, 1 for the name length, 32 of name and 2 for the number, low byte first.
    // With the header that makes 60 bytes.
    EXPECT_EQ (plug.toVector(), packet (1, message (42, "PLUG", 1, Bytes { 32 } + text (instanceName) + Bytes { 0x34, 0x12 })));
    EXPECT_EQ (plug.size(), 60u);

    const auto target = WireFormat::encodeHardwareTarget ("GRVK000001");
    EXPECT_EQ (target.size(), 37u);
    EXPECT_EQ (target.toVector(), packet (1, message (19, "HATG", 1, Bytes { 10 } + text ("GRVK000001") + Bytes { 0 })));
}

TEST (WireFormatEncoding, NamesLongerThanTheirLimitAreNotEncoded)
{
    // Both limits lead to the same largest packet of 70 bytes: a registration needs 28 beside the
    // name because of its two-byte trailer, a hardware target 27 with a trailer of one. One
    // character more gives an empty packet, not a shortened name.
    EXPECT_EQ (WireFormat::encodeRegistration (std::string (42, 'n'), 1).size(), 28u + 42u);
    EXPECT_TRUE (WireFormat::encodeRegistration (std::string (43, 'n'), 1).isEmpty());
    EXPECT_EQ (WireFormat::encodeHardwareTarget (std::string (43, 'h')).size(), 27u + 43u);
    EXPECT_TRUE (WireFormat::encodeHardwareTarget (std::string (44, 'h')).isEmpty());
}

TEST (WireFormatEncoding, FullStateBatchHoldsOneControlMessagePerValueInOrder)
{
    std::vector<WireFormat::ControlValue> values;

    for (uint8_t id = 0; id < 22; ++id)
        values.push_back ({ id, static_cast<uint16_t> (id * 300) });

    const auto batch = WireFormat::encodeControlBatch (values);
    ASSERT_EQ (batch.size(), 238u);

    Bytes body;
    for (const auto& v : values)
        body = body + ctrl (v.controlId, v.value);

    EXPECT_EQ (batch.toVector(), packet (22, body));

    // The decoder reads it back as 22 control changes.
    const auto decoded = decodeAll (batch.toVector());
    ASSERT_EQ (decoded.size(), 22u);
    EXPECT_EQ (decoded.front(), "CTRL(0,0)");
    EXPECT_EQ (decoded.back(), "CTRL(21,6300)");
}

TEST (WireFormatEncoding, FullStateBatchIsDroppedAboveFortyNineMessages)
{
    const std::vector<WireFormat::ControlValue> fortyNine (49, { 1, 2 });
    const std::vector<WireFormat::ControlValue> fifty (50, { 1, 2 });

    // 49 messages make 508 bytes, 50 would make 518. A list that is too long is given up whole
    // instead of being cut, and an empty list gives no packet either, so a caller must be ready
    // for an empty result.
    EXPECT_EQ (WireFormat::encodeControlBatch (fortyNine).size(), 18u + 490u);
    EXPECT_TRUE (WireFormat::encodeControlBatch (fifty).isEmpty());
    EXPECT_TRUE (WireFormat::encodeControlBatch ({}).isEmpty());
}

//==============================================================================
namespace
{
    // One message placed at position in an otherwise zeroed buffer. advance is the distance to the
    // next message and is set even when no command comes out, which tells a skipped message from
    // one that ends the decoding.
    struct DecodeCase
    {
        const char* label;
        Bytes bytes;
        std::optional<size_t> advance; // none: dropped, decoding ends
        Texts commands;
        size_t position = 100;
    };

    const std::string id10 = "GRVK000001";
    const std::string name65 (65, 'x');
    const std::string name64 (64, 'y');

    // A message that is decoded moves on by its real size: "PLUG" with "abc" by 7 + 1 + 3 + 2 =
    // 13. Another version or a name above 64 moves on by a fixed distance of 6 to 8 bytes,
    // whatever the length field says. An unknown type goes by its length, but by 7 at least.
    std::vector<DecodeCase> decodeTable()
    {
        // At the end of the 1024-byte buffer, 19 bytes from 1005 just fit, while from 1006 they
        // would end at 1025. The name with a zero byte is given its size of 10, as the string
        // would otherwise stop at the zero, and is split into two literals because \0 would take
        // the digits after it into the escape. Its advance still counts all 10 bytes.
        return {
            { "PLUG v1", named ("PLUG", 1, "abc", { 0x47, 0x4C }), 13, { "PLUG(abc,19527)" } },
            { "PLUG v1 n=64", named ("PLUG", 1, name64, { 1, 0 }), 74, { "PLUG(" + name64 + ",1)" } },
            { "PLUG v1 n>64", named ("PLUG", 1, name65, { 1, 0 }), 8, { "PLUG(,0)" } },
            { "PLUG v2", named ("PLUG", 2, "abc", { 1, 0 }), 6, {} },
            { "REGX v1", named ("REGX", 1, "unit", { 0x10, 0x01 }), 14, { "REGX(unit,272)" } },
            { "REGX v1 n>64", named ("REGX", 1, name65, { 1, 0 }), 6, {} },
            { "REGX v2", named ("REGX", 2, "unit", { 1, 0 }), 7, {} },
            { "AHWL v1 removed", named ("AHWL", 1, id10, { 255 }), 19, { "AHWL(" + id10 + ",255)" } },
            { "AHWL v1 n>64", named ("AHWL", 1, name65, { 1 }), 6, {} },
            { "AHWL v2", named ("AHWL", 2, id10, { 1 }), 7, {} },
            { "HATG v1 result 2 accepted", named ("HATG", 1, id10, { 2 }), 19, { "HATG(" + id10 + ",true)" } },
            { "HATG v1 result 0", named ("HATG", 1, id10, { 0 }), 19, { "HATG(" + id10 + ",false)" } },
            { "HATG v1 n>64", named ("HATG", 1, name65, { 1 }), 6, {} },
            { "HATG v2", named ("HATG", 2, id10, { 1 }), 7, {} },
            { "CTHL v1 reclaimed", named ("CTHL", 1, id10, { 1 }), 19, { "CTHL(" + id10 + ",1)" } },
            { "CTHL v1 n>64", named ("CTHL", 1, name65, { 1 }), 6, {} },
            { "CTHL v2", named ("CTHL", 2, id10, { 0 }), 7, {} },
            { "name ends at its first zero byte", named ("AHWL", 1, std::string ("GRVK\0"
                                                                                 "00001",
                                                                                 10),
                                                         { 1 }),
              19,
              { "AHWL(GRVK,1)" } },
            { "CTRL v1 gain meter", ctrl (22, 300), 10, { "CTRL(22,300)" } },
            { "CTRL v2", message (10, "CTRL", 2, { 5, 1, 0 }), 7, {} },
            { "length 0", message (0, "CTRL", 1, { 5, 1, 0 }), 2, {} },
            { "PING from the hub is skipped", message (7, "PING", 1, {}), 7, {} },
            { "unknown type skipped by its length", message (20, "ABCD", 1, Bytes (13, 9)), 20, {} },
            { "unknown type with a short length still moves on", message (3, "ABCD", 1, {}), 7, {} },
            { "trailer past the buffer end", named ("AHWL", 1, id10, { 1 }), std::nullopt, {}, 1006 },
            { "trailer ends exactly at the buffer end", named ("AHWL", 1, id10, { 1 }), 19, { "AHWL(" + id10 + ",1)" }, 1005 },
            { "control value past the buffer end", ctrl (1, 2), std::nullopt, {}, 1016 },
            { "message head past the buffer end", ctrl (1, 2), std::nullopt, {}, 1019 },
            { "length field past the buffer end", Bytes { 5 }, std::nullopt, {}, 1023 },
        };
    }
} // namespace

TEST (WireFormatDecoding, DecodeTable)
{
    for (const auto& row : decodeTable())
    {
        SCOPED_TRACE (row.label);

        WireFormat::ReadBuffer buffer {};
        // Rows near the end have more bytes than the buffer has room for, so only the part that
        // fits is copied.
        const auto fits = std::min (row.bytes.size(), buffer.size() - row.position);
        std::memcpy (buffer.data() + row.position, row.bytes.data(), fits);

        WireFormat::Commands commands;
        const auto advance = WireFormat::decodeMessage (buffer, row.position, commands);

        EXPECT_EQ (advance, row.advance);

        Texts texts;
        for (const auto& command : commands)
            texts.push_back (describe (*command));

        EXPECT_EQ (texts, row.commands);
    }
}

TEST (WireFormatDecoding, CommandsCarryTheirEnumeratedValues)
{
    const auto commands = WireFormat::decode ((header (2) + named ("AHWL", 1, id10, { 255 }) + named ("CTHL", 1, id10, { 1 })).data(), 18 + 38);
    ASSERT_EQ (commands.size(), 2u);
    // The casts are unchecked and rest on the order of the messages above: "AHWL" first, "CTHL"
    // second.
    EXPECT_EQ (static_cast<const AvailableHardwareCommand&> (*commands[0]).state, AvailableHardwareCommand::AvailableHardwareState::Removed);
    EXPECT_EQ (static_cast<const ConnectionToHardwareLostCommand&> (*commands[1]).reason,
               ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason::Reclaimed);
}

TEST (WireFormatDecoding, ReadsAndPackets)
{
    const auto ctrlPacket = header (1) + ctrl (14, 9);
    const auto twoMessages = header (2) + ctrl (1, 1) + ctrl (2, 2);
    const auto ahwlPacket = header (1) + named ("AHWL", 1, id10, { 1 });

    struct Case
    {
        const char* label;
        Bytes read;
        Texts expected;
    };

    // The scan moves 4 bytes at a time, so a packet at offset 1 is missed and one at 4 is found. A
    // header with count 0 is passed by its full 18 bytes, since steps to 16 and 20 would miss the
    // packet behind it. The split after 32 bytes leaves 4 of the second message's 10, and the
    // other 6 hold no header to start from. A name length of 65 moves on by only 6 bytes, which
    // costs the intact control message after it.
    const std::vector<Case> cases {
        { "two packets in one read, in order", ctrlPacket + ahwlPacket, { "CTRL(14,9)", "AHWL(" + id10 + ",1)" } },
        { "one junk byte hides the packet (scan in steps of 4)", Bytes { 0x55 } + ctrlPacket, {} },
        { "four junk bytes, packet found", Bytes { 1, 2, 3, 4 } + ctrlPacket, { "CTRL(14,9)" } },
        { "protocol version 2 is not accepted", header (1, 2) + ctrl (14, 9), {} },
        { "a header with count 0 is skipped", header (0) + ctrlPacket, { "CTRL(14,9)" } },
        { "count larger than the read", header (3) + ctrl (14, 9), { "CTRL(14,9)" } },
        { "first part of a split packet: the complete message only", Bytes (twoMessages.begin(), twoMessages.begin() + 18 + 10 + 4), { "CTRL(1,1)" } },
        { "second part of a split packet is lost", Bytes (twoMessages.begin() + 18 + 10 + 4, twoMessages.end()), {} },
        { "a packet cut inside its first message yields nothing", Bytes (ctrlPacket.begin(), ctrlPacket.begin() + 22), {} },
        { "after a name length above 64 the packet is read from the wrong place",
          header (2) + named ("AHWL", 1, name65, { 1 }) + ctrl (3, 3),
          {} },
        { "empty read", {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (decodeAll (c.read), c.expected);
    }
}

TEST (WireFormatDecoding, NeverReadsOutsideTheBufferOrStalls)
{
    // A full read ending in a packet whose second message starts 4 bytes before the end.
    const auto read = Bytes (992, 0xEE) + header (2) + ctrl (7, 7) + Bytes { 10, 0, 'C', 'T' };
    // 992 + 18 + 10 + 4 bytes. As 992 is a multiple of 4, the scan does meet the header.
    ASSERT_EQ (read.size(), 1024u);

    // Decoded from a heap buffer of exactly 1024 bytes, so that a read past it is caught by the
    // address sanitizer where it runs.
    auto buffer = std::make_unique<uint8_t[]> (1024);
    std::memcpy (buffer.get(), read.data(), read.size());
    const auto commands = WireFormat::decode (std::span<const uint8_t, 1024> (buffer.get(), 1024), 1024);
    EXPECT_EQ (commands.size(), 1u);

    // Every message an unknown type with a zero-ish length: the decoder still ends.
    Bytes junk = header (255);
    while (junk.size() < 1024)
        junk = junk + message (1, "ZZZZ", 1, {});
    // The 1006 bytes after the header hold 143 messages of 7 bytes and 5 bytes of another. Each
    // claims a length of 1, less than its own head.
    junk.resize (1024);
    EXPECT_TRUE (decodeAll (junk).empty());
}

TEST (WireFormatDecoding, AnotherMessageVersionProducesNothingAndTheNextMessageIsFound)
{
    // Each type's distance leads to the next message when the foreign message is exactly that
    // long; for "PLUG" (6 bytes) the next message's first byte stands where the version would be.
    const struct
    {
        const char* type;
        size_t advance;
    } cases[] = { { "PLUG", 6 }, { "REGX", 7 }, { "AHWL", 7 }, { "HATG", 7 }, { "CTHL", 7 }, { "CTRL", 7 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto foreign = message (static_cast<uint16_t> (c.advance), c.type, 2, {});
        // Only "PLUG" gets shorter here, losing its version byte. The 0A that starts the control
        // message's length is then read as the version, and 10 is not 1.
        foreign.resize (c.advance);
        EXPECT_EQ (decodeAll (header (2) + foreign + ctrl (3, 3)), Texts { "CTRL(3,3)" });
    }
}

//==============================================================================
namespace
{
    // Feeds the reads to one stream decoder, checking the bound of what it keeps after each.
    Texts decodeInReads (const std::vector<Bytes>& reads)
    {
        StreamDecoder decoder;
        Texts texts;

        for (const auto& read : reads)
        {
            // A read larger than the free space goes in over several rounds. Decoding has to make
            // room again after each one: with an empty span count would be 0 and this loop would
            // not end.
            for (size_t done = 0; done < read.size();)
            {
                const auto space = decoder.freeSpace();
                const auto count = std::min (space.size(), read.size() - done);
                std::memcpy (space.data(), read.data() + done, count);
                done += count;

                for (const auto& command : decoder.decodeReceived (count))
                    texts.push_back (describe (*command));

                // EXPECT and not ASSERT, because the ASSERT macros return without a value and do
                // not compile in a function that returns one.
                EXPECT_LE (decoder.keptBytes(), StreamDecoder::MaxKeptBytes);
            }
        }

        return texts;
    }

    std::vector<Bytes> cutEvery (const Bytes& stream, size_t size)
    {
        std::vector<Bytes> reads;
        // The last piece is shorter when size does not divide the stream. A size of 0 would keep i
        // from moving.
        for (size_t i = 0; i < stream.size(); i += size)
            reads.emplace_back (stream.begin() + static_cast<std::ptrdiff_t> (i), stream.begin() + static_cast<std::ptrdiff_t> (std::min (stream.size(), i + size)));
        return reads;
    }

    // What the hub sends in a session, every kind of message and a batch of 22, in 631 bytes.
    Bytes sessionStream()
    {
        Bytes controls;
        for (uint8_t id = 0; id < 22; ++id)
            controls = controls + ctrl (id, static_cast<uint16_t> (id * 11));

        // "ABCD" must be skipped by its length: its payload repeats the header's first byte, which
        // must not pass for the start of a packet.
        return packet (3, named ("PLUG", 1, "0123456789abcdef0123456789abcdef", { 0x47, 0x4C }) + named ("AHWL", 1, id10, { 1 }) + named ("AHWL", 1, "GRVK000002", { 0 })) + packet (1, named ("HATG", 1, id10, { 1 })) + packet (22, controls) + packet (2, message (12, "ABCD", 1, Bytes (5, 0x23)) + named ("REGX", 1, "unit", { 7, 0 })) + packet (1, named ("CTHL", 1, id10, { 0 })) + packet (2, ctrl (22, 4095) + named ("AHWL", 1, "GRVK000002", { 255 }));
    }
} // namespace

TEST (StreamDecoding, APacketCutAnywhereIsDecodedOnceAndInOrder)
{
    const auto stream = sessionStream();
    // The stream has to fit into a single read, because the one-read result is the reference for
    // the cut ones.
    ASSERT_LT (stream.size(), 1024u);
    const auto whole = decodeAll (stream);
    // Commands per packet. The fourth has two messages but counts 1, as "ABCD" yields none.
    ASSERT_EQ (whole.size(), 3u + 1 + 22 + 1 + 1 + 2);

    // At 0 and at the full size one part is empty, so the stream arrives in one piece.
    for (size_t cut = 0; cut <= stream.size(); ++cut)
    {
        SCOPED_TRACE (cut);
        const Bytes first (stream.begin(), stream.begin() + static_cast<std::ptrdiff_t> (cut));
        const Bytes second (stream.begin() + static_cast<std::ptrdiff_t> (cut), stream.end());
        ASSERT_EQ (decodeInReads ({ first, second }), whole);
    }

    EXPECT_EQ (decodeInReads (cutEvery (stream, 1)), whole);

    // A stream of many units, in reads of every size up to 97 bytes.
    Bytes longStream;
    Texts expected;
    for (int i = 0; i < 8; ++i)
    {
        longStream = longStream + stream;
        expected.insert (expected.end(), whole.begin(), whole.end());
    }

    // The sizes are 1, 9, 17 and so on up to 97. Being odd, they make the cuts shift against the
    // 4-byte steps of the scan from read to read.
    for (size_t size = 1; size <= 97; size += 8)
    {
        SCOPED_TRACE (size);
        EXPECT_EQ (decodeInReads (cutEvery (longStream, size)), expected);
    }
}

TEST (StreamDecoding, ACompleteMessageComesOutBeforeTheRestOfItsPacket)
{
    // The case seen with a remote hub: a control change arriving as 10 and 18 bytes.
    const auto control = header (1) + ctrl (14, 9);
    StreamDecoder decoder;

    // Copies without asking how large the free space is, so it suits only short reads like those
    // below. decodeReceived must be told exactly how many bytes were copied.
    const auto feed = [&] (const Bytes& read) {
        std::memcpy (decoder.freeSpace().data(), read.data(), read.size());
        Texts texts;
        for (const auto& command : decoder.decodeReceived (read.size()))
            texts.push_back (describe (*command));
        return texts;
    };

    EXPECT_EQ (feed (Bytes (control.begin(), control.begin() + 10)), Texts {});
    EXPECT_EQ (decoder.keptBytes(), 10u);
    EXPECT_EQ (feed (Bytes (control.begin() + 10, control.end())), Texts { "CTRL(14,9)" });
    EXPECT_EQ (decoder.keptBytes(), 0u);

    const auto two = header (2) + ctrl (1, 1) + ctrl (2, 2);
    // 32 bytes are the header, the first message and 4 bytes of the second. Those 4 are kept until
    // the other 6 arrive, which have no header of their own.
    EXPECT_EQ (feed (Bytes (two.begin(), two.begin() + 32)), Texts { "CTRL(1,1)" });
    EXPECT_EQ (feed (Bytes (two.begin() + 32, two.end())), Texts { "CTRL(2,2)" });

    // A new connection starts clean: the unfinished packet of the old one is forgotten.
    feed (Bytes (control.begin(), control.begin() + 20));
    // The 20 bytes leave a header and a message's length field waiting. Without the reset the new
    // packet would be added behind them.
    decoder.reset();
    EXPECT_EQ (feed (control), Texts { "CTRL(14,9)" });
}

TEST (StreamDecoding, JunkKeepsLessThanAMessageAndThePacketAfterItIsFound)
{
    const auto control = header (1) + ctrl (14, 9);

    // A header whose only message claims 60000 bytes is not waited for: each later read is
    // scanned from its own first byte, so a packet in the middle of one is found only on that
    // read's 4-byte grid (here at offset 26, so not), and a packet in a read of its own always.
    const auto endless = header (1) + message (60000, "ABCD", 1, Bytes (1501, 0x11));
    // endless has 18 + 7 + 1501 = 1526 bytes, so control starts 26 bytes into the read that begins
    // at 1500, between the steps at 24 and 28.
    EXPECT_EQ (decodeInReads (cutEvery (endless + control, 100)), Texts {});

    auto ownRead = cutEvery (endless, 100);
    // The 26 bytes left of endless are now a read of their own, and control starts at offset 0 of
    // the next.
    ownRead.push_back (control);
    EXPECT_EQ (decodeInReads (ownRead), Texts { "CTRL(14,9)" });

    // Header starts and half packets in random reads never keep more than a message (checked
    // in decodeInReads) and never stall.
    uint32_t seed = 12345;
    // The fixed seed gives the same bytes on each run, and unsigned arithmetic wraps at 32 bits by
    // definition.
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // Pieces that tempt the decoder to wait: headers that owe 255 or 3 messages, beginnings of a
    // header, and a message that claims 900 bytes but brings 7.
    const Bytes fragments[] = { header (255), header (3), Bytes { 0x23, 0x3D, 0x01 }, Bytes { 0x23 }, message (900, "ZZZZ", 1, {}), Bytes { 0, 0 } };

    Bytes junk;
    while (junk.size() < 20000)
    {
        const auto r = next();
        junk = junk + ((r >> 8) % 3 == 0 ? fragments[(r >> 12) % 6] : Bytes { static_cast<uint8_t> (r >> 24) });
    }

    std::vector<Bytes> reads;
    for (size_t i = 0; i < junk.size();)
    {
        // Reads of 1 to 1500 bytes, the last one limited to what is left. Adding 1 keeps i moving.
        const auto size = std::min<size_t> (1 + (next() >> 16) % 1500, junk.size() - i);
        reads.emplace_back (junk.begin() + static_cast<std::ptrdiff_t> (i), junk.begin() + static_cast<std::ptrdiff_t> (i + size));
        i += size;
    }

    // The texts are ignored, since random bytes may form a command by chance. What counts is the
    // bound checked inside and that the call returns.
    decodeInReads (reads);
}

namespace
{
    // What the hub sends between the unusual cases: a control change in a TCP segment of its own.
    const Bytes followUp = packet (1, ctrl (15, 777));
    const std::string followUpText = "CTRL(15,777)";

    struct FollowedCase
    {
        std::string label;
        std::vector<Bytes> reads; // as the socket delivers them; each is also tried cut anywhere
        Texts expected;           // the case's own commands
    };

    Bytes ctrlRun (size_t count, uint8_t firstId = 0)
    {
        Bytes body;
        // The value is the running index, so a lost, repeated or swapped message shows in the
        // text, while the ids start again after 21.
        for (size_t i = 0; i < count; ++i)
            body = body + ctrl (static_cast<uint8_t> ((firstId + i) % 22), static_cast<uint16_t> (i));
        return body;
    }

    // Has to use the same ids and values as ctrlRun, as it gives the expected texts for those
    // bytes.
    Texts ctrlRunTexts (size_t count, uint8_t firstId = 0)
    {
        Texts texts;
        for (size_t i = 0; i < count; ++i)
            texts.push_back ("CTRL(" + std::to_string ((firstId + i) % 22) + "," + std::to_string (i) + ")");
        return texts;
    }

    // A well-formed packet of exactly size bytes (at least 37): control changes and one
    // "AHWL" whose name takes up the rest.
    std::pair<Bytes, Texts> filler (size_t size)
    {
        // 18 is the header and 9 the "AHWL" message without its name. For 1006 bytes that gives
        // 979 / 10 = 97 control messages and a name of 9 characters. The name has 0 to 9, far
        // below the limit of 64. A size under 27 would wrap around in the unsigned subtraction.
        const auto controls = (size - 18 - 9) / 10;
        const std::string name (size - 18 - 9 - controls * 10, 'f');
        // The count is a single byte, so controls + 1 must stay within 255.
        return { packet (static_cast<uint8_t> (controls + 1), ctrlRun (controls) + named ("AHWL", 1, name, { 1 })),
                 [&] { auto t = ctrlRunTexts (controls); t.push_back ("AHWL(" + name + ",1)"); return t; }() };
    }

    std::vector<FollowedCase> followedCases()
    {
        // Unlike the bare messages in the version test above, the version 2 messages here have a
        // full payload. The short distances of the decode table end inside it, and what stands
        // there must not cost the packet that follows.
        std::vector<FollowedCase> cases;

        // Another message version of each type, laid out as version 1.
        cases.push_back ({ "PLUG v2", { packet (1, named ("PLUG", 2, "0123456789abcdef0123456789abcdef", { 0x47, 0x4C })) }, {} });
        cases.push_back ({ "REGX v2", { packet (1, named ("REGX", 2, "unit", { 7, 0 })) }, {} });
        cases.push_back ({ "AHWL v2", { packet (1, named ("AHWL", 2, id10, { 1 })) }, {} });
        cases.push_back ({ "HATG v2", { packet (1, named ("HATG", 2, id10, { 1 })) }, {} });
        cases.push_back ({ "CTHL v2", { packet (1, named ("CTHL", 2, id10, { 0 })) }, {} });
        cases.push_back ({ "CTRL v2", { packet (1, message (10, "CTRL", 2, { 15, 1, 0 })) }, {} });

        // The second message never comes. The next read starts with a header and has to be taken
        // as a new packet, not as the message still owed.
        cases.push_back ({ "header announces 2 messages, carries 1", { packet (2, ctrl (3, 30)) }, { "CTRL(3,30)" } });
        // The count decides, not the body length: that covers both messages with 20 bytes, yet
        // CTRL(4,40) is not expected.
        cases.push_back ({ "header announces 1 message, carries 2", { packet (1, ctrl (3, 30) + ctrl (4, 40)) }, { "CTRL(3,30)" } });
        // The message claims 60000 bytes and 1507 come. Waiting for the rest would swallow the
        // packet after it.
        cases.push_back ({ "unknown type with a huge length", { packet (1, message (60000, "ABCD", 1, Bytes (1500, 0x11))) }, {} });

        // Larger than one read: joined whole.
        const auto big = packet (120, ctrlRun (120));
        // 18 + 1200 = 1218 bytes, so the packet cannot fit into one read of 1024, and still no
        // message may be lost or come twice.
        cases.push_back ({ "packet of 120 messages", { big }, ctrlRunTexts (120) });
        // 255 is the most the length byte can hold and lies above the limit of 64, so the message
        // yields no command.
        cases.push_back ({ "255-byte name", { packet (1, named ("AHWL", 1, std::string (255, 'n'), { 1 })) }, {} });
        cases.push_back ({ "packet of 120 messages, then a 255-byte name in the same segment",
                           { big + packet (1, named ("AHWL", 1, std::string (255, 'n'), { 1 })) },
                           ctrlRunTexts (120) });

        const auto headerStart = header (1);
        // The count is byte 5, so from 6 bytes on the header start already announces a message.
        // The packet that follows must not be used up as the missing rest.
        for (size_t n = 1; n <= 7; ++n)
        {
            cases.push_back ({ "junk of " + std::to_string (n) + " bytes", { Bytes (n, 0xAA) }, {} });
            cases.push_back ({ "header start of " + std::to_string (n) + " bytes", { Bytes (headerStart.begin(), headerStart.begin() + static_cast<std::ptrdiff_t> (n)) }, {} });
        }

        // Names holding the header's bytes: a read that starts inside such a name continues the
        // message, and the packet after it in the same segment is read too.
        for (const auto& name : { std::string ("#=\x01GRVK01"), std::string ("GRVK#=\x01\x0A\x07\x01"
                                                                             "01"),
                                  std::string ("ab#=\x01#=\x01#=\x01") })
        {
            // The characters #= and \x01 are 23 3D 01, the start of a header. One name is split
            // into two literals because \x01 would take the digits after it into the escape. None
            // holds a zero byte, which would end the name early.
            const auto withName = packet (2, named ("AHWL", 1, name, { 1 }) + named ("CTHL", 1, name, { 0 }));
            cases.push_back ({ "name holding the header's bytes, " + std::to_string (name.size()) + " bytes",
                               { withName + packet (1, ctrl (3, 30)) },
                               { "AHWL(" + name + ",1)", "CTHL(" + name + ",0)", "CTRL(3,30)" } });
        }

        // A full read that ends exactly after a header, or after a message of a packet that owes
        // more: the rest of the packet is the next read.
        {
            // 1006 bytes of filler and 18 of header make 1024. This header's body length is 0, so
            // only its count says that three messages are still to come.
            auto [fill, texts] = filler (1024 - 18);
            const auto owed = ctrlRun (3, 5);
            const auto owedTexts = ctrlRunTexts (3, 5);
            texts.insert (texts.end(), owedTexts.begin(), owedTexts.end());
            cases.push_back ({ "header ends at byte 1024", { fill + header (3), owed }, texts });
        }
        {
            // 986 + 18 + 20 = 1024: two of the three messages are in the first read, and the third
            // comes as 10 bytes with no header before it.
            auto [fill, texts] = filler (1024 - 18 - 20);
            const auto messages = ctrlRun (3, 5);
            const auto owedTexts = ctrlRunTexts (3, 5);
            texts.insert (texts.end(), owedTexts.begin(), owedTexts.end());
            cases.push_back ({ "message of a multi-message packet ends at byte 1024",
                               { fill + Bytes (header (3) + Bytes (messages.begin(), messages.begin() + 20)), Bytes (messages.begin() + 20, messages.end()) },
                               texts });
        }

        return cases;
    }
} // namespace

TEST (StreamDecoding, AnUnusualPacketNeverHidesTheValidPacketAfterIt)
{
    for (const auto& c : followedCases())
    {
        SCOPED_TRACE (c.label);
        auto expected = c.expected;
        expected.push_back (followUpText);

        auto reads = c.reads;
        // The valid packet stays a read of its own here and in the cut runs below, so it starts at
        // offset 0 of what arrives.
        reads.push_back (followUp);
        EXPECT_EQ (decodeInReads (reads), expected);

        // The same bytes cut once anywhere: the case's own commands do not depend on the cut.
        Bytes stream;
        for (const auto& read : c.reads)
            stream = stream + read;

        // Both parts hold at least one byte, so a stream of a single byte is not cut at all. For
        // cases with two reads the joined stream also loses its original boundary.
        for (size_t cut = 1; cut < stream.size(); ++cut)
        {
            const Bytes first (stream.begin(), stream.begin() + static_cast<std::ptrdiff_t> (cut));
            const Bytes second (stream.begin() + static_cast<std::ptrdiff_t> (cut), stream.end());
            const auto texts = decodeInReads ({ first, second, followUp });

            if (texts != expected)
            {
                // Reports the first cut that fails and leaves the loop, as a long stream could
                // repeat the same failure for hundreds of cuts.
                ADD_FAILURE() << "cut at " << cut << ": " << ::testing::PrintToString (texts);
                break;
            }
        }
    }
}
