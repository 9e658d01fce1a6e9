#include "plugin/HostParameters.h"
#include "plugin/StateBlob.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <gtest/gtest.h>

using namespace ProcessorTestSupport;

namespace
{
    const std::string Unit = "GRVK000001";

    // A/B compare and the window's undo through a processor whose link runs against an emulated hub.
    class CompareProcessorTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            HubEmulator::Options options;
            options.address = addressForCurrentTest();
            options.units = { Unit };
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

        // Connected, holding the unit, its first full state received.
        HubEmulator::ClientId holdUnit()
        {
            startHubLink (*processor);
            EXPECT_TRUE (eventually ([&] { return processor->getAvailableHardware().count (Unit) == 1; }));
            processor->hardwareSelectionChanged (Unit);
            EXPECT_TRUE (eventually ([&] { return processor->heldHardwareId() == Unit; }));
            const auto clients = hub->connectedClients();
            const auto client = clients.empty() ? 0 : clients.back();
            EXPECT_TRUE (eventually ([&] { return fullStates (client) == 1; }));
            settle();
            return client;
        }

        size_t fullStates (HubEmulator::ClientId client) const
        {
            size_t count = 0;
            for (const auto& packet : hub->packetsFrom (client))
                count += packet.messages.size() == 22;
            return count;
        }

        size_t singleChanges (HubEmulator::ClientId client) const
        {
            size_t count = 0;
            for (const auto& packet : hub->packetsFrom (client))
                count += packet.messages.size() == 1 && packet.messages[0].type == "CTRL";
            return count;
        }

        std::uint16_t unitValue (int control) const { return hub->unit (Unit)->values[(size_t) control]; }

        juce::MemoryBlock savedState() const
        {
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            return block;
        }

        std::unique_ptr<HubEmulator> hub;
        std::unique_ptr<GrovikControlAudioProcessor> processor;
    };
} // namespace

TEST_F (CompareProcessorTest, ASwitchSendsTheOtherSettingAsOneFullStateAndUndoSwitchesBack)
{
    const auto client = holdUnit();
    setPlainValue (*processor, "21", 10.0f); // setting A changes; B keeps the values it started with
    ASSERT_TRUE (eventually ([&] { return unitValue (21) == 10; }));
    const auto singlesBefore = singleChanges (client);
    const auto thresholdOfB = processor->otherSettingValues()[21];

    processor->compareSwitched();
    EXPECT_EQ (processor->activeSetting(), "B");
    ASSERT_TRUE (eventually ([&] { return fullStates (client) == 2; }));
    EXPECT_TRUE (eventually ([&] { return unitValue (21) == thresholdOfB; }));
    EXPECT_EQ (plainValue (*processor, "21"), (float) thresholdOfB);

    ASSERT_TRUE (processor->canUndoWindowEdit());
    processor->undoWindowEdit(); // a switch taken back is a switch: one full state again
    EXPECT_EQ (processor->activeSetting(), "A");
    ASSERT_TRUE (eventually ([&] { return fullStates (client) == 3; }));
    EXPECT_TRUE (eventually ([&] { return unitValue (21) == 10; }));
    settle();
    EXPECT_EQ (singleChanges (client), singlesBefore);
}

TEST_F (CompareProcessorTest, UndoTakesBackTheWindowsEditsOnlyAndSendsThemAsChanges)
{
    const auto client = holdUnit();
    const auto before = (std::uint16_t) plainValue (*processor, "21");

    // Host automation and the unit's own knob are not the window's: nothing to undo.
    setPlainValue (*processor, "16", 4.0f);
    EXPECT_FALSE (processor->canUndoWindowEdit());

    // A knob dragged in the window from `before` to 12.
    setPlainValue (*processor, "21", 12.0f);
    processor->windowControlEdited (21, before, 12);
    ASSERT_TRUE (processor->canUndoWindowEdit());
    ASSERT_TRUE (eventually ([&] { return unitValue (21) == 12; }));
    const auto singlesBefore = singleChanges (client);

    processor->undoWindowEdit();
    EXPECT_EQ (plainValue (*processor, "21"), (float) before);
    EXPECT_EQ (plainValue (*processor, "16"), 4.0f);
    ASSERT_TRUE (eventually ([&] { return unitValue (21) == before; }));
    EXPECT_EQ (singleChanges (client), singlesBefore + 1);

    processor->redoWindowEdit();
    EXPECT_TRUE (eventually ([&] { return unitValue (21) == 12; }));
    EXPECT_FALSE (processor->canRedoWindowEdit());
}

TEST_F (CompareProcessorTest, CopyingTheOtherSettingIntoTheActiveOneSendsItWhole)
{
    const auto client = holdUnit();
    setPlainValue (*processor, "21", 10.0f);
    processor->compareCopied (true); // A to B: B is not active, the parameters stay
    EXPECT_EQ (plainValue (*processor, "21"), 10.0f);
    EXPECT_EQ (processor->otherSettingValues()[21], 10);

    const auto beforeSwitch = fullStates (client);
    processor->compareSwitched();
    ASSERT_TRUE (eventually ([&] { return fullStates (client) == beforeSwitch + 1; }));
    runPostedWork();                        // sending resumes after the switch, so B's move goes out on its own
    setPlainValue (*processor, "21", 3.0f); // B moves on
    ASSERT_TRUE (eventually ([&] { return unitValue (21) == 3; }));
    const auto full = fullStates (client);
    processor->compareCopied (true); // A to B while B is active: B takes A's values, sent whole
    EXPECT_EQ (plainValue (*processor, "21"), 10.0f);
    ASSERT_TRUE (eventually ([&] { return fullStates (client) == full + 1; }));
    EXPECT_TRUE (eventually ([&] { return unitValue (21) == 10; }));
}

// What an earlier version reads of a state saved here: the parameters' own nodes (the active
// setting) and the unit, read exactly as that version reads them.
TEST_F (CompareProcessorTest, AStateSavedWithBActiveGivesAnEarlierReaderBsValuesAndTheUnit)
{
    restoreStateNaming (*processor, Unit);
    setPlainValue (*processor, "21", 10.0f);
    processor->compareSwitched();
    setPlainValue (*processor, "16", 4.0f);
    const auto block = savedState();

    const auto blob = StateBlob::read (block.getData(), block.getSize());
    EXPECT_EQ (blob.hardwareId, Unit);
    GrovikControlAudioProcessor earlier; // its parameters stand for an earlier version's, read the same way
    HostParameters::Array parameters {};
    for (int id = 0; id < GrovikParameters::Count; ++id)
        parameters[(size_t) id] = earlier.getParameterState().getParameter (juce::String (id));
    const auto read = HostParameters::valuesOfState (blob.parameters, parameters, {});
    EXPECT_EQ (read[16], 4);
    EXPECT_EQ (read[21], (std::uint16_t) plainValue (*processor, "21"));
    EXPECT_NE (read[21], 10);

    // This version restores both settings.
    GrovikControlAudioProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (restored.activeSetting(), "B");
    EXPECT_EQ (plainValue (restored, "16"), 4.0f);
    EXPECT_EQ (restored.otherSettingValues()[21], 10);
    EXPECT_EQ (restored.getSelectedHardwareId(), Unit);

    // Saved again, the child appears once: it never enters the parameter tree.
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    const auto reread = StateBlob::read (again.getData(), again.getSize());
    int children = 0;
    for (const auto& child : reread.parameters)
        children += child.hasType (CompareSettings::ChildType);
    EXPECT_EQ (children, 1);
}

// A state saved by an earlier version (no child) loads as setting A, with B equal to it.
TEST_F (CompareProcessorTest, AnEarlierVersionsStateLoadsAsAWithBEqualToIt)
{
    setPlainValue (*processor, "21", 10.0f);
    processor->compareSwitched();
    restoreStateNaming (*processor, Unit, 7.0f); // written as an earlier version writes it

    EXPECT_EQ (processor->activeSetting(), "A");
    EXPECT_EQ (plainValue (*processor, "21"), 7.0f);
    const auto other = processor->otherSettingValues();
    for (int id = 0; id < GrovikParameters::Count; ++id)
        EXPECT_EQ ((float) other[(size_t) id], plainValue (*processor, juce::String (id))) << id;

    // Saved again, it is the state an earlier version writes: no child while nothing is compared.
    const auto block = savedState();
    const auto blob = StateBlob::read (block.getData(), block.getSize());
    EXPECT_FALSE (blob.parameters.getChildWithName (CompareSettings::ChildType).isValid());
}
