#include "hub/VnxPluginBridge.h"
#include "hub/WireFormat.h"
#include "tests/hub/HubTestSupport.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <gtest/gtest.h>

using HubTest::eventually;
using State = VnxConnectionState;

namespace
{
    const std::string InstanceName = "fedcba9876543210fedcba9876543210";

    HubEmulator::Options hubOn (const std::string& address)
    {
        HubEmulator::Options options;
        options.address = address;
        return options;
    }
} // namespace

class PluginBridgeTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        bridge.shutdown();
        hub.stop();
    }

    void startRegistered()
    {
        ASSERT_TRUE (hub.start());
        bridge.start (address, InstanceName);
        ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));
        ASSERT_TRUE (hub.waitUntil ([&] { return hub.connectionCount() == 1; }, 5s));
    }

    // Raw packets the hub received from client 1 that carry a message of this type.
    std::vector<HubEmulator::ReceivedPacket> packetsWith (const std::string& type)
    {
        std::vector<HubEmulator::ReceivedPacket> found;
        for (auto& packet : hub.packetsFrom (1))
            if (! packet.messages.empty() && packet.messages.front().type == type)
                found.push_back (packet);
        return found;
    }

    bool waitForPacketsWith (const std::string& type, size_t count)
    {
        return hub.waitUntil ([&] { return packetsWith (type).size() >= count; }, 5s);
    }

    const std::string address = HubTest::testAddress();
    HubTest::RecordingHandler handler;
    HubEmulator hub { hubOn (address) };
    VnxPluginBridge bridge { &handler };
};

TEST_F (PluginBridgeTest, SendsNothingBeforeStartOrWhileConnecting)
{
    EXPECT_FALSE (bridge.isRunning());
    bridge.sendControlChanged (21, 128);
    bridge.setHardwareTarget ("GRVK000001");
    EXPECT_EQ (bridge.getCommunicator().queuedPacketCount(), 0u);

    // No hub yet: running, but nothing may be queued.
    bridge.start (address, InstanceName);
    EXPECT_TRUE (bridge.isRunning());
    EXPECT_FALSE (bridge.isConnected());
    bridge.sendControlChanged (21, 128);
    const auto ping = WireFormat::encodePing();
    EXPECT_FALSE (bridge.queuePacket (ping.data(), ping.size()));
    EXPECT_EQ (bridge.getCommunicator().queuedPacketCount(), 0u);

    bridge.shutdown();
    EXPECT_FALSE (bridge.isRunning());
}

TEST_F (PluginBridgeTest, ControlChangesAndTargetRequestsReachTheHubByteExact)
{
    startRegistered();

    bridge.sendControlChanged (21, 128);
    ASSERT_TRUE (waitForPacketsWith ("CTRL", 1));
    EXPECT_EQ (packetsWith ("CTRL").front().bytes,
               (std::vector<uint8_t> { 0x23, 0x3D, 0x01, 0x0A, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0x0A, 0x00, 0x43, 0x54, 0x52, 0x4C, 0x01, 0x15, 0x80, 0x00 }));

    // An ID too long for the message is not sent; the next request is.
    bridge.setHardwareTarget (std::string (44, 'h'));
    bridge.setHardwareTarget ("GRVK000001");
    ASSERT_TRUE (handler.waitForCommand ("HATG(GRVK000001,true)"));

    const auto targets = packetsWith ("HATG");
    ASSERT_EQ (targets.size(), 1u);
    EXPECT_EQ (targets.front().size, 37u);
    EXPECT_EQ (targets.front().bytes[18], 19); // message length
    EXPECT_EQ (targets.front().bytes.back(), 0);
}

TEST_F (PluginBridgeTest, FullStateGoesOutAsOneBatchPacket)
{
    startRegistered();
    bridge.setHardwareTarget ("GRVK000002");
    ASSERT_TRUE (handler.waitForCommand ("HATG(GRVK000002,true)"));

    std::vector<WireFormat::ControlValue> values;
    for (uint8_t id = 0; id < HubProtocol::ParameterCount; ++id)
        values.push_back ({ id, static_cast<uint16_t> (100 + id) });

    const auto batch = WireFormat::encodeControlBatch (values);
    ASSERT_TRUE (bridge.queuePacket (batch.data(), batch.size()));

    ASSERT_TRUE (waitForPacketsWith ("CTRL", 1));
    const auto packets = packetsWith ("CTRL");
    ASSERT_EQ (packets.size(), 1u);
    EXPECT_EQ (packets.front().size, 238u);
    EXPECT_EQ (packets.front().messages.size(), 22u);

    const auto unit = hub.unit ("GRVK000002");
    ASSERT_TRUE (unit.has_value());
    EXPECT_EQ (unit->values[0], 100);
    EXPECT_EQ (unit->values[21], 121);
}

TEST_F (PluginBridgeTest, ARestartBeginsUnregisteredAtTheNewAddress)
{
    startRegistered();
    bridge.shutdown();
    EXPECT_FALSE (bridge.isConnected());
    EXPECT_FALSE (bridge.isRegistered());

    HubEmulator secondHub (hubOn (HubTest::secondTestAddress()));
    secondHub.setRegistrationAnswer (HubEmulator::RegistrationAnswer::None);
    ASSERT_TRUE (secondHub.start());

    bridge.start (HubTest::secondTestAddress(), InstanceName);
    ASSERT_TRUE (secondHub.waitUntil ([&] { return secondHub.registrationCount() == 1; }, 5s));
    EXPECT_TRUE (eventually ([&] { return bridge.isConnected(); }, 5s));
    EXPECT_FALSE (bridge.isRegistered());
    EXPECT_EQ (handler.stateCount (State::Connected), 1u);

    secondHub.sendTo (1, WireFormat::encodeRegistration (InstanceName, HubProtocol::RegistrationCode));
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 2));
    EXPECT_TRUE (bridge.isRegistered());
    EXPECT_EQ (hub.registrationCount(), 1u);

    bridge.shutdown();
}
