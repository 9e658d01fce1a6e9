// Writes valid hub packets, one file each, into the folder given as the only argument: the
// fuzzer's starting points, each after the byte from which the fuzzer takes its read sizes.
#include "hub/WireFormat.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;

    Bytes bytesOf (const EncodedPacket& packet) { return packet.toVector(); }

    // Puts packets end to end in the order given, as a stream may deliver several in one read.
    Bytes joined (std::initializer_list<Bytes> parts)
    {
        Bytes all;
        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());
        return all;
    }
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: hub_decoder_seeds OUTPUT_FOLDER\n";
        return 2;
    }

    const std::string name (32, 'a');
    std::vector<Bytes> seeds;

    PacketWriter answer;
    answer.addRegistration (name, HubProtocol::RegistrationCode);
    answer.addAvailableHardware ("GRVK000001", 1);
    answer.addAvailableHardware ("GRVK000002", 0);
    seeds.push_back (bytesOf (answer.finish()));

    // Goes through the other message kinds, with 255 as the state that means a unit was removed.
    PacketWriter events;
    events.addHardwareTarget ("GRVK000001", 1);
    events.addConnectionLost ("GRVK000001", 1);
    events.addAvailableHardware ("GRVK000001", 255);
    events.addHardwareRegistration ("unit", 7);
    events.addControlChange (22, 400);
    seeds.push_back (bytesOf (events.finish()));

    // Gives each control its own value, three times its id (id 5 carries 15), so mixed-up entries
    // would show.
    std::vector<WireFormat::ControlValue> values;
    for (uint8_t id = 0; id < HubProtocol::ParameterCount; ++id)
        values.push_back ({ id, static_cast<uint16_t> (id * 3) });
    const auto batch = bytesOf (WireFormat::encodeControlBatch (values));
    seeds.push_back (batch);

    const auto control = bytesOf (WireFormat::encodeControlChange (14, 9));
    seeds.push_back (control);
    seeds.push_back (joined ({ control, batch }));
    // Four stray bytes come first, so the decoder has to find a packet that does not start the
    // read.
    seeds.push_back (joined ({ Bytes { 1, 2, 3, 4 }, control }));
    seeds.push_back (bytesOf (WireFormat::encodePing()));

    // Well-framed packets with unusual contents: a type that is no known command, and a payload of
    // 70 bytes, beyond the 64 that the fuzzer allows a name.
    PacketWriter odd;
    odd.addRawMessage ("ABCD", 1, Bytes (12, 5));
    odd.addRawMessage ("AHWL", 2, Bytes { 3, 'a', 'b', 'c', 1 });
    odd.addRawMessage ("PLUG", 1, Bytes (70, 'x'), 77);
    seeds.push_back (bytesOf (odd.finish()));

    for (size_t i = 0; i < seeds.size(); ++i)
    {
        std::ofstream file (std::string (argv[1]) + "/seed-" + std::to_string (i) + ".bin", std::ios::binary);
        // The cast keeps the low eight bits: seed 7 gives 260, stored as 4. The eight seeds still
        // get different bytes, and between them these select all five of the fuzzer's closing
        // packets.
        file.put (static_cast<char> (i * 37 + 1)); // the fuzzer takes its read sizes from this byte
        file.write (reinterpret_cast<const char*> (seeds[i].data()), static_cast<std::streamsize> (seeds[i].size()));

        // One check covers opening and writing, since a stream that failed to open stays failed.
        // The folder must already exist, as opening a file does not create it.
        if (! file)
        {
            std::cerr << "cannot write seed " << i << "\n";
            return 1;
        }
    }

    return 0;
}
