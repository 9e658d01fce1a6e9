#include "hub/WireFormat.h"
#include "plugin/PluginEditor.h"
#include "plugin/StateBlob.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

using namespace ProcessorTestSupport;
using namespace std::chrono_literals;

namespace
{
    const std::string UnitA = "GRVK000001";
    const std::string UnitB = "GRVK000002";

    // A processor whose hub link runs against an emulated hub on the test's own address.
    class ProcessorHubTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            HubEmulator::Options options;
            options.address = addressForCurrentTest();
            options.units = { UnitA, UnitB };
            hub = std::make_unique<HubEmulator> (options);
            ASSERT_TRUE (hub->start()) << options.address;
            useHubAddress (options.address);
            processor = std::make_unique<GrovikControlAudioProcessor>();
        }

        void TearDown() override
        {
            processor.reset();
            hub->stop();
        }

        // Starts the link and waits until the hub has answered the registration.
        HubEmulator::ClientId connect()
        {
            startHubLink (*processor);
            EXPECT_TRUE (eventually ([&] { return processor->isHubLinkRegistered(); }));
            const auto clients = hub->connectedClients();
            EXPECT_EQ (clients.size(), 1u);
            return clients.empty() ? 0 : clients.back();
        }

        // Restores a state that names unit, as when a project is reopened.
        void restoreStateNaming (const std::string& unit) { ProcessorTestSupport::restoreStateNaming (*processor, unit); }

        std::vector<HubMessage> messages (HubEmulator::ClientId client, const std::string& type)
        {
            return hub->messagesFrom (client, type);
        }

        size_t batchPackets (HubEmulator::ClientId client)
        {
            size_t count = 0;
            for (const auto& packet : hub->packetsFrom (client))
                count += packet.messages.size() == 22 && packet.size == 238;
            return count;
        }

        size_t fullStatesWithThreshold (HubEmulator::ClientId client, uint16_t threshold)
        {
            size_t count = 0;
            for (const auto& packet : hub->packetsFrom (client))
                if (packet.messages.size() == 22 && packet.size == 238)
                    for (const auto& message : packet.messages)
                        count += message.controlId == 21 && message.value == threshold ? 1 : 0;
            return count;
        }

        size_t singleControlChanges (HubEmulator::ClientId client, uint8_t controlId, uint16_t value)
        {
            size_t count = 0;
            for (const auto& packet : hub->packetsFrom (client))
                if (packet.messages.size() == 1 && packet.messages[0].type == "CTRL")
                    count += packet.messages[0].controlId == controlId && packet.messages[0].value == value;
            return count;
        }

        void send (HubEmulator::ClientId client, const std::function<void (PacketWriter&)>& build)
        {
            PacketWriter writer;
            build (writer);
            ASSERT_TRUE (hub->sendTo (client, writer.finish()));
        }

        // Asks for a unit and waits until the hub has granted it.
        void target (HubEmulator::ClientId client, const std::string& unit)
        {
            ASSERT_TRUE (eventually ([&] { return processor->getAvailableHardware().count (unit) == 1; }));
            processor->hardwareSelectionChanged (unit);
            ASSERT_TRUE (eventually ([&] { return processor->heldHardwareId() == unit; }));
            ASSERT_TRUE (eventually ([&] { return batchPackets (client) >= 1; }));
        }

        std::unique_ptr<HubEmulator> hub;
        std::unique_ptr<GrovikControlAudioProcessor> processor;
    };
} // namespace

TEST_F (ProcessorHubTest, ConstructionOpensNoConnection)
{
    settle (50ms);
    EXPECT_EQ (hub->connectionCount(), 0u);
    EXPECT_FALSE (processor->isHubLinkRunning());
}

TEST_F (ProcessorHubTest, RestoredUnitIsAskedForOnceAvailableAndConfirmedWithOneBatch)
{
    restoreStateNaming (UnitA);
    ASSERT_TRUE (eventually ([&] { return processor->isHardwareTargetConfirmed(); }));

    const auto client = hub->connectedClients().back();
    const auto requests = messages (client, "HATG");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].name, UnitA);
    EXPECT_EQ (processor->getSelectedHardwareId(), UnitA);

    ASSERT_TRUE (eventually ([&] { return batchPackets (client) == 1; }));
    settle();
    EXPECT_EQ (batchPackets (client), 1u);
    EXPECT_TRUE (messages (client, "CTRL").size() == 22);

    // The batch carries every parameter's value, in control order.
    const auto unit = hub->unit (UnitA);
    ASSERT_TRUE (unit.has_value());
    EXPECT_EQ (unit->values[21], 127);
    EXPECT_EQ (unit->values[14], 6);
}

TEST_F (ProcessorHubTest, StateRestoredAfterRegistrationTakesTheUnitBackAtOnce)
{
    const auto client = connect();
    ASSERT_TRUE (eventually ([&] { return processor->getAvailableHardware().size() == 2; }));

    restoreStateNaming (UnitB);

    ASSERT_TRUE (eventually ([&] { return processor->isHardwareTargetConfirmed(); }));
    EXPECT_EQ (processor->getSelectedHardwareId(), UnitB);
    EXPECT_EQ (messages (client, "HATG").size(), 1u);
}

TEST_F (ProcessorHubTest, HostChangeSendsExactlyOneControlChange)
{
    const auto client = connect();
    // Before a grant a change only waits for the full state: the connection holds no unit.
    setPlainValue (*processor, "21", 64.0f);
    settle();
    EXPECT_EQ (messages (client, "CTRL").size(), 0u);

    target (client, UnitA);
    const auto before = messages (client, "CTRL").size();
    setPlainValue (*processor, "21", 128.0f);

    ASSERT_TRUE (eventually ([&] { return singleControlChanges (client, 21, 128) == 1; }));
    settle();
    EXPECT_EQ (messages (client, "CTRL").size(), before + 1);
}

TEST_F (ProcessorHubTest, HardwareChangeSetsTheParameterAndIsEchoedOnce)
{
    const auto client = connect();
    target (client, UnitA);
    const auto before = messages (client, "CTRL").size();

    ASSERT_TRUE (hub->turnKnob (UnitA, 14, 9));
    ASSERT_TRUE (eventually ([&] { return plainValue (*processor, "14") == 9.0f; }));
    ASSERT_TRUE (eventually ([&] { return singleControlChanges (client, 14, 9) == 1; }));

    ASSERT_TRUE (hub->turnKnob (UnitA, 14, 9)); // the same value again changes nothing
    settle();
    EXPECT_EQ (singleControlChanges (client, 14, 9), 1u);
    EXPECT_EQ (messages (client, "CTRL").size(), before + 1);
}

TEST_F (ProcessorHubTest, ValuesOutsideTheRangeAndUnknownControlsAreHandled)
{
    const auto client = connect();
    target (client, UnitA);
    send (client, [] (PacketWriter& w) {
        w.addControlChange (21, 300);
        w.addControlChange (0, 1);
        w.addControlChange (30, 5);
        w.addControlChange (22, 300); // the gain meter; no editor is open
    });

    ASSERT_TRUE (eventually ([&] { return plainValue (*processor, "21") == 255.0f && plainValue (*processor, "0") == 1.0f; }));
}

TEST_F (ProcessorHubTest, TargetTableFollowsTheHub)
{
    using Reason = ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason;
    const auto client = connect();
    target (client, UnitA);
    ASSERT_EQ (processor->getSelectedHardwareId(), UnitA);

    // Disconnected: the unit stays selected, the confirmation goes; when the hub offers the
    // unit again it is asked for again.
    send (client, [] (PacketWriter& w) { w.addConnectionLost (UnitA, (uint8_t) Reason::Disconnected); });
    ASSERT_TRUE (eventually ([&] { return ! processor->isHardwareTargetConfirmed(); }));
    EXPECT_EQ (processor->getSelectedHardwareId(), UnitA);
    const auto requestsBefore = messages (client, "HATG").size();
    send (client, [] (PacketWriter& w) { w.addAvailableHardware (UnitA, 1); });
    ASSERT_TRUE (eventually ([&] { return messages (client, "HATG").size() == requestsBefore + 1; }));
    ASSERT_TRUE (eventually ([&] { return processor->isHardwareTargetConfirmed(); }));

    // Claimed while confirmed: kept.
    send (client, [] (PacketWriter& w) { w.addAvailableHardware (UnitA, 0); });
    settle();
    EXPECT_EQ (processor->getSelectedHardwareId(), UnitA);

    // Reclaimed: the selection goes.
    send (client, [] (PacketWriter& w) { w.addConnectionLost (UnitA, (uint8_t) Reason::Reclaimed); });
    ASSERT_TRUE (eventually ([&] { return processor->getSelectedHardwareId().empty(); }));
    EXPECT_FALSE (processor->isHardwareTargetConfirmed());
}

TEST_F (ProcessorHubTest, ClaimedWhileUnconfirmedKeepsTheProjectsUnitAndRemovedEmptiesTheSelection)
{
    hub->setTargetAnswer (HubEmulator::TargetAnswer::None);
    restoreStateNaming (UnitA);
    const auto client = connect();
    ASSERT_TRUE (eventually ([&] { return messages (client, "HATG").size() == 1; }));

    // Claimed by another client: still the project's unit, marked, and asked for once free.
    send (client, [] (PacketWriter& w) { w.addAvailableHardware (UnitA, 0); });
    ASSERT_TRUE (eventually ([&] {
        return processor->getAvailableHardware().at (UnitA) == AvailableHardwareCommand::AvailableHardwareState::Claimed;
    }));
    EXPECT_EQ (processor->getSelectedHardwareId(), UnitA);
    EXPECT_EQ (processor->getSessionRow().status, UnitSession::Status::ClaimedByAnother);
    hub->setTargetAnswer (HubEmulator::TargetAnswer::Grant);
    send (client, [] (PacketWriter& w) { w.addAvailableHardware (UnitA, 1); });
    ASSERT_TRUE (eventually ([&] { return processor->isHardwareTargetConfirmed(); }));
    EXPECT_EQ (processor->getSelectedHardwareId(), UnitA);

    hub->setTargetAnswer (HubEmulator::TargetAnswer::Grant);
    target (client, UnitB);
    send (client, [] (PacketWriter& w) { w.addAvailableHardware (UnitB, 255); });
    ASSERT_TRUE (eventually ([&] { return processor->getSelectedHardwareId().empty(); }));
    EXPECT_EQ (processor->getAvailableHardware().count (UnitB), 0u);
}

TEST_F (ProcessorHubTest, ARestoreNamingAnotherUnitSendsNothingToTheUnitHeldUntilItsOwnGrant)
{
    const auto client = connect();
    target (client, UnitA);
    settle();
    const auto before = messages (client, "CTRL").size();

    // The other project's unit does not answer yet: its changes wait, none reaches UnitA.
    hub->setTargetAnswer (HubEmulator::TargetAnswer::None);
    ProcessorTestSupport::restoreStateNaming (*processor, UnitB, 77.0f);
    ASSERT_TRUE (eventually ([&] { return messages (client, "HATG").size() >= 2; }));
    setPlainValue (*processor, "14", 3.0f);
    settle();
    EXPECT_EQ (messages (client, "CTRL").size(), before);
    EXPECT_EQ (processor->getSelectedHardwareId(), UnitB);

    // Its grant lets the project out, to UnitB, in one full state.
    hub->setTargetAnswer (HubEmulator::TargetAnswer::Grant);
    send (client, [] (PacketWriter& w) { w.addHardwareTarget (UnitB, 1); });
    ASSERT_TRUE (eventually ([&] { return batchPackets (client) == 2; }));
    settle();
    EXPECT_EQ (messages (client, "CTRL").size(), before + 22);
}

// Changes the full queue refused are repaired by the link with a full state of its own; while the
// unit held is not the project's, that repair waits as every other value of the project does.
TEST_F (ProcessorHubTest, TheLinksRepairWaitsWhileTheUnitHeldIsNotTheProjects)
{
    const auto client = connect();
    target (client, UnitA);
    settle();

    hub->setReading (false);
    float value = 0.0f;
    const auto queueRefusesChanges = [&] {
        for (int i = 0; i < 500; ++i)
            setPlainValue (*processor, "14", value = (value == 0.0f ? 3.0f : 0.0f));
        return processor->hubLinkDroppedChanges() > 0;
    };
    ASSERT_TRUE (eventually (queueRefusesChanges, 30s));

    // Another project (its threshold 77), whose unit does not answer, is restored before the hub
    // reads again: no full state carries it to UnitA. (A repair the link built before the
    // restore carries the earlier project's values, UnitA's own; whether there is one depends on
    // how soon the link's thread ran.)
    hub->setTargetAnswer (HubEmulator::TargetAnswer::None);
    ProcessorTestSupport::restoreStateNaming (*processor, UnitB, 77.0f);
    hub->setReading (true);
    ASSERT_TRUE (eventually ([&] { return messages (client, "HATG").size() >= 2; }, 10s));
    settle (300ms);
    EXPECT_EQ (fullStatesWithThreshold (client, 77), 0u);

    // UnitB's grant lets the project out, to UnitB.
    send (client, [] (PacketWriter& w) { w.addHardwareTarget (UnitB, 1); });
    EXPECT_TRUE (eventually ([&] { return fullStatesWithThreshold (client, 77) == 1; }));
}

TEST_F (ProcessorHubTest, GrantForAnUnlistedUnitConfirmsNothing)
{
    const auto client = connect();
    send (client, [] (PacketWriter& w) { w.addHardwareTarget ("NOTLISTED1", 1); });
    settle();
    EXPECT_FALSE (processor->isHardwareTargetConfirmed());
    EXPECT_EQ (processor->getSelectedHardwareId(), "");
    EXPECT_EQ (batchPackets (client), 0u);
}

TEST_F (ProcessorHubTest, OnlyTenCharacterIdsAreAskedFor)
{
    const auto client = connect();
    processor->hardwareSelectionChanged ("GRVK00001");
    processor->hardwareSelectionChanged ("GRVK0000011");
    processor->hardwareSelectionChanged (UnitB);

    ASSERT_TRUE (eventually ([&] { return messages (client, "HATG").size() == 1; }));
    settle();
    EXPECT_EQ (messages (client, "HATG").size(), 1u);
    EXPECT_EQ (messages (client, "HATG")[0].name, UnitB);
}

TEST_F (ProcessorHubTest, HubRestartLeadsToRegistrationAndTargetAgain)
{
    const auto client = connect();
    target (client, UnitA);

    hub->stop();
    // The link clears its flags before it tells the processor, which then empties the list.
    ASSERT_TRUE (eventually ([&] { return ! processor->isHubLinkRegistered() && processor->getAvailableHardware().empty(); }));
    EXPECT_EQ (processor->getSelectedHardwareId(), UnitA);

    ASSERT_TRUE (hub->start());
    ASSERT_TRUE (eventually ([&] { return hub->connectedClients().size() == 1 && processor->isHubLinkRegistered(); }, 10s));
    const auto again = hub->connectedClients().back();
    ASSERT_TRUE (eventually ([&] { return hub->unit (UnitA)->holder == again; }, 10s));
    ASSERT_TRUE (eventually ([&] { return processor->isHardwareTargetConfirmed() && batchPackets (again) == 1; }));
}

TEST_F (ProcessorHubTest, PresetLoadSendsOneBatchAndNoSingleChanges)
{
    const auto file = VnxPresetHandler::DefaultDirectory().getChildFile ("Wide.vpf");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (R"(<Parameters><PARAM id="11" value="3.0"/><PARAM id="14" value="12.0"/><PARAM id="21" value="10.0"/><PARAM id="0" value="1.0"/></Parameters>)"));
    processor = std::make_unique<GrovikControlAudioProcessor>(); // scans the folder anew
    const auto client = connect();
    target (client, UnitA);
    settle();
    const auto controlsBefore = messages (client, "CTRL").size();

    processor->getPresetHandler().loadPreset ("Wide");

    ASSERT_TRUE (eventually ([&] { return batchPackets (client) == 2; }));
    settle();
    EXPECT_EQ (batchPackets (client), 2u);
    EXPECT_EQ (messages (client, "CTRL").size(), controlsBefore + 22u);
    EXPECT_EQ (processor->getCurrentPresetName(), "Wide");
    EXPECT_FALSE (processor->isPresetModified());
}

TEST_F (ProcessorHubTest, PresetTrackingFollowsChangesBackAndForth)
{
    connect();
    processor->getPresetHandler().loadPreset ("-Init-");
    settle (20ms);

    setPlainValue (*processor, "16", 4.0f);
    EXPECT_TRUE (processor->isPresetModified());
    setPlainValue (*processor, "16", 2.0f);
    EXPECT_FALSE (processor->isPresetModified());

    // Saved as B: B becomes the reference and the mark is clear.
    setPlainValue (*processor, "16", 5.0f);
    const auto file = VnxPresetHandler::DefaultDirectory().getChildFile ("B.vpf");
    ASSERT_TRUE (processor->getPresetHandler().savePreset (file));
    EXPECT_EQ (processor->getCurrentPresetName(), "B");
    EXPECT_FALSE (processor->isPresetModified());
    setPlainValue (*processor, "16", 2.0f);
    EXPECT_TRUE (processor->isPresetModified());
}

TEST_F (ProcessorHubTest, NothingIsTrackedOrSentBeforeTheLinkRuns)
{
    processor->getPresetHandler().loadPreset ("-Init-");
    settle (20ms);
    setPlainValue (*processor, "16", 4.0f);
    EXPECT_FALSE (processor->isPresetModified());
    EXPECT_EQ (hub->connectionCount(), 0u);
}

TEST_F (ProcessorHubTest, AddressChangeRestartsTheLinkOnTheNewAddressAndAsksForTheUnitThere)
{
    const auto client = connect();
    target (client, UnitA);

    HubEmulator::Options options;
    options.address = "127.2." + addressForCurrentTest().substr (6);
    HubEmulator other (options);
    ASSERT_TRUE (other.start());

    processor->getMasterIpAddress() = juce::String (options.address); // listeners hear of it on the message thread
    ASSERT_TRUE (eventually ([&] { return other.registrationCount() == 1 && processor->isHubLinkRegistered(); }));

    // The project's unit is kept and taken again at the new address; a saved state names it.
    ASSERT_TRUE (eventually ([&] { return processor->heldHardwareId() == UnitA; }));
    EXPECT_EQ (processor->getSelectedHardwareId(), UnitA);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    EXPECT_EQ (StateBlob::read (state.getData(), state.getSize()).hardwareId, UnitA);
    other.stop();
}

TEST_F (ProcessorHubTest, JobsPostedByAPresetLoadNeverReachADestroyedProcessor)
{
    connect();
    for (int i = 0; i < 20; ++i)
    {
        GrovikControlAudioProcessor doomed;
        startHubLink (doomed);
        doomed.getPresetHandler().loadPreset ("-Init-"); // posts the end of the state update
    }
    settle (50ms); // the posted jobs run now and must find nothing to touch
}

TEST_F (ProcessorHubTest, CommandsArrivingDuringDestructionAreIgnored)
{
    const auto client = connect();
    target (client, UnitA);
    ASSERT_TRUE (hub->startMeter (UnitA, 2000.0));
    for (int i = 0; i < 20; ++i)
        hub->turnKnob (UnitA, (uint8_t) (11 + i % 5), (uint16_t) (i % 3));

    processor.reset(); // while the hub keeps sending
    hub->stopMeter (UnitA);
}

TEST_F (ProcessorHubTest, ChurnOfInstancesWithTrafficFlowing)
{
    for (int round = 0; round < 200; ++round)
    {
        auto instance = std::make_unique<GrovikControlAudioProcessor>();
        startHubLink (*instance);
        if (round % 4 == 0)
            eventually ([&] { return instance->isHubLinkRegistered(); }, 2s);
        setPlainValue (*instance, "21", (float) (round % 256));
        instance->hardwareSelectionChanged (round % 2 == 0 ? UnitA : UnitB);
        instance.reset();
    }
    EXPECT_GE (hub->connectionCount(), 50u);
}

TEST_F (ProcessorHubTest, EditorOpenedAndClosedWhileTheHubFloods)
{
    using Reason = ConnectionToHardwareLostCommand::ConnectionToHardwareLostReason;
    const auto client = connect();
    target (client, UnitA);
    ASSERT_TRUE (hub->startMeter (UnitA, 2000.0));

    // Unit reports and notices arrive all the while, on the link's receive thread.
    std::atomic<bool> stop { false };
    std::thread notices ([&] {
        for (int i = 0; ! stop; ++i)
        {
            PacketWriter writer;
            writer.addAvailableHardware (UnitB, (uint8_t) (i % 3 == 0 ? 0 : 1));
            writer.addConnectionLost (UnitB, (uint8_t) (i % 2 == 0 ? Reason::Disconnected : Reason::Reclaimed));
            writer.addHardwareTarget (UnitA, 1);
            writer.addControlChange ((uint8_t) (11 + i % 5), (uint16_t) (i % 3));
            hub->sendTo (client, writer.finish());
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    for (int round = 0; round < 200; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (round % 10 == 0 ? 5 : 1);
        editor.reset(); // as a host closes the window; jobs still queued must find no editor
    }

    stop = true;
    notices.join();
    hub->stopMeter (UnitA);
    settle (50ms);
}

TEST_F (ProcessorHubTest, StateOperationsFromABackgroundThreadWhileTheWindowIsOpen)
{
    connect();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());

    // Some hosts save and restore from a thread of their own.
    std::atomic<bool> done { false };
    std::thread hostThread ([&] {
        for (int i = 0; i < 200; ++i)
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            processor->setStateInformation (state.getData(), (int) state.getSize());
        }
        done = true;
    });

    // Meanwhile on the message thread: the user changes the hub address and loads presets.
    for (int i = 0; ! done; ++i)
    {
        if (i % 50 == 0)
            processor->getMasterIpAddress() = juce::String (i % 100 == 0 ? addressForCurrentTest() : "127.1.255.254");
        if (i % 20 == 0)
            processor->getPresetHandler().loadPreset ("-Init-");
        setPlainValue (*processor, "16", (float) (i % 6));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    hostThread.join();
    editor.reset();
    EXPECT_TRUE (processor->isHubLinkRunning());
}

TEST_F (ProcessorHubTest, RestoringTheUnitItHoldsAsksForNothing)
{
    const auto client = connect();
    target (client, UnitA);
    settle (50ms);
    ASSERT_EQ (messages (client, "HATG").size(), 1u);
    ASSERT_EQ (batchPackets (client), 1u);

    // Undo and A/B compare in a host: the same unit, restored again and again.
    for (int i = 0; i < 3; ++i)
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        processor->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (processor->isHardwareTargetConfirmed());
    }

    settle();
    EXPECT_EQ (messages (client, "HATG").size(), 1u);
    EXPECT_EQ (batchPackets (client), 1u);
    EXPECT_EQ (processor->getSelectedHardwareId(), UnitA);
}

TEST_F (ProcessorHubTest, RestoreRacingTheUnitListAsksOnceAndGetsOneBatch)
{
    // The hub sends its unit list in the packet that answers the registration, and the link
    // flags the registration just before it hands that list over; a restore made the moment the
    // flag shows lands while the list is being handled.
    size_t requests = 0;
    size_t batches = 0;
    constexpr int Rounds = 60;
    std::mt19937 random (1216);
    for (int round = 0; round < Rounds; ++round)
    {
        SCOPED_TRACE (round);
        processor = std::make_unique<GrovikControlAudioProcessor>();
        startHubLink (*processor);
        while (! processor->isHubLinkRegistered())
            std::this_thread::yield();
        const auto jitter = std::chrono::steady_clock::now() + std::chrono::microseconds (random() % 150);
        while (std::chrono::steady_clock::now() < jitter)
            std::this_thread::yield();
        restoreStateNaming (round % 2 == 0 ? UnitA : UnitB);

        ASSERT_TRUE (eventually ([&] { return processor->isHardwareTargetConfirmed(); }));
        const auto client = hub->connectedClients().back();
        ASSERT_TRUE (eventually ([&] { return batchPackets (client) >= 1; }));
        settle (20ms); // a second request would have followed the first by a fraction of that
        requests += messages (client, "HATG").size();
        batches += batchPackets (client);

        processor.reset();
        ASSERT_TRUE (hub->waitUntil ([&] { return hub->connectedClients().empty(); }, 5s));
    }
    EXPECT_EQ (requests, (size_t) Rounds);
    EXPECT_EQ (batches, (size_t) Rounds);
}

TEST_F (ProcessorHubTest, ReportsOfTheRestoredUnitBeforeTheAnswerAskNoMore)
{
    hub->setTargetAnswer (HubEmulator::TargetAnswer::None);
    const auto client = connect();
    ASSERT_TRUE (eventually ([&] { return processor->getAvailableHardware().size() == 2; }));

    restoreStateNaming (UnitA);
    restoreStateNaming (UnitA); // hosts often restore twice while loading
    send (client, [] (PacketWriter& w) {
        w.addAvailableHardware (UnitA, 1);
        w.addAvailableHardware (UnitA, 1);
    });
    ASSERT_TRUE (eventually ([&] { return messages (client, "HATG").size() == 1; }));
    settle();
    EXPECT_EQ (messages (client, "HATG").size(), 1u);

    // The answer comes: one full state. A refusal would let the next report ask again.
    send (client, [] (PacketWriter& w) { w.addHardwareTarget (UnitA, 1); });
    ASSERT_TRUE (eventually ([&] { return processor->isHardwareTargetConfirmed() && batchPackets (client) == 1; }));
    settle();
    EXPECT_EQ (batchPackets (client), 1u);
}

TEST_F (ProcessorHubTest, AddressChangeEmptiesTheUnitListsButKeepsTheProjectsUnitUntilTheNewHubReports)
{
    const auto client = connect();
    target (client, UnitA);
    std::unique_ptr<GrovikControlAudioProcessorEditor> editor (
        dynamic_cast<GrovikControlAudioProcessorEditor*> (processor->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (eventually ([&] { return editor->getHardwareDropDown().getNumItems() == 2; }));

    // A new hub that has not reported its units yet.
    HubEmulator::Options options;
    options.address = "127.2." + addressForCurrentTest().substr (6);
    options.units = { "GRVK000009" };
    HubEmulator other (options);
    other.setRegistrationAnswer (HubEmulator::RegistrationAnswer::None);
    ASSERT_TRUE (other.start());

    processor->getMasterIpAddress() = juce::String (options.address);
    ASSERT_TRUE (eventually ([&] { return other.connectedClients().size() == 1; }));
    settle();
    EXPECT_TRUE (processor->getAvailableHardware().empty());
    EXPECT_EQ (processor->getSelectedHardwareId(), UnitA); // waited for at the new hub
    EXPECT_EQ (editor->getHardwareDropDown().getNumItems(), 1);
    EXPECT_EQ (editor->getHardwareItemIds().count (UnitA), 1u);

    // A window opened now offers nothing of the old hub either.
    editor.reset();
    editor.reset (dynamic_cast<GrovikControlAudioProcessorEditor*> (processor->createEditorIfNeeded()));
    settle (20ms);
    EXPECT_EQ (editor->getHardwareDropDown().getNumItems(), 0);

    // The new hub reports: its unit alone is listed.
    PacketWriter writer;
    writer.addAvailableHardware ("GRVK000009", 1);
    ASSERT_TRUE (other.sendTo (other.connectedClients().back(), writer.finish()));
    ASSERT_TRUE (eventually ([&] { return editor->getHardwareDropDown().getNumItems() == 1; }));
    EXPECT_EQ (editor->getHardwareDropDown().getItemText (0), "GRVK000009");
    EXPECT_EQ (processor->getSelectedHardwareId(), UnitA);
    EXPECT_EQ (processor->getAvailableHardware().size(), 1u);
    EXPECT_EQ (processor->getAvailableHardware().count ("GRVK000009"), 1u);

    editor.reset();
    other.stop();
}

// The unit ends on what the plug-in holds: a state restored before the link runs, then granted.
TEST_F (ProcessorHubTest, StateRestoredBeforeTheLinkStartsIsSentWholeOnTheGrant)
{
    setPlainValue (*processor, "21", 200.0f);
    setPlainValue (*processor, "14", 9.0f);
    setPlainValue (*processor, "0", 1.0f);
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream (block, false);
        StateBlob::write (stream, processor->getParameterState().copyState(), UnitA, false, "");
    }

    processor = std::make_unique<GrovikControlAudioProcessor>();
    processor->setStateInformation (block.getData(), (int) block.getSize()); // starts the link too
    ASSERT_TRUE (eventually ([&] { return processor->isHardwareTargetConfirmed() && hub->unit (UnitA)->holder.has_value(); }));
    const auto client = *hub->unit (UnitA)->holder;
    ASSERT_TRUE (eventually ([&] { return batchPackets (client) == 1; }));

    std::array<uint16_t, HubProtocol::ParameterCount> expected {};
    for (int id = 0; id < GrovikParameters::Count; ++id)
        expected[(size_t) id] = (uint16_t) plainValue (*processor, juce::String (id));
    EXPECT_EQ (expected[21], 200);
    EXPECT_EQ (expected[14], 9);
    EXPECT_EQ (hub->unit (UnitA)->values, expected);
}

// A request the hub never answers expires and is asked once more, without waiting for the unit's
// next change of state (the hub reports a unit only when its state changes).
TEST_F (ProcessorHubTest, AnUnansweredRequestIsAskedAgainWithoutANewReport)
{
    hub->setTargetAnswer (HubEmulator::TargetAnswer::None);
    const auto client = connect();
    ASSERT_TRUE (eventually ([&] { return processor->getAvailableHardware().size() == 2; }));

    restoreStateNaming (UnitA);
    ASSERT_TRUE (eventually ([&] { return messages (client, "HATG").size() == 1; }));
    EXPECT_TRUE (processor->isHardwareRequestPending (UnitA));
    ASSERT_TRUE (eventually ([&] { return messages (client, "HATG").size() == 2; }, 8s));

    // Once answered, the unit is held and sent its state as after any grant.
    hub->setTargetAnswer (HubEmulator::TargetAnswer::Grant);
    send (client, [] (PacketWriter& w) { w.addHardwareTarget (UnitA, 1); });
    ASSERT_TRUE (eventually ([&] { return processor->isHardwareTargetConfirmed() && batchPackets (client) == 1; }));
    EXPECT_FALSE (processor->isHardwareRequestPending (UnitA));
}

// Audio-thread changes racing the full state of a preset load: the unit ends on the newest value.
TEST_F (ProcessorHubTest, FullStateRacingAutomationEndsOnTheNewestValue)
{
    const auto client = connect();
    target (client, UnitA);

    auto* threshold = processor->getParameterState().getParameter ("21");
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<bool> loaded { false };
        std::thread automation ([&] {
            for (int step = 0; ! loaded || step < 200; ++step)
                threshold->setValueNotifyingHost ((float) (step % 256) / 255.0f);
            threshold->setValueNotifyingHost ((float) round / 255.0f);
        });
        processor->getPresetHandler().loadPreset ("-Init-");
        loaded = true;
        automation.join();
        ASSERT_TRUE (eventually ([&] { return hub->unit (UnitA)->values[21] == round; })) << round;
    }
}

// A fresh instance that restored nothing is on the init preset: its first change is marked.
TEST_F (ProcessorHubTest, FreshInstanceTracksTheInitPreset)
{
    connect();
    setPlainValue (*processor, "16", 4.0f);
    EXPECT_TRUE (processor->isPresetModified());
    setPlainValue (*processor, "16", 2.0f);
    EXPECT_FALSE (processor->isPresetModified());
}

//==============================================================================
// Recall: the unit's earlier settings and the question a project restore may ask.
namespace
{
    class RecallTest : public ProcessorHubTest
    {
    protected:
        void SetUp() override
        {
            ProcessorHubTest::SetUp();
            unitsFolder().deleteRecursively();
            earlierFolder().deleteRecursively();
            VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::DefaultProjectRecall);
        }

        void TearDown() override
        {
            ProcessorHubTest::TearDown();
            VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::DefaultProjectRecall);
        }

        static juce::File unitsFolder()
        {
            return VnxApplicationSettings::settingsFile().getParentDirectory().getChildFile (GrovikUnitRecall::UnitsFolderName);
        }

        static juce::File earlierFolder() { return VnxPresetHandler::DefaultDirectory().getChildFile ("Earlier settings"); }

        // A project: Threshold and Bandpass Gain at these steps, naming UnitA.
        juce::MemoryBlock project (int threshold, int gain)
        {
            GrovikControlAudioProcessor scratch;
            setPlainValue (scratch, "21", (float) threshold);
            setPlainValue (scratch, "14", (float) gain);
            juce::MemoryBlock block;
            juce::MemoryOutputStream stream (block, false);
            StateBlob::write (stream, scratch.getParameterState().copyState(), UnitA, false, "");
            stream.flush();
            return block;
        }

        // A fresh instance restores the project and waits for the hub to hold it.
        HubEmulator::ClientId restoreInAFreshInstance (const juce::MemoryBlock& state)
        {
            processor = std::make_unique<GrovikControlAudioProcessor>();
            processor->setStateInformation (state.getData(), (int) state.getSize());
            EXPECT_TRUE (eventually ([&] { return processor->isHardwareTargetConfirmed() && hub->unit (UnitA)->holder.has_value(); }));
            return hub->unit (UnitA)->holder.value_or (0);
        }

        // The first instance sends project A to the unit and goes, leaving its memory behind.
        void unitLastHeld (int threshold, int gain)
        {
            const auto client = restoreInAFreshInstance (project (threshold, gain));
            ASSERT_TRUE (eventually ([&] { return batchPackets (client) == 1; }));
            processor.reset();
            ASSERT_TRUE (eventually ([&] { return unitsFolder().getNumberOfChildFiles (juce::File::findFiles) == 1; }));
        }

        juce::Array<juce::File> earlierSettings()
        {
            return earlierFolder().getChildFile (UnitA).findChildFiles (juce::File::findFiles, false, "*.vpf");
        }
    };
} // namespace

TEST_F (RecallTest, ARestoreKeepsWhatTheUnitHeldAsAnEarlierSettingThatLoadsBack)
{
    unitLastHeld (200, 9);
    const auto client = restoreInAFreshInstance (project (50, 3));
    ASSERT_TRUE (eventually ([&] { return batchPackets (client) == 1 && hub->unit (UnitA)->values[21] == 50; }));

    ASSERT_TRUE (eventually ([&] { return earlierSettings().size() == 1; }));
    const auto kept = earlierSettings()[0];
    EXPECT_TRUE (kept.getFileName().endsWith (" before project restore.vpf")) << kept.getFileName();

    // It is a preset: listed under its unit and loaded as one full state.
    const auto name = "Earlier settings/" + juce::String (UnitA) + "/" + kept.getFileNameWithoutExtension();
    processor->getPresetHandler().loadPreset (name);
    ASSERT_TRUE (eventually ([&] { return batchPackets (client) == 2; }));
    EXPECT_EQ (hub->unit (UnitA)->values[21], 200);
    EXPECT_EQ (hub->unit (UnitA)->values[14], 9);
    settle();
    EXPECT_EQ (batchPackets (client), 2u);
}

TEST_F (RecallTest, AskSendsNothingUntilTheAnswerAndEachAnswerHasItsResult)
{
    for (const bool sendProject : { true, false })
    {
        SCOPED_TRACE (sendProject ? "Send project" : "Keep unit");
        unitsFolder().deleteRecursively();
        unitLastHeld (200, 9);
        VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::ProjectRecallAsk);

        const auto client = restoreInAFreshInstance (project (50, 3));
        ASSERT_TRUE (eventually ([&] { return processor->hasRecallQuestion(); }));
        const auto question = processor->getRecallQuestion();
        EXPECT_EQ (question->title, juce::String (UnitA) + " differs from this project on 2 controls");
        EXPECT_EQ (question->lines, juce::StringArray ({ "Bandpass Gain: project -1.5 dB, unit 1.5 dB", "Threshold: project -21.20 dB, unit 11.50 dB" }));
        EXPECT_TRUE (question->note.startsWith ("unit as last seen here at "));

        // Nothing reaches the unit while the question stands, not even a change of a knob.
        setPlainValue (*processor, "0", 1.0f);
        settle (200ms);
        EXPECT_TRUE (messages (client, "CTRL").empty());

        processor->answerRecallQuestion (sendProject);
        ASSERT_TRUE (eventually ([&] { return batchPackets (client) == 1; }));
        const auto expectedThreshold = sendProject ? 50 : 200;
        EXPECT_EQ (hub->unit (UnitA)->values[21], expectedThreshold);
        EXPECT_EQ (plainValue (*processor, "21"), (float) expectedThreshold);

        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        const auto blob = StateBlob::read (saved.getData(), saved.getSize());
        EXPECT_EQ ((int) blob.parameters.getChildWithProperty ("id", "21")["value"], expectedThreshold);
        processor.reset();
        VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::DefaultProjectRecall);
    }
}

TEST_F (RecallTest, AnAnswerForEveryInstanceWaitingIsCarriedOutAtTheGrantOfAnInstanceStillWaiting)
{
    unitLastHeld (200, 9);
    VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::ProjectRecallAsk);
    restoreInAFreshInstance (project (50, 3));
    ASSERT_TRUE (eventually ([&] { return processor->hasRecallQuestion(); }));

    // A second instance of the same process waits for the unit the first one holds.
    auto waiting = std::make_unique<GrovikControlAudioProcessor>();
    const auto second = project (60, 4);
    waiting->setStateInformation (second.getData(), (int) second.getSize());
    ASSERT_TRUE (eventually ([&] { return waiting->isWaitingForRecallAnswer() && waiting->isHubLinkRegistered(); }));

    processor->answerRecallQuestion (true, true);
    ASSERT_TRUE (eventually ([&] { return hub->unit (UnitA)->values[21] == 50; }));

    // The first instance goes: the second is granted the unit and sends its project unasked.
    processor.reset();
    ASSERT_TRUE (eventually ([&] { return hub->unit (UnitA)->values[21] == 60; }));
    EXPECT_FALSE (waiting->hasRecallQuestion());
    waiting.reset();
    VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::DefaultProjectRecall);
}

TEST_F (RecallTest, AskWithoutAMemoryOrADifferenceSendsAtOnce)
{
    VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::ProjectRecallAsk);
    auto client = restoreInAFreshInstance (project (50, 3)); // nothing known of the unit
    ASSERT_TRUE (eventually ([&] { return batchPackets (client) == 1; }));
    EXPECT_FALSE (processor->hasRecallQuestion());
    processor.reset();

    client = restoreInAFreshInstance (project (50, 3)); // known, and the same
    ASSERT_TRUE (eventually ([&] { return batchPackets (client) == 1; }));
    EXPECT_FALSE (processor->hasRecallQuestion());
}

TEST_F (RecallTest, ARestoreWhileTheQuestionStandsReplacesIt)
{
    unitLastHeld (200, 9);
    VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::ProjectRecallAsk);
    const auto client = restoreInAFreshInstance (project (50, 3));
    ASSERT_TRUE (eventually ([&] { return processor->hasRecallQuestion(); }));

    const auto other = project (60, 9);
    processor->setStateInformation (other.getData(), (int) other.getSize());
    ASSERT_TRUE (processor->hasRecallQuestion());
    EXPECT_EQ (processor->getRecallQuestion()->title, juce::String (UnitA) + " differs from this project on 1 control");

    processor->answerRecallQuestion (true);
    ASSERT_TRUE (eventually ([&] { return batchPackets (client) == 1; }));
    EXPECT_EQ (hub->unit (UnitA)->values[21], 60);
}

// The window never shows a unit other than the one the changes reach: through the real editor,
// a refused pick falls back to the unit held, a pick without answer is marked as requested, and
// picking the unit shown asks again.
TEST_F (ProcessorHubTest, SelectorFollowsTheUnitTheChangesReach)
{
    const auto client = connect();
    target (client, UnitA);
    std::unique_ptr<juce::AudioProcessorEditor> window (processor->createEditorIfNeeded());
    auto& editor = dynamic_cast<GrovikControlAudioProcessorEditor&> (*window);
    auto& box = editor.getHardwareDropDown();
    ASSERT_TRUE (eventually ([&] { return box.getText() == juce::String (UnitA); }));
    const auto itemOf = [&] (const std::string& unit) { return editor.getHardwareItemIds().at (unit); };

    hub->setTargetAnswer (HubEmulator::TargetAnswer::Refuse);
    box.setSelectedId (itemOf (UnitB), juce::sendNotificationSync);
    ASSERT_TRUE (eventually ([&] { return editor.getNoticeBanner().isVisible(); }));
    EXPECT_EQ (editor.getNoticeBanner().getText(), GrovikControlAudioProcessorEditor::refusedNotice (UnitB, UnitA));
    EXPECT_EQ (box.getText(), juce::String (UnitA));
    EXPECT_EQ (processor->heldHardwareId(), UnitA);

    hub->setTargetAnswer (HubEmulator::TargetAnswer::None);
    const auto before = messages (client, "HATG").size();
    box.setSelectedId (itemOf (UnitB), juce::sendNotificationSync);
    EXPECT_EQ (box.getText(), juce::String (UnitB) + GrovikControlAudioProcessorEditor::RequestedSuffix);
    ASSERT_TRUE (eventually ([&] { return messages (client, "HATG").size() == before + 1; }));

    box.onSelectedItemPickedAgain();
    ASSERT_TRUE (eventually ([&] { return messages (client, "HATG").size() >= before + 2; }));
    EXPECT_EQ (box.getText(), juce::String (UnitB) + GrovikControlAudioProcessorEditor::RequestedSuffix);
    window.reset();
}

// A new hub address moves every instance of the process, and each keeps the unit its project
// names: it asks for it at the new address, holds it there, and its saved state still names it.
TEST_F (ProcessorHubTest, AnAddressChangeMovesEveryInstanceAndEachKeepsItsUnit)
{
    auto second = std::make_unique<GrovikControlAudioProcessor>();
    ProcessorTestSupport::restoreStateNaming (*processor, UnitA);
    ProcessorTestSupport::restoreStateNaming (*second, UnitB);
    ASSERT_TRUE (eventually ([&] { return processor->heldHardwareId() == UnitA && second->heldHardwareId() == UnitB; }));

    HubEmulator::Options options;
    options.address = "127.2." + addressForCurrentTest().substr (6);
    options.units = { UnitA, UnitB };
    HubEmulator other (options);
    ASSERT_TRUE (other.start());

    // The settings dialog of one window changes the address.
    processor->getMasterIpAddress() = juce::String (options.address);
    ASSERT_TRUE (eventually ([&] { return other.registrationCount() == 2; }));
    ASSERT_TRUE (eventually ([&] { return processor->heldHardwareId() == UnitA && second->heldHardwareId() == UnitB; }));
    EXPECT_TRUE (other.unit (UnitA)->holder.has_value());
    EXPECT_TRUE (other.unit (UnitB)->holder.has_value());
    EXPECT_NE (other.unit (UnitA)->holder, other.unit (UnitB)->holder);

    for (auto* p : { processor.get(), second.get() })
    {
        juce::MemoryBlock state;
        p->getStateInformation (state);
        EXPECT_EQ (StateBlob::read (state.getData(), state.getSize()).hardwareId, p == processor.get() ? UnitA : UnitB);
    }
    second.reset();
    other.stop();
}

// The gain meter's last reading belongs to the unit that sent it: it goes to rest at once when
// that unit is lost, taken over, removed or switched, and when the link goes down.
TEST_F (ProcessorHubTest, TheMeterRestsWhenItsUnitIsNoLongerHeld)
{
    const std::vector<std::pair<std::string, std::function<void (HubEmulator&, HubEmulator::ClientId)>>> cases {
        { "lost", [] (HubEmulator& h, HubEmulator::ClientId) { h.dropUnit (UnitA); } },
        { "taken over", [] (HubEmulator& h, HubEmulator::ClientId c) {
             PacketWriter w;
             w.addConnectionLost (UnitA, 1);
             h.sendTo (c, w.finish());
         } },
        { "removed", [] (HubEmulator& h, HubEmulator::ClientId) { h.removeUnit (UnitA); } },
        { "switched", [] (HubEmulator& h, HubEmulator::ClientId c) { h.assignUnit (UnitB, c); } },
        { "link down", [] (HubEmulator& h, HubEmulator::ClientId c) { h.closeClient (c); } },
    };

    for (const auto& [name, endHolding] : cases)
    {
        SCOPED_TRACE (name);
        // A fresh hub and instance for each case.
        processor.reset();
        hub->stop();
        HubEmulator::Options options;
        options.address = addressForCurrentTest();
        options.units = { UnitA, UnitB };
        hub = std::make_unique<HubEmulator> (options);
        ASSERT_TRUE (hub->start());
        processor = std::make_unique<GrovikControlAudioProcessor>();
        const auto client = connect();
        target (client, UnitA);
        std::unique_ptr<GrovikControlAudioProcessorEditor> editor (
            dynamic_cast<GrovikControlAudioProcessorEditor*> (processor->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);

        send (client, [] (PacketWriter& w) { w.addControlChange (22, 900); });
        ASSERT_TRUE (eventually ([&] { return editor->getGainMeter().getCurrentValue() == 900; }));
        endHolding (*hub, client);
        EXPECT_TRUE (eventually ([&] { return editor->getGainMeter().getCurrentValue() == 0; }));
        editor.reset();
    }
}

// A state restored while the window is open shows its own preset in the bar, also when the
// modified mark stays as it was.
TEST_F (ProcessorHubTest, ARestoreShowsTheRestoredPresetInAnOpenWindow)
{
    connect(); // the mark is tracked once the link runs
    const auto file = VnxPresetHandler::DefaultDirectory().getChildFile ("Lead Comp.vpf");
    ASSERT_TRUE (processor->getPresetHandler().savePreset (file));
    setPlainValue (*processor, "16", 5.0f);
    std::unique_ptr<GrovikControlAudioProcessorEditor> editor (
        dynamic_cast<GrovikControlAudioProcessorEditor*> (processor->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (eventually ([&] { return editor->getPresetComponent().presetBox.getText() == "Lead Comp*"; }));

    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    StateBlob::write (stream, processor->getParameterState().copyState(), "", true, ""); // modified, no name
    stream.flush();
    processor->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (eventually ([&] { return editor->getPresetComponent().presetBox.getText() == "-Init-*"; }));
}

// The session overview lists every instance of the process with where it stands, follows them
// while it is open, and copes with an instance going away meanwhile.
TEST_F (ProcessorHubTest, TheSessionViewListsEveryInstanceAndFollowsThem)
{
    const auto named = [] (GrovikControlAudioProcessor& p, const char* track) {
        juce::AudioProcessor::TrackProperties properties;
        properties.name = track;
        p.updateTrackProperties (properties);
    };
    // B's unit was last seen holding other values: another instance held it and the knob moved.
    {
        GrovikControlAudioProcessor earlier;
        ProcessorTestSupport::restoreStateNaming (earlier, UnitB, 127.0f);
        ASSERT_TRUE (eventually ([&] { return earlier.heldHardwareId() == UnitB; }));
        ASSERT_TRUE (hub->turnKnob (UnitB, 21, 40));
        ASSERT_TRUE (eventually ([&] { return GrovikUnitRecall::acquire()->latestMemory (UnitB).has_value() && GrovikUnitRecall::acquire()->latestMemory (UnitB)->values[21] == 40; }));
    }

    named (*processor, "1 Vocals");
    ProcessorTestSupport::restoreStateNaming (*processor, UnitA, 127.0f);
    auto waiting = std::make_unique<GrovikControlAudioProcessor>();
    named (*waiting, "2 Bass");
    ProcessorTestSupport::restoreStateNaming (*waiting, "GRVK000009", 127.0f);
    VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::ProjectRecallAsk);
    GrovikControlAudioProcessor asking;
    named (asking, "3 Drums");
    ProcessorTestSupport::restoreStateNaming (asking, UnitB, 200.0f);
    VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::DefaultProjectRecall);
    ASSERT_TRUE (eventually ([&] { return processor->heldHardwareId() == UnitA && asking.hasRecallQuestion(); }));

    std::unique_ptr<GrovikControlAudioProcessorEditor> editor (
        dynamic_cast<GrovikControlAudioProcessorEditor*> (processor->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    editor->getPresetComponent().presetBox.menuFinished (VnxPresetComponent::ShowSessionItemId);
    auto& view = editor->getSessionView();
    ASSERT_TRUE (view.isVisible());

    const auto lines = [&] {
        juce::StringArray result;
        for (const auto& row : view.shownRows())
            result.add (row.track + " | " + row.unit + " | " + row.state + " | " + row.memory);
        return result;
    };
    EXPECT_TRUE (eventually ([&] {
        return lines() == juce::StringArray ({ "1 Vocals | GRVK000001 | held | matches", "2 Bass | GRVK000009 | waiting for the unit | not known",
                                               "3 Drums | GRVK000002 | question standing | differs" });
    })) << lines().joinIntoString ("\n");

    waiting.reset(); // gone while the view is open
    EXPECT_TRUE (eventually ([&] { return view.shownRows().size() == 2; }));
    view.closeButton.triggerClick();
    EXPECT_TRUE (eventually ([&] { return ! view.isVisible(); }));
}

// Questions waiting in any instance show in every open window's top bar with their number; the
// mark opens the session view, which marks the window's own instance and answers another
// instance's question from its line; the question's "for every instance waiting" box counts the
// instances it would answer, and every count follows the answers.
TEST_F (ProcessorHubTest, EveryWindowCountsTheQuestionsWaitingAndTheSessionViewAnswersThem)
{
    // Both units were last seen holding other values.
    for (const auto& unit : { UnitA, UnitB })
    {
        GrovikControlAudioProcessor earlier;
        ProcessorTestSupport::restoreStateNaming (earlier, unit, 127.0f);
        ASSERT_TRUE (eventually ([&] { return earlier.heldHardwareId() == unit; }));
        ASSERT_TRUE (hub->turnKnob (unit, 21, 40));
        ASSERT_TRUE (eventually ([&] {
            const auto memory = GrovikUnitRecall::acquire()->latestMemory (unit);
            return memory.has_value() && memory->values[21] == 40;
        }));
    }

    VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::ProjectRecallAsk);
    GrovikControlAudioProcessor first, second;
    ProcessorTestSupport::restoreStateNaming (first, UnitA, 200.0f);
    ProcessorTestSupport::restoreStateNaming (second, UnitB, 200.0f);
    VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::DefaultProjectRecall);
    ASSERT_TRUE (eventually ([&] { return first.hasRecallQuestion() && second.hasRecallQuestion(); }));

    // A window without a question of its own, and the first one's.
    std::unique_ptr<GrovikControlAudioProcessorEditor> bystander (dynamic_cast<GrovikControlAudioProcessorEditor*> (processor->createEditorIfNeeded()));
    std::unique_ptr<GrovikControlAudioProcessorEditor> asking (dynamic_cast<GrovikControlAudioProcessorEditor*> (first.createEditorIfNeeded()));
    ASSERT_NE (bystander, nullptr);
    ASSERT_NE (asking, nullptr);
    const auto badgesShow = [&] (int count) {
        return eventually ([&] {
            return bystander->getQuestionBadge().isVisible() == (count > 0) && bystander->getQuestionBadge().getCount() == count && asking->getQuestionBadge().isVisible() == (count > 0) && asking->getQuestionBadge().getCount() == count;
        });
    };
    EXPECT_TRUE (badgesShow (2));
    EXPECT_TRUE (eventually ([&] { return asking->getRecallQuestion().tickBox.getButtonText() == "for every instance waiting (2)"; }))
        << asking->getRecallQuestion().tickBox.getButtonText();

    // The bystander's mark opens its session view, its own line marked, answers on both others.
    bystander->getQuestionBadge().triggerClick();
    auto& view = bystander->getSessionView();
    ASSERT_TRUE (eventually ([&] { return view.isVisible() && view.answerButtons().size() == 2; }));
    int ownLines = 0;
    for (const auto& line : view.shownRows())
        if (line.own)
        {
            ++ownLines;
            EXPECT_EQ (line.instance, processor->getInstanceId());
        }
    EXPECT_EQ (ownLines, 1);

    const auto pair = std::find_if (view.answerButtons().begin(), view.answerButtons().end(), [&] (const auto& p) { return p.instance == second.getInstanceId(); });
    ASSERT_NE (pair, view.answerButtons().end());
    pair->keep->triggerClick();
    EXPECT_TRUE (eventually ([&] { return ! second.hasRecallQuestion() && ! second.isWaitingForRecallAnswer(); }));
    EXPECT_TRUE (first.hasRecallQuestion()); // answered for that line alone
    EXPECT_TRUE (badgesShow (1));
    EXPECT_TRUE (eventually ([&] { return asking->getRecallQuestion().tickBox.getButtonText() == "for every instance waiting (1)"; }));
    EXPECT_TRUE (eventually ([&] { return view.answerButtons().size() == 1; }));

    asking->getRecallQuestion().answer (true);
    EXPECT_TRUE (eventually ([&] { return ! first.hasRecallQuestion(); }));
    EXPECT_TRUE (badgesShow (0));
}

TEST_F (RecallTest, AStandingQuestionHoldsBackOnlyItsOwnUnitInALinkGroup)
{
    unitLastHeld (200, 9);
    VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::ProjectRecallAsk);
    const auto client = restoreInAFreshInstance (project (50, 3));
    ASSERT_TRUE (eventually ([&] { return processor->hasRecallQuestion(); }));

    GrovikControlAudioProcessor withoutUnit;
    processor->setLinkGroup (1);
    withoutUnit.setLinkGroup (1);

    // The instance asking follows and leads on screen; its unit gets nothing until the answer.
    setPlainValue (withoutUnit, "18", 4.0f);
    ASSERT_TRUE (eventually ([&] { return plainValue (*processor, "18") == 4.0f; }));
    setPlainValue (*processor, "19", 2.0f);
    ASSERT_TRUE (eventually ([&] { return plainValue (withoutUnit, "19") == 2.0f; }));
    settle (200ms);
    EXPECT_TRUE (messages (client, "CTRL").empty());
    EXPECT_TRUE (processor->hasRecallQuestion());

    processor->answerRecallQuestion (true);
    ASSERT_TRUE (eventually ([&] { return batchPackets (client) == 1; }));
    EXPECT_EQ (hub->unit (UnitA)->values[18], 4);
    EXPECT_EQ (hub->unit (UnitA)->values[19], 2);
    VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::DefaultProjectRecall);
}
