/*
 * Connects two links to an emulated hub and checks who may hold a hardware unit and who is told
 * when that changes. A test sends a request through a link or triggers an event on the hub
 * directly, then waits for the described command in the recording handlers. Answers come back over
 * the connection, so hub state that depends on a request is looked at only after such a wait.
 */
#include "tools/hub-emulator/HubEmulator.h"
#include "hub/MasterCommunicator.h"
#include "tests/hub/HubTestSupport.h"

#include <gtest/gtest.h>

using State = VnxConnectionState;

// The emulator's hub behaviour as two plug-in links see it through their decoders.
class HubEmulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HubEmulator::Options options;
        options.address = address;
        hub = std::make_unique<HubEmulator> (options);
        ASSERT_TRUE (hub->start());
        ASSERT_TRUE (linkA.start (address, "plugin-a"));
        ASSERT_TRUE (handlerA.waitForStateCount (State::Connected, 1));
        // Link B starts only once link A is connected, which fixes the client numbers the tests
        // rely on: A is 1, B is 2.
        ASSERT_TRUE (linkB.start (address, "plugin-b"));
        ASSERT_TRUE (handlerB.waitForStateCount (State::Connected, 1));
    }

    void TearDown() override
    {
        linkA.shutdown();
        linkB.shutdown();
        hub->stop();
    }

    void target (MasterCommunicator& link, const std::string& unit)
    {
        // A failed assertion in here marks the test as failed but leaves only this helper, not the
        // calling test.
        const auto packet = WireFormat::encodeHardwareTarget (unit);
        ASSERT_TRUE (link.queuePacket (packet.data(), packet.size()));
    }

    const std::string address = HubTest::testAddress();
    std::unique_ptr<HubEmulator> hub;
    // Declared before the links, so that the handlers are destroyed after the links that hold
    // their addresses.
    HubTest::RecordingHandler handlerA, handlerB;
    MasterCommunicator linkA { &handlerA }, linkB { &handlerB };
};

TEST_F (HubEmulatorTest, OneClientHoldsAUnitAndATakeOverIsReported)
{
    target (linkA, "GRVK000001");
    ASSERT_TRUE (handlerA.waitForCommand ("HATG(GRVK000001,true)"));
    ASSERT_TRUE (handlerB.waitForCommand ("AHWL(GRVK000001,0)"));

    target (linkB, "GRVK000001");
    ASSERT_TRUE (handlerB.waitForCommand ("HATG(GRVK000001,true)"));
    ASSERT_TRUE (handlerA.waitForCommand ("CTHL(GRVK000001,1)"));
    EXPECT_EQ (hub->unit ("GRVK000001")->holder, HubEmulator::ClientId { 2 });

    // Unknown units and a refusing hub answer with result 0.
    target (linkA, "GRVK000404");
    ASSERT_TRUE (handlerA.waitForCommand ("HATG(GRVK000404,false)"));
    hub->setTargetAnswer (HubEmulator::TargetAnswer::Refuse);
    // This unit exists, so the false result comes from the refusal and not from an unknown ID.
    target (linkA, "GRVK000002");
    ASSERT_TRUE (handlerA.waitForCommand ("HATG(GRVK000002,false)"));
}

TEST_F (HubEmulatorTest, AssignedUnitIsGrantedUnasked)
{
    // Without a client named, the last one to connect gets it; the other sees it claimed.
    ASSERT_TRUE (hub->assignUnit ("GRVK000002"));
    ASSERT_TRUE (handlerB.waitForCommand ("HATG(GRVK000002,true)"));
    ASSERT_TRUE (handlerA.waitForCommand ("AHWL(GRVK000002,0)"));
    EXPECT_EQ (hub->unit ("GRVK000002")->holder, HubEmulator::ClientId { 2 });

    // Handing it to another client is a take-over.
    ASSERT_TRUE (hub->assignUnit ("GRVK000002", 1));
    ASSERT_TRUE (handlerA.waitForCommand ("HATG(GRVK000002,true)"));
    ASSERT_TRUE (handlerB.waitForCommand ("CTHL(GRVK000002,1)"));

    EXPECT_FALSE (hub->assignUnit ("GRVK000404"));
    // The unit is known here, but only clients 1 and 2 are connected.
    EXPECT_FALSE (hub->assignUnit ("GRVK000001", 7));
    hub->dropUnit ("GRVK000001");
    EXPECT_FALSE (hub->assignUnit ("GRVK000001"));
}

TEST_F (HubEmulatorTest, UnitEventsReachTheHolderOrEveryone)
{
    target (linkA, "GRVK000002");
    ASSERT_TRUE (handlerA.waitForCommand ("HATG(GRVK000002,true)"));

    hub->turnKnob ("GRVK000002", 14, 9);
    ASSERT_TRUE (handlerA.waitForCommand ("CTRL(14,9)"));
    EXPECT_EQ (hub->unit ("GRVK000002")->values[14], 9);

    ASSERT_TRUE (hub->startMeter ("GRVK000002", 500));
    // The threshold is relative to what is already logged: with 12 commands recorded, this waits
    // for 17.
    ASSERT_TRUE (handlerA.waitForCommandCount (handlerA.commandTexts().size() + 5));
    hub->stopMeter ("GRVK000002");
    // Searching backwards from position 0 matches only a prefix, so the control must be 22 while
    // its value is left open.
    EXPECT_EQ (handlerA.commandTexts().back().rfind ("CTRL(22,", 0), 0u);

    hub->dropUnit ("GRVK000002");
    // Reason 0 reports a unit that dropped out, where a take-over gives 1.
    ASSERT_TRUE (handlerA.waitForCommand ("CTHL(GRVK000002,0)"));
    hub->restoreUnit ("GRVK000002");
    ASSERT_TRUE (handlerB.waitForCommand ("AHWL(GRVK000002,1)"));
    hub->removeUnit ("GRVK000001");
    ASSERT_TRUE (handlerA.waitForCommand ("AHWL(GRVK000001,255)"));
    ASSERT_TRUE (handlerB.waitForCommand ("AHWL(GRVK000001,255)"));

    // A dropped client reconnects and registers again.
    hub->closeClient (1);
    ASSERT_TRUE (handlerA.waitForStateCount (State::Connected, 2, 8s));
    // Two registrations from SetUp and one from the reconnect.
    EXPECT_EQ (hub->registrationCount(), 3u);
}
