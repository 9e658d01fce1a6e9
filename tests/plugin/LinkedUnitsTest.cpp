/*
 * Runs linked processor instances end to end: a change on one member of a link group has to reach
 * the other members once, in order and without an echo. The fixture starts an emulated hub and
 * gives each instance its own unit, and the parameterised tests then read the hub's record of
 * packets and unit values. The plain tests use no hub and compare parameters, host notifications
 * and saved states directly. What should arrive is polled with eventually; what should not arrive
 * is checked after settle, which leaves a stray change time to show up.
 */
#include "plugin/LinkGroups.h"
#include "plugin/LinkState.h"
#include "plugin/StateBlob.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ProcessorTestSupport;
using namespace std::chrono_literals;

namespace
{
    // One number serves on both sides: it is the control id in the hub's packets and unit values,
    // and as text, "21", the parameter's id in the processor.
    constexpr uint8_t Threshold = 21;

    // Instances of one process against the emulated hub, each holding a unit of its own.
    class LinkedUnitsTest : public ::testing::TestWithParam<int>
    {
    protected:
        // Instances are brought up strictly one after another, each waiting until it sees its
        // unit, holds it and has sent its state. The hub is created before the first assertion
        // because TearDown runs even when one fails here, and it calls stop on it.
        void SetUp() override
        {
            HubEmulator::Options options;
            options.address = addressForCurrentTest();
            for (int i = 0; i < GetParam(); ++i)
                options.units.push_back ("LINK00000" + std::to_string (i + 1));
            hub = std::make_unique<HubEmulator> (options);
            ASSERT_TRUE (hub->start()) << options.address;
            useHubAddress (options.address);

            for (const auto& unit : options.units)
            {
                auto& processor = *instances.emplace_back (std::make_unique<GrovikControlAudioProcessor>());
                startHubLink (processor);
                ASSERT_TRUE (eventually ([&] { return processor.getAvailableHardware().count (unit) == 1; }));
                // The newest connection belongs to the instance just started only because the next
                // one is not created until this one is done. Starting them together would mix up
                // which client goes with which unit.
                clients.push_back (hub->connectedClients().back());
                processor.hardwareSelectionChanged (unit);
                ASSERT_TRUE (eventually ([&] { return processor.heldHardwareId() == unit; }));
                // Waiting for all 22 keeps late messages of the initial state out of the tests,
                // which count from this base.
                ASSERT_TRUE (eventually ([&] { return hub->messagesFrom (clients.back(), "CTRL").size() == 22; })); // the grant's full state
                units.push_back (unit);
            }
        }

        void TearDown() override
        {
            // The processors are destroyed while the hub is still running, so that none of them
            // loses its hub during its own shutdown.
            instances.clear();
            hub->stop();
        }

        // The single changes of a control that reached a unit, in order.
        std::vector<uint16_t> singleChanges (size_t instance, uint8_t control)
        {
            std::vector<uint16_t> values;
            // Packets with several messages are skipped, which keeps the initial state out of the
            // list. A change bundled with another would be missed too, so comparing this list
            // exactly also demands that each change travels in a packet of its own.
            for (const auto& packet : hub->packetsFrom (clients[instance]))
                if (packet.messages.size() == 1 && packet.messages[0].type == "CTRL" && packet.messages[0].controlId == control)
                    values.push_back (packet.messages[0].value);
            return values;
        }

        std::unique_ptr<HubEmulator> hub;
        // The same index in instances, clients and units means the same instance; SetUp fills all
        // three in step.
        std::vector<std::unique_ptr<GrovikControlAudioProcessor>> instances;
        std::vector<HubEmulator::ClientId> clients;
        std::vector<std::string> units;
    };
} // namespace

TEST_P (LinkedUnitsTest, ABurstOnOneArrivesOnceAtEachUnitInOrder)
{
    for (auto& instance : instances)
        instance->setLinkGroup (2);

    // The host automates the leader from another thread, as from its audio thread, in steps of
    // a hundred changes (each well within the link's queue of 512).
    std::vector<uint16_t> burst;
    // Neighbouring values always differ, and the sequence wraps: change 36 is 252 and change 37 is
    // 259 % 256 = 3. A lost, doubled or swapped change therefore alters the list. The last value
    // is 6993 % 256 = 81.
    for (int i = 0; i < 1000; ++i)
        burst.push_back ((uint16_t) ((i * 7) % 256));

    for (size_t start = 0; start < burst.size(); start += 100)
    {
        std::thread automation ([&] {
            for (size_t i = start; i < start + 100; ++i)
                setPlainValue (*instances[0], "21", burst[i]);
        });
        automation.join();
        // The count is cumulative: in the step that starts at 200, each unit, the leader's
        // included, must have received 300 changes before the next hundred is sent. More than that
        // passes here and is caught by the exact comparison at the end.
        ASSERT_TRUE (eventually ([&] {
            for (size_t i = 0; i < instances.size(); ++i)
                if (singleChanges (i, Threshold).size() < start + 100)
                    return false;
            return true;
        })) << "after change "
            << start;
    }

    settle();
    for (size_t i = 0; i < instances.size(); ++i)
    {
        EXPECT_EQ (singleChanges (i, Threshold), burst) << units[i];
        EXPECT_EQ (hub->unit (units[i])->values[Threshold], burst.back());
        // This counts messages in packets of any size, 22 + 1000 = 1022, so it also catches a
        // repeated full state, which singleChanges would skip.
        EXPECT_EQ (hub->messagesFrom (clients[i], "CTRL").size(), 22u + burst.size()) << "nothing else, no echo";
    }
}

// Two different members lead on different controls, one from the hub's side and one from the
// parameter's side, so leading is not tied to one instance or one source.
TEST_P (LinkedUnitsTest, TheUnitsKnobAndTheWindowLeadToo)
{
    for (auto& instance : instances)
        instance->setLinkGroup (1);

    // The last instance's unit turned by hand; then the first instance's window (the message
    // thread).
    ASSERT_TRUE (hub->turnKnob (units.back(), 14, 9));
    setPlainValue (*instances[0], "18", 4.0f);

    ASSERT_TRUE (eventually ([&] {
        for (size_t i = 0; i < instances.size(); ++i)
        {
            const auto unit = hub->unit (units[i]);
            if (unit->values[14] != 9 || unit->values[18] != 4)
                return false;
        }
        return true;
    }));
    settle();
    for (size_t i = 0; i < instances.size(); ++i)
    {
        // The unit turned by hand gets its own change back once, as without a link.
        EXPECT_EQ (singleChanges (i, 14), std::vector<uint16_t> { 9 }) << units[i];
        EXPECT_EQ (singleChanges (i, 18), std::vector<uint16_t> { 4 }) << units[i];
        // The packets show what was sent to the units; this shows that each instance's own
        // parameter took the value as well.
        EXPECT_EQ (plainValue (*instances[i], "14"), 9.0f);
    }
}

// The parameter is the number of instances: 2 gives a change one follower, 8 gives it seven.
INSTANTIATE_TEST_SUITE_P (TwoAndEight, LinkedUnitsTest, ::testing::Values (2, 8));

TEST (LinkedUnits, OnlyTheSameGroupFollowsAndAnInstanceWithoutAUnitStillDoes)
{
    // No hub at all: nobody holds a unit.
    GrovikControlAudioProcessor a, b, c, d;
    a.setLinkGroup (3);
    b.setLinkGroup (3);
    c.setLinkGroup (4);
    EXPECT_EQ (b.getSessionRow().linkGroup, 3);
    EXPECT_EQ (d.getSessionRow().linkGroup, LinkGroups::Off);

    setPlainValue (a, "16", 4.0f);
    ASSERT_TRUE (eventually ([&] { return plainValue (b, "16") == 4.0f; }));
    settle (20ms);
    // 2 is the value this parameter starts with, so c in another group and d in none were left
    // untouched.
    EXPECT_EQ (plainValue (c, "16"), 2.0f);
    EXPECT_EQ (plainValue (d, "16"), 2.0f);

    // Off again: neither leads nor follows.
    b.setLinkGroup (LinkGroups::Off);
    setPlainValue (a, "16", 1.0f);
    setPlainValue (b, "17", 1.0f);
    settle (20ms);
    // Leaving the group does not undo what was followed: b keeps the 4 it received and misses only
    // the later 1.
    EXPECT_EQ (plainValue (b, "16"), 4.0f);
    EXPECT_EQ (plainValue (a, "17"), 2.0f);
}

TEST (LinkedUnits, AFollowersHostHearsTheChangeWithoutAGesture)
{
    // What a host's wrapper hears from each instance.
    struct HostEar : juce::AudioProcessorListener
    {
        // The expected list further down holds 19 because the parameter's index in the processor
        // equals its control id.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes.push_back (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        std::vector<int> changes;
        int gestures = 0;
    };

    GrovikControlAudioProcessor leader, follower;
    HostEar leaderHost, followerHost;
    leader.addListener (&leaderHost);
    follower.addListener (&followerHost);
    leader.setLinkGroup (1);
    follower.setLinkGroup (1);

    // The window's drag on the leader: a gesture there only.
    auto* knob = leader.getParameterState().getParameter ("19");
    knob->beginChangeGesture();
    knob->setValueNotifyingHost (knob->convertTo0to1 (3.0f));
    knob->endChangeGesture();

    ASSERT_TRUE (eventually ([&] { return plainValue (follower, "19") == 3.0f; }));
    EXPECT_EQ (leaderHost.gestures, 1);
    EXPECT_EQ (followerHost.gestures, 0);
    EXPECT_EQ (followerHost.changes, std::vector<int> { 19 });

    // The listeners are declared after the processors and so are destroyed before them; they are
    // removed first so that no processor keeps a pointer to a dead one.
    leader.removeListener (&leaderHost);
    follower.removeListener (&followerHost);
}

// The switch takes a's parameter from 4 back to 2. Although both instances are in group 1, that
// change must not be passed on to b.
TEST (LinkedUnits, EachInstanceKeepsItsOwnABSwitch)
{
    GrovikControlAudioProcessor a, b;
    a.setLinkGroup (1);
    b.setLinkGroup (1);
    setPlainValue (a, "16", 4.0f);
    ASSERT_TRUE (eventually ([&] { return plainValue (b, "16") == 4.0f; }));

    // B still holds the value from before: a switch on one changes only that one.
    a.compareSwitched();
    ASSERT_TRUE (eventually ([&] { return plainValue (a, "16") == 2.0f; }));
    settle (20ms);
    EXPECT_EQ (plainValue (b, "16"), 4.0f);
}

TEST (LinkedUnits, ARestoreIsNotPassedOnAndTheChoiceTravelsWithTheState)
{
    GrovikControlAudioProcessor a, b;
    a.setLinkGroup (1);
    b.setLinkGroup (1);

    GrovikControlAudioProcessor source;
    // The value is set while source is still in no group, so that it reaches neither a nor b. It
    // joins group 1 just to have the group written into the state, and leaves again before the
    // restore.
    setPlainValue (source, "21", 10.0f);
    source.setLinkGroup (1);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    source.setLinkGroup (LinkGroups::Off);

    a.setStateInformation (state.getData(), (int) state.getSize());
    settle (20ms);
    EXPECT_EQ (plainValue (a, "21"), 10.0f);
    EXPECT_EQ (plainValue (b, "21"), 127.0f);
    EXPECT_EQ (a.getLinkGroup(), 1);

    // The earlier version's reading: the same 22 values, the unit, and a child it ignores;
    // the parameter tree that is kept carries no link child.
    const auto blob = StateBlob::read (state.getData(), state.getSize());
    ASSERT_TRUE (blob.parameters.isValid());
    EXPECT_EQ (blob.parameters.getChildWithName (LinkState::ChildType)[LinkState::GroupProperty], juce::var (1));
    EXPECT_FALSE (a.getParameterState().state.getChildWithName (LinkState::ChildType).isValid());

    // A state without the child (an earlier version's, or Off) is Off.
    juce::MemoryBlock offState;
    b.setLinkGroup (LinkGroups::Off);
    b.getStateInformation (offState);
    EXPECT_FALSE (StateBlob::read (offState.getData(), offState.getSize()).parameters.getChildWithName (LinkState::ChildType).isValid());
    // a is still in group 1 here, so the Off below shows that a state without the child replaces
    // the current group instead of leaving it alone.
    a.setStateInformation (offState.getData(), (int) offState.getSize());
    EXPECT_EQ (a.getLinkGroup(), LinkGroups::Off);
}

TEST (LinkState, AChildOutOfRangeOrRepeatedGivesADefinedGroup)
{
    struct Case
    {
        std::vector<juce::var> groups;
        int expected;
    };
    // Only whole numbers from 1 to 4 count, and the text "2" is not converted. In the last case 9
    // is out of range, so the 2 after it decides and the 3 is ignored.
    for (const auto& [groups, expected] : std::vector<Case> {
             { {}, LinkGroups::Off },
             { { 0 }, LinkGroups::Off },
             { { 5 }, LinkGroups::Off },
             { { -1 }, LinkGroups::Off },
             { { "2" }, LinkGroups::Off },
             { { 4 }, 4 },
             { { 9, 2, 3 }, 2 } })
    {
        juce::ValueTree tree ("Parameters");
        for (const auto& group : groups)
            tree.appendChild (juce::ValueTree (LinkState::ChildType).setProperty (LinkState::GroupProperty, group, nullptr), nullptr);
        EXPECT_EQ (LinkState::take (tree), expected);
        // Taking the group also strips the link children from the tree, the invalid and surplus
        // ones included, so none ends up among the kept parameters.
        EXPECT_EQ (tree.getNumChildren(), 0);
    }
}
