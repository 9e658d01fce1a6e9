/*
 * Checks the processor the way a host meets it: the fixed answers it reports, its bus set-up, the
 * state tree and instance ID present after construction, and what processBlock does to audio and
 * MIDI. Each test builds its own processor, so nothing carries over through an instance. The two
 * audio tests fill a buffer with ramps, keep a copy, process the buffer and compare it sample by
 * sample.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (ProcessorShell, ReportsWhatAHostAsksFor)
{
    GrovikControlAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Grovik Control");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default"); // one named program, as validators want
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
}

TEST (ProcessorShell, StereoBusesNamedInputAndOutput)
{
    GrovikControlAudioProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    // A disabled bus still reports stereo as its default layout but adds no channels, so a test
    // that wants audio must call enableAllBuses or set a layout first.
    EXPECT_FALSE (processor.getBus (true, 0)->isEnabledByDefault());
    EXPECT_FALSE (processor.getBus (false, 0)->isEnabledByDefault());
}

TEST (ProcessorShell, TreeCarriesVersionRightAfterConstruction)
{
    GrovikControlAudioProcessor processor;

    const auto& tree = processor.getParameterState().state;
    EXPECT_EQ (tree.getType().toString(), "Parameters");
    // The literal is pinned on purpose: a version bump has to change it here too.
    EXPECT_EQ (tree["version"].toString(), "1.2.2");
}

TEST (ProcessorShell, InstanceIdIsThirtyTwoLowercaseHexDigitsAndUnique)
{
    GrovikControlAudioProcessor first, second;

    EXPECT_EQ (first.getInstanceId().length(), 32);
    EXPECT_TRUE (first.getInstanceId().containsOnly ("0123456789abcdef"));
    EXPECT_NE (first.getInstanceId(), second.getInstanceId());
}

namespace
{
    // Fills every channel with a distinct ramp so that any change is visible.
    void fillWithRamps (juce::AudioBuffer<float>& buffer)
    {
        // Channel 0 climbs from -0.2 to 0.29 and channel 1 from -0.2 to 0.78, repeating after 50
        // samples, so swapped, scaled or cleared channels show up.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, (float) (ch + 1) * 0.01f * (float) (i % 50) - 0.2f);
    }
} // namespace

TEST (ProcessorShell, PassesInputsThroughUnchanged)
{
    GrovikControlAudioProcessor processor;
    processor.enableAllBuses();
    processor.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    fillWithRamps (buffer);
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

    processor.processBlock (buffer, midi);

    // Equality is exact: a gain of almost 1 or a single rounding step would already fail.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
    EXPECT_EQ (midi.getNumEvents(), 1);
}

TEST (ProcessorShell, ClearsOutputsThatHaveNoInput)
{
    GrovikControlAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    ASSERT_EQ (processor.getTotalNumInputChannels(), 1);

    // One input and two outputs share this two-channel buffer. Channel 1 therefore arrives holding
    // a ramp with no input behind it, and must leave as silence instead of passing that content
    // on.
    juce::AudioBuffer<float> buffer (2, 128);
    fillWithRamps (buffer);
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;

    processor.processBlock (buffer, midi);

    for (int i = 0; i < 128; ++i)
    {
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));
        ASSERT_EQ (buffer.getSample (1, i), 0.0f);
    }
}
