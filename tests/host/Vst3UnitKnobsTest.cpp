// The unit's own knobs write automation: through the built VST3, a host that counts the
// plug-in's gestures and value changes per parameter sees a gesture around each movement of a
// knob on the unit, and none around anything else.

#include "plugin/ParameterTable.h"
#include "tests/host/PluginHost.h"
#include "tests/support/MessageLoop.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace
{
    const std::string Unit = "GRVK000001";
    constexpr int Threshold = 21;
    constexpr int Release = 20;
    constexpr int Ratio = 19;

    // What a DAW hears from the plug-in, per parameter and in order: its gestures and the values
    // it tells inside them (the plug-in's message thread calls the host; JUCE's host passes the
    // audio's output values to the plug-in's controller only).
    class GestureCounter : private juce::AudioProcessorParameter::Listener
    {
    public:
        struct Event
        {
            enum class Kind
            {
                Begin,
                Value,
                End
            } kind;
            int parameter;
        };

        explicit GestureCounter (juce::AudioPluginInstance& p)
            : plugin (p)
        {
            for (auto* parameter : plugin.getParameters())
                parameter->addListener (this);
        }
        ~GestureCounter() override
        {
            for (auto* parameter : plugin.getParameters())
                parameter->removeListener (this);
        }

        int count (int parameter, Event::Kind kind) const
        {
            const std::lock_guard lock (eventsLock);
            int n = 0;
            for (const auto& event : events)
                n += event.parameter == parameter && event.kind == kind ? 1 : 0;
            return n;
        }
        int begins (int parameter) const { return count (parameter, Event::Kind::Begin); }
        int ends (int parameter) const { return count (parameter, Event::Kind::End); }
        int values (int parameter) const { return count (parameter, Event::Kind::Value); }

        // Every value of the parameter told between its begin and its end.
        bool valuesInsideTheGesture (int parameter) const
        {
            const std::lock_guard lock (eventsLock);
            bool open = false;
            for (const auto& event : events)
            {
                if (event.parameter != parameter)
                    continue;
                if (event.kind == Event::Kind::Value && ! open)
                    return false;
                open = event.kind == Event::Kind::Begin ? true : event.kind == Event::Kind::End ? false
                                                                                                : open;
            }
            return true;
        }

        int gestureTotal() const
        {
            const std::lock_guard lock (eventsLock);
            int n = 0;
            for (const auto& event : events)
                n += event.kind != Event::Kind::Value ? 1 : 0;
            return n;
        }

        void clear()
        {
            const std::lock_guard lock (eventsLock);
            events.clear();
        }

    private:
        void parameterValueChanged (int index, float) override
        {
            const std::lock_guard lock (eventsLock);
            events.push_back ({ Event::Kind::Value, index });
        }
        void parameterGestureChanged (int index, bool starting) override
        {
            const std::lock_guard lock (eventsLock);
            events.push_back ({ starting ? Event::Kind::Begin : Event::Kind::End, index });
        }

        mutable std::mutex eventsLock;
        std::vector<Event> events;

        juce::AudioPluginInstance& plugin;
    };

    // The built plug-in holding a unit of the emulator through a restored project.
    class UnitKnobsTest : public ::testing::Test
    {
    protected:
        void hold (const std::string& address, std::map<juce::String, juce::String> settings = {})
        {
            HubEmulator::Options options;
            options.address = address;
            options.units = { Unit };
            hub = std::make_unique<HubEmulator> (options);
            ASSERT_TRUE (hub->start());
            settings["MasterIpAddress"] = address;
            PluginHost::storeSettings (settings);

            juce::String error;
            plugin = PluginHost::loadInstance (error);
            ASSERT_NE (plugin, nullptr) << error;
            const auto project = PluginHost::stateNaming (*plugin, Unit, false, "");
            plugin->setStateInformation (project.getData(), (int) project.getSize());
            ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub->unit (Unit)->holder.has_value(); }));
            client = *hub->unit (Unit)->holder;
            ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub->messagesFrom (client, "CTRL").size() == 22; }));
            counter = std::make_unique<GestureCounter> (*plugin);
        }

        void TearDown() override
        {
            counter.reset();
            plugin.reset();
            if (hub != nullptr)
                hub->stop();
        }

        // The plug-in's parameter followed the unit's knob: it sends a changed value back once.
        bool pluginFollowed (int parameter, uint16_t value)
        {
            return MessageLoop::runUntil ([&] {
                for (const auto& message : hub->messagesFrom (client, "CTRL"))
                    if (message.controlId == parameter && message.value == value)
                        return true;
                return false;
            });
        }

        // Turns a marker knob and waits for its gesture: everything reported before it has been
        // dealt with on the message thread by then.
        void settleWithMarker (int marker)
        {
            const auto before = counter->begins (marker);
            ASSERT_TRUE (hub->turnKnob (Unit, (uint8_t) marker, 1));
            ASSERT_TRUE (MessageLoop::runUntil ([&] { return counter->begins (marker) > before; }));
        }

        std::unique_ptr<HubEmulator> hub;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        HubEmulator::ClientId client {};
        std::unique_ptr<GestureCounter> counter;
    };
} // namespace

TEST_F (UnitKnobsTest, ABurstOnOneKnobIsOneGestureWithItsValues)
{
    ASSERT_NO_FATAL_FAILURE (hold ("127.3.29.10"));

    for (uint16_t value = 100; value < 120; ++value)
        ASSERT_TRUE (hub->turnKnob (Unit, Threshold, value));
    ASSERT_TRUE (pluginFollowed (Threshold, 119));
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return counter->ends (Threshold) == 1; }));
    MessageLoop::runUntil ([] { return false; }, 700ms); // a second end would come by now

    EXPECT_EQ (counter->begins (Threshold), 1);
    EXPECT_EQ (counter->ends (Threshold), 1);
    EXPECT_GE (counter->values (Threshold), 1);
    EXPECT_TRUE (counter->valuesInsideTheGesture (Threshold));
    EXPECT_EQ (counter->gestureTotal(), 2); // no other parameter's
    std::cout << "[ figures ] burst of 20 reports on one knob: " << counter->begins (Threshold) << " begin, "
              << counter->values (Threshold) << " values told inside it, " << counter->ends (Threshold) << " end\n";
}

TEST_F (UnitKnobsTest, TwoKnobsMovedTogetherAreTwoGestures)
{
    ASSERT_NO_FATAL_FAILURE (hold ("127.3.29.11"));

    for (uint16_t step = 0; step < 10; ++step)
    {
        ASSERT_TRUE (hub->turnKnob (Unit, Threshold, (uint16_t) (150 + step)));
        ASSERT_TRUE (hub->turnKnob (Unit, Release, (uint16_t) (step % 6)));
    }
    ASSERT_TRUE (pluginFollowed (Threshold, 159));
    ASSERT_TRUE (pluginFollowed (Release, 3));
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return counter->ends (Threshold) == 1 && counter->ends (Release) == 1; }));

    for (const int parameter : { Threshold, Release })
    {
        SCOPED_TRACE (parameter);
        EXPECT_EQ (counter->begins (parameter), 1);
        EXPECT_TRUE (counter->valuesInsideTheGesture (parameter));
    }
    EXPECT_EQ (counter->gestureTotal(), 4);
}

// Not a hand on a knob: the unit repeating the value the plug-in holds (our own send coming
// back), and a project restored (a full state).
TEST_F (UnitKnobsTest, OurOwnEchoAndAFullStateOpenNoGesture)
{
    ASSERT_NO_FATAL_FAILURE (hold ("127.3.29.12"));
    const auto heldValue = hub->unit (Unit)->values[Threshold];
    juce::MemoryBlock project;
    plugin->getStateInformation (project);

    ASSERT_TRUE (hub->turnKnob (Unit, Threshold, heldValue));
    ASSERT_NO_FATAL_FAILURE (settleWithMarker (Ratio));
    EXPECT_EQ (counter->begins (Threshold), 0);

    // The knob moves the project away from the saved one, and its gesture ends.
    ASSERT_TRUE (hub->turnKnob (Unit, Threshold, (uint16_t) (heldValue + 40)));
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return counter->ends (Threshold) == 1; }));

    // The saved project comes back (what the unit lacks of it is sent): no gesture for any of
    // its values.
    counter->clear();
    plugin->setStateInformation (project.getData(), (int) project.getSize());
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub->unit (Unit)->values[Threshold] == heldValue && hub->unit (Unit)->values[Ratio] == 0; }));
    ASSERT_NO_FATAL_FAILURE (settleWithMarker (Release));
    for (int parameter = 0; parameter < 22; ++parameter)
        EXPECT_EQ (counter->begins (parameter), parameter == Release ? 1 : 0) << parameter;
}

TEST_F (UnitKnobsTest, SwitchedOffTheKnobsMoveTheParametersWithoutAGesture)
{
    ASSERT_NO_FATAL_FAILURE (hold ("127.3.29.13", { { "UnitKnobsWriteAutomation", "Off" } }));

    for (uint16_t value = 40; value < 50; ++value)
        ASSERT_TRUE (hub->turnKnob (Unit, Threshold, value));
    ASSERT_TRUE (pluginFollowed (Threshold, 49));
    MessageLoop::runUntil ([] { return false; }, 700ms); // longer than the quiet time
    EXPECT_EQ (counter->gestureTotal(), 0);
}
