/*
 * Checks the parameter set that the processor offers a host, and how raw hardware values turn into
 * parameter values and back. Two tables hold the expectations, one with a row per parameter and
 * one with a row per incoming hardware value, and tests walk them against a real processor.
 * GoogleTest builds a new fixture, and with it a new processor, for each test, so a value set in
 * one test never reaches the next.
 */
#include "plugin/ParameterMapping.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        // Inclusive top of a range that starts at 0, so 5 stands for six values.
        int maximum;
        // On the plain scale (0 to maximum), not the normalised 0 to 1 scale that a host sees.
        int defaultValue;
        const char* defaultText; // what the host shows for the default
    };

    // A row's position must equal its id, because the first test uses the loop index both to pick
    // the row and as the expected parameter index.
    const ExpectedParameter expectedParameters[] = {
        { "0", "Hard Bypass", 1, 0, "Off" },
        { "1", "Highpass Bypass", 1, 0, "Off" },
        { "2", "Highpass 18dB Mode", 1, 0, "Off" },
        { "3", "Listen Mode", 1, 0, "Off" },
        { "4", "Compressor Bypass", 1, 0, "Off" },
        { "5", "Expander Mode", 1, 0, "Off" },
        { "6", "Soft Knee Mode", 1, 0, "Off" },
        { "7", "Attenuation Mode", 1, 0, "Off" },
        { "8", "Saturation Bypass", 1, 0, "Off" },
        { "9", "Saturation Pre Mode", 1, 0, "Off" },
        { "10", "Saturation 2nd", 2, 0, "Off" },
        { "11", "Highpass Frequency", 5, 0, "0" },
        { "12", "Bandpass Low Frequency", 5, 0, "0" },
        { "13", "Bandpass High Frequency", 5, 5, "5" },
        { "14", "Bandpass Gain", 12, 6, "6" },
        { "15", "Crossover Frequency", 3, 3, "3" },
        { "16", "Attack", 5, 2, "2" },
        { "17", "Release", 5, 2, "2" },
        { "18", "Makeup Gain", 12, 0, "0" },
        { "19", "Ratio", 3, 0, "0" },
        { "20", "Saturation Level", 7, 0, "0" },
        { "21", "Threshold", 255, 127, "127" },
    };

    class ParameterTableTest : public ::testing::Test
    {
    protected:
        GrovikControlAudioProcessor processor;

        // The id must exist, as the result is dereferenced. The test for unknown ids therefore
        // asks the parameter state directly.
        juce::RangedAudioParameter& parameter (const juce::String& id)
        {
            auto* p = processor.getParameterState().getParameter (id);
            EXPECT_NE (p, nullptr) << id;
            return *p;
        }
    };
} // namespace

TEST_F (ParameterTableTest, TwentyTwoParametersInIdOrderWithNamesRangesDefaultsAndTexts)
{
    const auto& parameters = processor.getParameters();
    // Has to stop the test on a mismatch, since the loop below indexes up to 21.
    ASSERT_EQ (parameters.size(), 22);

    for (int index = 0; index < 22; ++index)
    {
        const auto& expected = expectedParameters[index];
        SCOPED_TRACE (expected.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (p, nullptr);

        EXPECT_EQ (p->getParameterID(), expected.id);
        EXPECT_EQ (p->getParameterIndex(), index);
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, 0.0f);
        EXPECT_FLOAT_EQ (range.end, (float) expected.maximum);
        EXPECT_FLOAT_EQ (range.interval, 1.0f);
        // Both ends count: a switch has 2 steps, the threshold 256.
        EXPECT_EQ (p->getNumSteps(), expected.maximum + 1);

        // Defaults and current values are normalised, so they are converted before comparing: for
        // the threshold, 127/255 comes back as 127.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (p->getDefaultValue()), (float) expected.defaultValue);
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (p->getValue()), (float) expected.defaultValue);
        EXPECT_EQ (p->getText (p->getDefaultValue(), 1024), expected.defaultText);
    }
}

TEST_F (ParameterTableTest, ParameterKindsAndFrameworkTexts)
{
    // The cast yields null for any other parameter class. The ids sit at the edges of each kind:
    // switches 0 to 9, selector 10, integers 11 to 21.
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&parameter ("0")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&parameter ("9")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (&parameter ("10")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&parameter ("11")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (&parameter ("21")), nullptr);

    auto& selector = parameter ("10");
    // getText expects a normalised value; index 1 of 0 to 2 becomes 0.5.
    EXPECT_EQ (selector.getText (selector.convertTo0to1 (0.0f), 100), "Off");
    EXPECT_EQ (selector.getText (selector.convertTo0to1 (1.0f), 100), "Low");
    EXPECT_EQ (selector.getText (selector.convertTo0to1 (2.0f), 100), "High");

    auto& bypass = parameter ("0");
    EXPECT_EQ (bypass.getText (1.0f, 100), "On");
    EXPECT_EQ (bypass.getText (0.0f, 100), "Off");

    auto& threshold = parameter ("21");
    EXPECT_EQ (threshold.getText (threshold.convertTo0to1 (200.0f), 100), "200");
}

TEST_F (ParameterTableTest, UnknownIdsFindNothing)
{
    // One past the last id. The hub tests send 22 as the gain meter's control number, which must
    // not resolve to a parameter.
    EXPECT_EQ (processor.getParameterState().getParameter ("22"), nullptr);
    EXPECT_EQ (processor.getParameterState().getParameter ("-1"), nullptr);
}

TEST_F (ParameterTableTest, TreeChildrenInTextOrderOfIds)
{
    const auto& tree = processor.getParameterState().state;
    // Text order puts "10" before "2", so child 2 is parameter 10. Look children up by id, never
    // by position.
    const char* textOrder[] = { "0", "1", "10", "11", "12", "13", "14", "15", "16", "17", "18",
                                "19", "2", "20", "21", "3", "4", "5", "6", "7", "8", "9" };
    ASSERT_EQ (tree.getNumChildren(), 22);
    for (int i = 0; i < 22; ++i)
    {
        EXPECT_EQ (tree.getChild (i).getType().toString(), "PARAM");
        EXPECT_EQ (tree.getChild (i)["id"].toString(), textOrder[i]);
    }
}

namespace
{
    struct MappingCase
    {
        const char* id;
        uint16_t hardwareValueIn;
        int expectedPlainValue; // after the value from the hardware was applied
    };

    // Rows run in order on one processor. Id 0 is turned on before it is turned off, because 0 is
    // its default and would otherwise pass without a change. Excess values stop at the parameter's
    // own maximum: 9 becomes 5 for id 11 but stays 9 for id 14, whose top is 12.
    const MappingCase mappingCases[] = {
        { "0", 1, 1 },  // a switch turned on
        { "0", 0, 0 },  // and off
        { "4", 7, 1 },  // any value of 1 or more is on
        { "10", 1, 1 }, // the selector's hardware value is the index
        { "10", 2, 2 },
        { "10", 9, 2 },
        { "21", 128, 128 },
        { "21", 300, 255 }, // above the range sets the top
        { "11", 9, 5 },
        { "14", 9, 9 },
        { "18", 0, 0 },
    };
} // namespace

TEST_F (ParameterTableTest, HardwareValuesMapToPlainValuesAndBack)
{
    for (const auto& c : mappingCases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + juce::String (c.hardwareValueIn));
        auto& p = parameter (c.id);
        // The parameter takes normalised values, so 9 on id 14 is set as 9/12 = 0.75.
        p.setValueNotifyingHost (ParameterMapping::normalisedFromHardwareValue (p, c.hardwareValueIn));

        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getValue()), (float) c.expectedPlainValue);
        // The way back gives the limited value, not the one received: 300 on id 21 returns 255.
        EXPECT_EQ (ParameterMapping::hardwareValueFromNormalised (p, p.getValue()), c.expectedPlainValue);
    }
}
