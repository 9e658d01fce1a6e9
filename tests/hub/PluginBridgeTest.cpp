#include "hub/VnxPluginBridge.h"
#include "hub/WireFormat.h"
#include "tests/hub/HubTestSupport.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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
    EXPECT_FALSE (bridge.setHardwareTarget ("GRVK000001"));
    EXPECT_FALSE (bridge.isHardwareTargetPending ("GRVK000001"));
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
    EXPECT_FALSE (bridge.setHardwareTarget (std::string (44, 'h')));
    EXPECT_TRUE (bridge.setHardwareTarget ("GRVK000001"));
    ASSERT_TRUE (handler.waitForCommand ("HATG(GRVK000001,true)"));
    EXPECT_FALSE (bridge.isHardwareTargetPending ("GRVK000001"));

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

    for (uint8_t id = 0; id < HubProtocol::ParameterCount; ++id)
        bridge.rememberControlValue (id, static_cast<uint16_t> (100 + id));

    // Remembering sends nothing; the full state carries what was remembered.
    EXPECT_EQ (bridge.getCommunicator().queuedPacketCount(), 0u);
    bridge.sendFullState();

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

//==============================================================================
namespace
{
#if defined(__SANITIZE_THREAD__)
    constexpr auto RecoveryBound = 10s; // the sanitizer slows the hub's parsing of the backlog many times over
#else
    constexpr auto RecoveryBound = 1s;
#endif

    using Values = std::array<uint16_t, HubProtocol::ParameterCount>;
} // namespace

// The link against a hub that keeps no history, so that the time it takes to work through a
// backlog is the protocol's, not the recording's.
class LinkRecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto options = hubOn (address);
        options.keepHistory = false;
        hub = std::make_unique<HubEmulator> (options);
        ASSERT_TRUE (hub->start());
        bridge.start (address, InstanceName);
        ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));

        bridge.setHardwareTarget (UnitId);
        ASSERT_TRUE (handler.waitForCommand ("HATG(" + UnitId + ",true)"));
    }

    void TearDown() override
    {
        bridge.shutdown();
        hub->stop();
    }

    // Every control changes in each round, as host automation of all parameters does.
    void automationRound()
    {
        ++round;
        for (uint8_t id = 0; id < HubProtocol::ParameterCount; ++id)
        {
            sent[id] = static_cast<uint16_t> ((round * 7 + id) % 256);
            bridge.sendControlChanged (id, sent[id]);
        }
    }

    // Automates until the queue has refused this many changes.
    bool automateUntilDropped (uint64_t count)
    {
        auto& link = bridge.getCommunicator();
        const auto target = link.droppedPacketCount() + count;
        const auto deadline = std::chrono::steady_clock::now() + 30s;

        while (link.droppedPacketCount() < target)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            automationRound();
        }

        return true;
    }

    // Automates, in audio blocks a millisecond apart, until the link's sends are held up: five
    // blocks in a row with every change refused and nothing more gone to the socket.
    bool automateUntilTheSocketIsFull()
    {
        auto& link = bridge.getCommunicator();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        int heldUp = 0;

        while (heldUp < 5)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            const auto sent = link.sentPacketCount();
            const auto dropped = link.droppedPacketCount();

            for (int i = 0; i < 100; ++i)
                automationRound();

            const bool allRefused = link.droppedPacketCount() == dropped + 100 * HubProtocol::ParameterCount;
            heldUp = (allRefused && link.sentPacketCount() == sent) ? heldUp + 1 : 0;
            std::this_thread::sleep_for (1ms);
        }

        return true;
    }

    bool unitHoldsSentValues()
    {
        const auto unit = hub->unit (UnitId);
        return unit && unit->values == sent;
    }

    const std::string UnitId = "GRVK000001";
    const std::string address = HubTest::testAddress();
    HubTest::RecordingHandler handler;
    std::unique_ptr<HubEmulator> hub;
    VnxPluginBridge bridge { &handler };
    Values sent {};
    unsigned round = 0;
};

TEST_F (LinkRecoveryTest, AfterAStalledHubReadsAgainItHoldsTheHostsValuesWithinASecond)
{
    const auto fullStatesBefore = bridge.getCommunicator().fullStateCount();
    hub->setReading (false);
    ASSERT_TRUE (automateUntilTheSocketIsFull());

    // A full state asked for while the queue is full (a preset load during the stall) is not
    // lost either.
    for (uint8_t id = 0; id < HubProtocol::ParameterCount; ++id)
        bridge.rememberControlValue (id, sent[id] = static_cast<uint16_t> (300 + id));
    bridge.sendFullState();

    // The last round changes only some controls: the others keep the preset's values.
    for (uint8_t id = 0; id < 5; ++id)
        bridge.sendControlChanged (id, sent[id] = static_cast<uint16_t> (1000 + id));

    hub->setReading (true);
    EXPECT_TRUE (hub->waitUntil ([&] { return unitHoldsSentValues(); }, RecoveryBound));

    // The losses are repaired by a full state per stretch of losses the transmit thread saw, not
    // one per lost change.
    auto& link = bridge.getCommunicator();
    EXPECT_TRUE (eventually ([&] { return link.queuedPacketCount() == 0 && link.fullStateCount() > fullStatesBefore; }, 5s));
    EXPECT_LT ((link.fullStateCount() - fullStatesBefore) * 100, link.droppedPacketCount());
}

TEST_F (LinkRecoveryTest, ChangesLostWithTheConnectionAreRepairedByTheNextGrantsFullState)
{
    hub->setReading (false);
    ASSERT_TRUE (automateUntilDropped (1));

    // The hub goes away with what it had not read, and forgets who held the unit. The link
    // reconnects and registers; then, as the processor does, the unit is asked for again and
    // the full state sent once it is granted. The changes still queued from the old connection
    // go out first, so they cannot undo it.
    hub->closeClient (1);
    hub->setReading (true);
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 2, 8s));
    ASSERT_TRUE (hub->waitUntil ([&] { auto unit = hub->unit (UnitId); return unit && ! unit->holder; }, 5s));

    bridge.setHardwareTarget (UnitId);
    ASSERT_TRUE (hub->waitUntil ([&] { return hub->unit (UnitId)->holder.has_value(); }, 5s));

    bridge.sendFullState();

    EXPECT_TRUE (hub->waitUntil ([&] { return unitHoldsSentValues(); }, 5s));
}

TEST_F (LinkRecoveryTest, ATargetRequestMadeWhileTheQueueIsFullStillReachesTheHub)
{
    hub->setReading (false);
    ASSERT_TRUE (automateUntilTheSocketIsFull());

    // The queue refuses a packet now (on a busy machine the transmit thread may still have taken
    // one more batch since: fill it again); the request does not go through it.
    const auto probe = WireFormat::encodeControlChange (0, 1);
    const auto queueRefuses = [&] {
        automationRound();
        return ! bridge.queuePacket (probe.data(), probe.size());
    };
    ASSERT_TRUE (eventually (queueRefuses, 10s));
    ASSERT_TRUE (bridge.setHardwareTarget ("GRVK000002"));
    EXPECT_TRUE (bridge.isHardwareTargetPending ("GRVK000002"));

    hub->setReading (true);
    EXPECT_TRUE (handler.waitForCommand ("HATG(GRVK000002,true)", RecoveryBound + 5s));
    EXPECT_TRUE (eventually ([&] { return ! bridge.isHardwareTargetPending ("GRVK000002"); }, 5s));
}

// The full state is read from the remembered values when it is built, so a change made on
// another thread while it is asked for can never be undone by an older value.
TEST_F (LinkRecoveryTest, AFullStateRacingChangesOfTheSameControlEndsOnTheNewestValue)
{
    constexpr uint8_t Raced = 5;
    constexpr uint8_t Marker = 21;
    constexpr int Rounds = 200;
    constexpr int ChangesPerRound = 8;

    // The raced control's value as the hub had it when the marker arrived in a packet of its own,
    // kept on the hub's reader thread as each packet is handled.
    struct MarkerWatch
    {
        std::mutex lock;
        std::condition_variable arrived;
        uint16_t raced = 0;
        std::optional<uint16_t> marker;
        uint16_t racedAtMarker = 0;

        void see (const HubEmulator::ReceivedPacket& packet)
        {
            std::lock_guard guard (lock);

            for (const auto& message : packet.messages)
                if (message.type == "CTRL" && message.controlId == Raced)
                    raced = message.value;

            if (packet.messages.size() == 1 && packet.messages.front().type == "CTRL" && packet.messages.front().controlId == Marker)
            {
                marker = packet.messages.front().value;
                racedAtMarker = raced;
                arrived.notify_all();
            }
        }

        std::optional<uint16_t> racedWhenMarkerArrives (uint16_t expected)
        {
            std::unique_lock guard (lock);
            if (! arrived.wait_for (guard, RecoveryBound + 5s, [&] { return marker == expected; }))
                return std::nullopt;

            return racedAtMarker;
        }
    };

    // Shared with the observer, which the hub may still call after this test's body has left.
    const auto watch = std::make_shared<MarkerWatch>();
    hub->setPacketObserver ([watch] (HubEmulator::ClientId, const HubEmulator::ReceivedPacket& packet) { watch->see (packet); });

    for (int r = 1; r <= Rounds; ++r)
    {
        const auto newest = static_cast<uint16_t> (r * ChangesPerRound + ChangesPerRound - 1);

        std::thread fullStates ([&] {
            for (int i = 0; i < ChangesPerRound; ++i)
                bridge.sendFullState();
        });

        for (int i = 0; i < ChangesPerRound; ++i)
            bridge.sendControlChanged (Raced, static_cast<uint16_t> (r * ChangesPerRound + i));

        fullStates.join();

        // Everything of this round that touches the raced control reaches the hub before the
        // marker's own packet, or carries the newest value. A full state built while the marker
        // was written may carry it ahead of the raced control's last change: only the marker's
        // own packet says the round has arrived.
        const auto marker = static_cast<uint16_t> (r);
        bridge.sendControlChanged (Marker, marker);
        const auto racedAtMarker = watch->racedWhenMarkerArrives (marker);
        ASSERT_TRUE (racedAtMarker.has_value()) << "round " << r;
        ASSERT_EQ (*racedAtMarker, newest) << "round " << r;
    }
}

TEST_F (LinkRecoveryTest, OnlyTheFirstChangeAfterAQuietSecondWakesTheTransmitThread)
{
    auto& link = bridge.getCommunicator();
    ASSERT_TRUE (eventually ([&] { return link.sleepsUntilWoken(); }, 5s));

    // A stretch of automation: one wake, however many changes, each of which reaches the hub.
    const auto wakesBefore = link.transmitWakeCount();
    for (int i = 0; i < 40; ++i)
    {
        automationRound();
        std::this_thread::sleep_for (2ms); // pacing, as a host's audio blocks come
    }

    EXPECT_EQ (link.transmitWakeCount() - wakesBefore, 1u);
    EXPECT_TRUE (hub->waitUntil ([&] { return unitHoldsSentValues(); }, 5s));

    // Once it sleeps again, a single change wakes it at once.
    ASSERT_TRUE (eventually ([&] { return link.sleepsUntilWoken(); }, 5s));
    bridge.sendControlChanged (3, sent[3] = 999);
    EXPECT_EQ (link.transmitWakeCount() - wakesBefore, 2u);
    EXPECT_TRUE (hub->waitUntil ([&] { return unitHoldsSentValues(); }, 5s));
}
