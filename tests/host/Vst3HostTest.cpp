/*
 * Loads the built plug-in as a host would and checks what the host can see: name, buses,
 * parameters and their texts, audio, and saved state. The fixture stores a hub address and loads a
 * new instance before each of its tests, so no test inherits changed parameters from another's
 * instance. The last test stays off the fixture, whose set-up would load an instance under other
 * settings before the test could store its own. One table gives the expected parameters, and its
 * row numbers double as the parameter indexes used throughout.
 */
#include "tests/host/PluginHost.h"

#include <gtest/gtest.h>

namespace
{
    struct ExpectedParameter
    {
        const char* name;
        int steps; // 0: not checked (the VST3 wrapper reports integer parameters as continuous)
        // What the host prints for the default value; for the stepped controls this is the step
        // number, so "127" is step 127.
        const char* defaultText;
    };

    // What a DAW shows for the 22 parameters, in order.
    const ExpectedParameter expectedParameters[] = {
        { "Hard Bypass", 2, "Off" },
        { "Highpass Bypass", 2, "Off" },
        { "Highpass 18dB Mode", 2, "Off" },
        { "Listen Mode", 2, "Off" },
        { "Compressor Bypass", 2, "Off" },
        { "Expander Mode", 2, "Off" },
        { "Soft Knee Mode", 2, "Off" },
        { "Attenuation Mode", 2, "Off" },
        { "Saturation Bypass", 2, "Off" },
        { "Saturation Pre Mode", 2, "Off" },
        { "Saturation 2nd", 3, "Off" },
        { "Highpass Frequency", 0, "0" },
        { "Bandpass Low Frequency", 0, "0" },
        { "Bandpass High Frequency", 0, "5" },
        { "Bandpass Gain", 0, "6" },
        { "Crossover Frequency", 0, "3" },
        { "Attack", 0, "2" },
        { "Release", 0, "2" },
        { "Makeup Gain", 0, "0" },
        { "Ratio", 0, "0" },
        { "Saturation Level", 0, "0" },
        { "Threshold", 0, "127" },
    };

    class Vst3Host : public ::testing::Test
    {
    protected:
        // The asserts here are fatal, and GoogleTest skips the test body after a fatal failure in
        // SetUp, so the tests use plugin without a null check. The address has to be stored before
        // the load.
        void SetUp() override
        {
            ASSERT_TRUE (PluginHost::bundle().isDirectory()) << PluginHost::bundle().getFullPathName();
            PluginHost::storeHubAddress ("127.3.0.1"); // nothing listens there
            plugin = load();
            ASSERT_NE (plugin, nullptr);
        }

        // Returns null on failure, with the reason already reported. It uses EXPECT because ASSERT
        // can only return from a void function, so callers assert on the result themselves.
        static std::unique_ptr<juce::AudioPluginInstance> load()
        {
            juce::String error;
            auto instance = PluginHost::loadInstance (error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        std::unique_ptr<juce::AudioPluginInstance> plugin;
    };
} // namespace

TEST_F (Vst3Host, SeesNameAndStereoBuses)
{
    EXPECT_EQ (plugin->getName(), "Grovik Control");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (plugin->hasEditor());

    // The format publishes the single program in a program list; its validator wants it named.
    EXPECT_EQ (PluginHost::programListNames (*plugin), juce::StringArray ("Default"));

    // Fatal, because getBus below is dereferenced and needs a bus at index 0.
    ASSERT_EQ (plugin->getBusCount (true), 1);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin->getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST_F (Vst3Host, SeesTheTwentyTwoParametersWithDefaultsAndTexts)
{
    const auto& parameters = plugin->getParameters();

    // The VST3 wrapper adds a bypass parameter of its own when the processor has none.
    ASSERT_EQ (parameters.size(), 23);
    // The extra parameter comes last, so indexes 0 to 21 still line up with the table.
    EXPECT_TRUE (parameters.getLast()->getName (100).containsIgnoreCase ("bypass"));

    for (int index = 0; index < 22; ++index)
    {
        const auto& expected = expectedParameters[index];
        SCOPED_TRACE (expected.name);
        auto* parameter = parameters[index];

        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_TRUE (parameter->isAutomatable());
        if (expected.steps != 0)
        {
            EXPECT_EQ (parameter->getNumSteps(), expected.steps);
        }
        EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 100), expected.defaultText);
        // Holds because nothing has been restored into or set on this instance yet.
        EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue());
    }

    auto* threshold = parameters[21];
    EXPECT_NEAR (threshold->getDefaultValue(), 127.0f / 255.0f, 1.0e-6f);
    // Three steps lie at 0, 0.5 and 1 on the host's scale, so 0.5 is the middle one.
    auto* saturation = parameters[10];
    EXPECT_EQ (saturation->getText (0.5f, 100), "Low");
    EXPECT_EQ (saturation->getText (1.0f, 100), "High");
}

TEST_F (Vst3Host, AudioPassesThroughUnchanged)
{
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    // The second channel runs at twice the frequency of the first, so swapped or merged channels
    // would show up as a difference.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, std::sin ((float) i * 0.05f * (float) (ch + 1)) * 0.5f);
    // processBlock works in place, so the comparison needs its own copy of the input.
    const juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;

    // Each block's output is the next block's input, and the comparison is exact, so even a tiny
    // gain error or a delay of one sample fails.
    for (int block = 0; block < 4; ++block)
    {
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i)) << "block " << block;
    }
    plugin->releaseResources();
}

TEST_F (Vst3Host, StateRoundTripsIntoANewInstance)
{
    auto* gain = PluginHost::findParameter (*plugin, "Bandpass Gain");
    auto* threshold = PluginHost::findParameter (*plugin, "Threshold");
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (threshold, nullptr);
    // Step 9 of 12 is 0.75 on the host's scale. Both values differ from the defaults, 6 and 127,
    // so a restore that did nothing would be noticed.
    gain->setValueNotifyingHost (9.0f / 12.0f);
    threshold->setValueNotifyingHost (200.0f / 255.0f);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_EQ (PluginHost::findParameter (*restored, "Bandpass Gain")->getCurrentValueAsText(), "9");
    EXPECT_EQ (PluginHost::findParameter (*restored, "Threshold")->getCurrentValueAsText(), "200");
    // Never changed above, so it must come back as its default.
    EXPECT_EQ (PluginHost::findParameter (*restored, "Attack")->getCurrentValueAsText(), "2");
}

// "Values in the host": with the panel's markings an instance made afterwards shows them in the
// host and reads typed texts as physical values; with "Steps" (the default, above) the texts are
// the step numbers.
// (Stored before the plug-in is first loaded in this process: a host's process reads the settings
// file once, and the dialog's changes go through the same copy.)
TEST (Vst3HostSettings, WithPanelMarkingsTheHostShowsAndReadsThePanelsValues)
{
    PluginHost::storeSettings ({ { "MasterIpAddress", "127.3.0.1" }, { "ValuesInHost", "PanelMarkings" } });
    juce::String error;
    auto marked = PluginHost::loadInstance (error);
    ASSERT_NE (marked, nullptr) << error;
    const auto& parameters = marked->getParameters();
    ASSERT_EQ (parameters.size(), 23);

    // Turns a step into the host's 0 to 1 value: step 96 of 255 gives about 0.376.
    const auto normalised = [] (int step, int maximum) { return (float) step / (float) maximum; };
    // Indexes follow the rows of expectedParameters: 16 is Attack, 18 Makeup Gain, 21 Threshold.
    auto* attack = parameters[16];
    auto* makeup = parameters[18];
    auto* threshold = parameters[21];
    EXPECT_EQ (attack->getText (normalised (5, 5), 100), "30 ms");
    EXPECT_EQ (makeup->getText (normalised (4, 12), 100), "2.0 dB");
    EXPECT_EQ (threshold->getText (normalised (96, 255), 100), "-8.50 dB");
    EXPECT_EQ (parameters[0]->getText (1.0f, 100), "On");

    EXPECT_NEAR (attack->getValueForText ("30"), normalised (5, 5), 1.0e-6f); // 30 ms, not step 30
    // The typed texts need not match the displayed ones: "2 dB" stands for "2.0 dB", and a bare
    // "-8.5" for "-8.50 dB". One threshold step is about 0.0039, so the tolerance cannot hide a
    // neighbouring step.
    EXPECT_NEAR (makeup->getValueForText ("2 dB"), normalised (4, 12), 1.0e-6f);
    EXPECT_NEAR (threshold->getValueForText ("-8.5"), normalised (96, 255), 1.0e-6f);
}
