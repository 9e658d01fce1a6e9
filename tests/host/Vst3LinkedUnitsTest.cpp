// Linked units through the built VST3: two instances of the bundle in one host process, each
// holding a unit of its own and restored from a project that links them. The host automates one
// on its audio thread; the other's unit gets every change once and in order, and the other's
// host hears the values without a gesture (so a DAW writes automation only where it was touched).

#include "plugin/LinkState.h"
#include "plugin/StateBlob.h"
#include "tests/host/PluginHost.h"
#include "tests/support/MessageLoop.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
    constexpr int Threshold = 21;
    constexpr int LinkGroup = 3;

    // What the host hears of one parameter: the values the plug-in tells it and its gestures.
    class HostEar : private juce::AudioProcessorParameter::Listener
    {
    public:
        HostEar (juce::AudioPluginInstance& p, int index)
            : parameter (*p.getParameters()[index])
        {
            parameter.addListener (this);
        }
        ~HostEar() override { parameter.removeListener (this); }

        int values() const { return valueCount; }
        int gestures() const { return gestureCount; }

    private:
        void parameterValueChanged (int, float) override { ++valueCount; }
        void parameterGestureChanged (int, bool) override { ++gestureCount; }

        juce::AudioProcessorParameter& parameter;
        std::atomic<int> valueCount { 0 };
        std::atomic<int> gestureCount { 0 };
    };

    // A project naming a unit, with its instance in a link group.
    juce::MemoryBlock linkedProject (juce::AudioPluginInstance& instance, const std::string& unit, int group)
    {
        const auto named = PluginHost::stateNaming (instance, unit, false, "");
        const auto own = PluginHost::pluginOwnState (named);
        auto contents = StateBlob::read (own.getData(), own.getSize());
        LinkState::take (contents.parameters); // the instance's own choice, if it has one
        LinkState::add (contents.parameters, group);
        juce::MemoryOutputStream linked;
        StateBlob::write (linked, contents.parameters, contents.hardwareId, contents.presetModified, contents.presetName);
        return PluginHost::stateWithPluginOwnState (instance, linked.getMemoryBlock());
    }

    int savedLinkGroup (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        const auto own = PluginHost::pluginOwnState (hostState);
        auto contents = StateBlob::read (own.getData(), own.getSize());
        return LinkState::take (contents.parameters);
    }

    class Vst3LinkedUnitsTest : public ::testing::Test
    {
    protected:
        // Two instances of the bundle linked in one group, each holding its own unit.
        void linkTwoInstances (const std::string& address)
        {
            HubEmulator::Options options;
            options.address = address;
            options.units = units;
            hub = std::make_unique<HubEmulator> (options);
            ASSERT_TRUE (hub->start());
            PluginHost::storeHubAddress (options.address);

            for (const auto& unit : units)
            {
                juce::String error;
                auto& plugin = instances.emplace_back (PluginHost::loadInstance (error));
                ASSERT_NE (plugin, nullptr) << error;
                const auto project = linkedProject (*plugin, unit, LinkGroup);
                ASSERT_GT (project.getSize(), 0u);
                plugin->setStateInformation (project.getData(), (int) project.getSize());
                ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub->unit (unit)->holder.has_value(); }));
                clients.push_back (*hub->unit (unit)->holder);
                ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub->messagesFrom (clients.back(), "CTRL").size() == 22; }));
            }
        }

        void TearDown() override
        {
            instances.clear();
            if (hub != nullptr)
                hub->stop();
        }

        // The threshold's changes that reached a unit after its grant's full state, in order.
        std::vector<uint16_t> thresholdChanges (size_t instance) const
        {
            const auto messages = hub->messagesFrom (clients[instance], "CTRL");
            std::vector<uint16_t> values;
            for (size_t i = 22; i < messages.size(); ++i)
                if (messages[i].controlId == Threshold)
                    values.push_back (messages[i].value);
            return values;
        }

        const std::vector<std::string> units { "LINKVST01", "LINKVST02" };
        std::unique_ptr<HubEmulator> hub;
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        std::vector<HubEmulator::ClientId> clients;
    };
} // namespace

TEST_F (Vst3LinkedUnitsTest, AutomationOnTheLeaderReachesBothUnitsOnceInOrderAndTheFollowersHostWithoutAGesture)
{
    ASSERT_NO_FATAL_FAILURE (linkTwoInstances ("127.3.29.20"));
    auto& leader = *instances[0];
    auto& follower = *instances[1];
    EXPECT_EQ (savedLinkGroup (leader), LinkGroup);
    EXPECT_EQ (savedLinkGroup (follower), LinkGroup);
    const HostEar followerEar (follower, Threshold);

    // One new value per block of the leader's audio thread: JUCE's host passes a parameter's
    // latest value to each block.
    std::vector<uint16_t> automation;
    for (int i = 1; i <= 200; ++i)
        automation.push_back ((uint16_t) ((i * 37) % 256 == 0 ? 1 : (i * 37) % 256));
    auto* threshold = leader.getParameters()[Threshold];
    leader.enableAllBuses();
    leader.prepareToPlay (48000.0, 512);
    std::thread audioThread ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (const auto value : automation)
        {
            threshold->setValueNotifyingHost ((float) value / 255.0f);
            buffer.clear();
            leader.processBlock (buffer, midi);
            std::this_thread::sleep_for (1ms);
        }
    });
    // The followers are told on the message thread, which this one runs meanwhile.
    const auto arrived = MessageLoop::runUntil ([&] { return thresholdChanges (1).size() >= automation.size(); }, 20s);
    audioThread.join();
    leader.releaseResources();
    ASSERT_TRUE (arrived) << thresholdChanges (1).size() << " of " << automation.size();
    MessageLoop::runUntil ([] { return false; }, 300ms); // a repeat or an echo would come by now

    EXPECT_EQ (thresholdChanges (0), automation);
    EXPECT_EQ (thresholdChanges (1), automation);
    EXPECT_EQ (hub->unit (units[1])->values[Threshold], automation.back());
    EXPECT_GE (followerEar.values(), (int) automation.size());
    EXPECT_EQ (followerEar.gestures(), 0);
    std::cout << "[ figures ] " << automation.size() << " automated changes on the leader: leader's unit "
              << thresholdChanges (0).size() << ", follower's unit " << thresholdChanges (1).size()
              << ", follower's host told " << followerEar.values() << " values in " << followerEar.gestures() << " gestures\n";
}

// The unit's own knob on the follower moves the leader too (their units get it once each), and
// a link group switched Off in a restored project ends it.
TEST_F (Vst3LinkedUnitsTest, AKnobOnTheFollowersUnitLeadsUntilTheLinkIsRestoredOff)
{
    ASSERT_NO_FATAL_FAILURE (linkTwoInstances ("127.3.29.21"));
    ASSERT_TRUE (hub->turnKnob (units[1], Threshold, 123));
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return thresholdChanges (0) == std::vector<uint16_t> { 123 }; }));
    MessageLoop::runUntil ([] { return false; }, 300ms); // an echo round the group would come by now
    EXPECT_EQ (thresholdChanges (0), std::vector<uint16_t> { 123 });
    // The follower's unit hears its own value back at most once, as without a link (the host's
    // copy of the parameter coming back: see Vst3UnitKnobsTest).
    EXPECT_LE (thresholdChanges (1).size(), 1u);
    EXPECT_EQ (hub->unit (units[0])->values[Threshold], 123);

    // The follower's project restored without a link: its unit's knob stays its own.
    const auto unlinked = linkedProject (*instances[1], units[1], LinkGroups::Off);
    instances[1]->setStateInformation (unlinked.getData(), (int) unlinked.getSize());
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return savedLinkGroup (*instances[1]) == LinkGroups::Off; }));
    ASSERT_TRUE (hub->turnKnob (units[1], Threshold, 77));
    const auto leaderMoved = MessageLoop::runUntil ([&] { return hub->unit (units[0])->values[Threshold] == 77; }, 500ms);
    EXPECT_FALSE (leaderMoved);
}
