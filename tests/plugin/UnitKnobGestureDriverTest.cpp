// The gestures as a host hears them from a processor (its AudioProcessorListener, which JUCE
// calls after the parameters' own listeners): a driver on a processor's parameters, with a quiet
// time no test outlasts, so that every end seen here is the one the case asked for.

#include "plugin/UnitKnobGestureDriver.h"
#include "plugin/ParameterMapping.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    constexpr int Threshold = 21;

    struct HostGestures : juce::AudioProcessorListener
    {
        std::vector<std::pair<int, bool>> seen; // parameter, began

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { seen.emplace_back (index, true); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { seen.emplace_back (index, false); }
    };

    // What the processor does with its parameters' gestures: hands them to its driver.
    struct GestureForwarder : juce::AudioProcessorParameter::Listener
    {
        explicit GestureForwarder (UnitKnobGestureDriver& d)
            : driver (d)
        {
        }
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int index, bool starting) override { driver.gestureChanged (index, starting); }
        UnitKnobGestureDriver& driver;
    };

    class UnitKnobGestureDriverTest : public ::testing::Test
    {
    protected:
        UnitKnobGestureDriverTest()
        {
            for (size_t i = 0; i < parameters.size(); ++i)
                parameters[i] = processor.getParameterState().getParameter (juce::String ((int) i));
            processor.addListener (&host);
            for (auto* parameter : parameters)
                parameter->addListener (&forwarder);
        }
        ~UnitKnobGestureDriverTest() override
        {
            for (auto* parameter : parameters)
                parameter->removeListener (&forwarder);
            processor.removeListener (&host);
        }

        // What the session's action does on the receive thread: the parameter takes the unit's
        // value, and the driver hears of it.
        void unitTurns (int control, uint16_t value)
        {
            auto& parameter = *parameters[(size_t) control];
            const auto normalised = ParameterMapping::normalisedFromHardwareValue (parameter, value);
            parameter.setValueNotifyingHost (normalised);
            driver.unitChanged (control, normalised);
        }

        // Runs the message loop until everything posted so far has run.
        static void settle()
        {
            bool done = false;
            juce::MessageManager::callAsync ([&] { done = true; });
            ASSERT_TRUE (MessageLoop::runUntil ([&] { return done; }));
        }

        GrovikControlAudioProcessor processor;
        UnitKnobGestureDriver::Parameters parameters {};
        bool switchedOn = true;
        UnitKnobGestureDriver driver { parameters, [this] { return switchedOn; }, 3'600'000 };
        HostGestures host;
        GestureForwarder forwarder { driver };
    };
} // namespace

TEST_F (UnitKnobGestureDriverTest, TheWindowsGrabEndsOursBeforeTheHostHearsItsBegin)
{
    unitTurns (Threshold, 90);
    settle();
    ASSERT_EQ (host.seen, (std::vector<std::pair<int, bool>> { { Threshold, true } }));

    // The window's slider grabs the same knob: ours ends first, no gesture nested in another.
    parameters[Threshold]->beginChangeGesture();
    unitTurns (Threshold, 91); // still applied, without a gesture of ours
    settle();
    parameters[Threshold]->endChangeGesture();
    EXPECT_EQ (host.seen, (std::vector<std::pair<int, bool>> { { Threshold, true }, { Threshold, false }, { Threshold, true }, { Threshold, false } }));
    EXPECT_EQ (ParameterMapping::hardwareValueFromNormalised (*parameters[Threshold], parameters[Threshold]->getValue()), 91);

    // Free again: the unit's next movement is a gesture of its own.
    unitTurns (Threshold, 92);
    settle();
    EXPECT_EQ (host.seen.back(), std::make_pair (Threshold, true));
}

TEST_F (UnitKnobGestureDriverTest, EndedFromTheLinksThreadAtOnce)
{
    unitTurns (Threshold, 60);
    unitTurns (3, 1);
    settle();
    ASSERT_EQ (host.seen.size(), 2u);

    std::thread link ([&] { driver.endAll(); }); // the unit lost, the link down
    link.join();
    settle();
    EXPECT_EQ (host.seen, (std::vector<std::pair<int, bool>> { { Threshold, true }, { 3, true }, { 3, false }, { Threshold, false } }));
}

TEST_F (UnitKnobGestureDriverTest, NoGestureWhenSwitchedOffOrWhenTheValueWasReplacedMeanwhile)
{
    // A restore set the parameter before the message thread got to the unit's change.
    unitTurns (Threshold, 70);
    parameters[Threshold]->setValueNotifyingHost (ParameterMapping::normalisedFromHardwareValue (*parameters[Threshold], 10));
    settle();
    EXPECT_TRUE (host.seen.empty());

    // Switched off, also in the middle of a gesture: it ends, and no other begins.
    unitTurns (Threshold, 71);
    settle();
    switchedOn = false;
    unitTurns (Threshold, 72);
    settle();
    EXPECT_EQ (host.seen, (std::vector<std::pair<int, bool>> { { Threshold, true }, { Threshold, false } }));
}

TEST_F (UnitKnobGestureDriverTest, AGestureOpenWhenTheDriverGoesIsEnded)
{
    {
        UnitKnobGestureDriver going { parameters, [] { return true; }, 3'600'000 };
        auto& parameter = *parameters[5];
        parameter.setValueNotifyingHost (1.0f);
        going.unitChanged (5, 1.0f);
        settle();
        ASSERT_EQ (host.seen.size(), 1u);
    }
    EXPECT_EQ (host.seen, (std::vector<std::pair<int, bool>> { { 5, true }, { 5, false } }));
}
