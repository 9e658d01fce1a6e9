// Typed values, as the host and the client read them, and a knob's texts in the host when it
// shows the panel's markings.

#include "plugin/HostValueText.h"
#include "plugin/ParameterMapping.h"
#include "plugin/TypedValue.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tests/plugin/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
    using TypedValue::BareNumber;

    constexpr int HardBypass = 0, SaturationSecond = 10, BandpassGain = 14, Attack = 16, Release = 17, Ratio = 19, SaturationLevel = 20, Threshold = 21;
    constexpr std::optional<int> None = std::nullopt;

    struct TypedCase
    {
        int control;
        const char* typed;
        std::optional<int> asMarking; // the host showing markings
        std::optional<int> asStep;    // the host showing steps, and the client
    };

    // Each text that is no value sits before a good one, so that a reader left in a bad state
    // would show.
    const TypedCase TypedCases[] = {
        { Release, "abc", None, None },
        { Release, "30 ms", 2, 2 }, // a unit makes it a marking in both readings
        { Release, "fast", None, None },
        { Release, "30ms", 2, 2 },
        { Release, "", None, None },
        { Release, "30", 2, None }, // a bare number: 30 ms, or no step of 0 to 5
        { Release, "   ", None, None },
        { Release, "30 MS", 2, 2 },
        { Release, "30 Hz", None, None }, // another control's unit
        { Release, "2", 0, 2 },
        { Release, "30 ms extra", None, None },
        { Release, " 100 ms ", 4, 4 },
        { Release, "-", None, None },
        { Release, "5", 0, 5 },
        { Attack, "25", 4, None }, // between 20 and 30 ms: the lower step
        { Attack, "0,75 ms", 1, 1 },
        { Attack, "1000", 5, None }, // beyond the scale: its end
        { Attack, "2.5", 2, None },  // a step is a whole number
        { BandpassGain, "2,5 dB", 11, 11 },
        { BandpassGain, "2,5", 11, None },
        { BandpassGain, "12", 12, 12 },
        { BandpassGain, "+1.4 dB", 9, 9 },
        { BandpassGain, "1,2,3", None, None },
        { BandpassGain, "-8", 0, None },
        { Threshold, "-8,5", 96, None },
        { Threshold, "\u22128.5", 96, None }, // the typographic minus
        { Threshold, "\u22128.5 dB", 96, 96 },
        { Threshold, "-8.50 dB", 96, 96 },
        { Threshold, "0", 127, 0 }, // the panel marks step 127 "0.00 dB"
        { Threshold, "0 db", 127, 127 },
        { Threshold, "300", 255, None },
        { Threshold, "255", 255, 255 },
        { Ratio, "4 : 1", 3, 3 },
        { Ratio, "4:1", 3, 3 },
        { Ratio, "4 dB", None, None },
        { Ratio, "2", 2, 2 },
        { SaturationLevel, "3", 2, 3 }, // a knob without a unit
        { SaturationLevel, "3 ms", None, None },
        { SaturationLevel, "8", 7, None },
        { HardBypass, "On", 1, 1 },
        { HardBypass, "yes", None, None },
        { HardBypass, "off", 0, 0 },
        { HardBypass, "2", None, None },
        { HardBypass, "1", 1, 1 },
        { SaturationSecond, "HIGH", 2, 2 },
        { SaturationSecond, "medium", None, None },
        { SaturationSecond, "low", 1, 1 },
        { SaturationSecond, "0", 0, 0 },
    };
} // namespace

TEST (TypedValue, ReadsNumbersUnitsAndWordsAndNothingElse)
{
    for (const auto& c : TypedCases)
    {
        SCOPED_TRACE (testing::Message() << "control " << c.control << ", '" << c.typed << "'");
        EXPECT_EQ (TypedValue::read (c.control, c.typed, BareNumber::Marking), c.asMarking);
        EXPECT_EQ (TypedValue::read (c.control, c.typed, BareNumber::Step), c.asStep);
    }
    EXPECT_EQ (TypedValue::read (-1, "1", BareNumber::Step), None);
    EXPECT_EQ (TypedValue::read (22, "1", BareNumber::Step), None);
}

// The setting is read when an instance is made: the default keeps the framework's step texts.
// A text that is no value gives the host the current value back, so the knob stays put.
TEST (HostValueText, InstancesReadTypedTextsAsTheSettingSaysAndKeepTheValueOnNonsense)
{
    using namespace VnxSettingsConstants;
    for (const auto& stored : { ValuesInHostSteps, ValuesInHostMarkings })
    {
        SCOPED_TRACE (stored);
        VnxApplicationSettings::setValue (ValuesInHost, stored);
        GrovikControlAudioProcessor processor;
        const bool markings = stored == ValuesInHostMarkings;
        auto& attack = *processor.getParameterState().getParameter ("16");
        const auto stepFive = ParameterMapping::normalisedFromHardwareValue (attack, 5);
        EXPECT_EQ (attack.getText (stepFive, 64), markings ? "30 ms" : "5");
        EXPECT_EQ (processor.getParameterState().getParameter ("0")->getText (1.0f, 64), "On"); // switches as before

        for (const auto& c : TypedCases)
        {
            SCOPED_TRACE (testing::Message() << "control " << c.control << ", '" << c.typed << "'");
            auto& parameter = *processor.getParameterState().getParameter (juce::String (c.control));
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (1.0f));
            const auto expected = markings ? c.asMarking : c.asStep;
            const auto read = parameter.getValueForText (juce::String::fromUTF8 (c.typed));
            EXPECT_FLOAT_EQ (read, parameter.convertTo0to1 ((float) expected.value_or (1)));
        }
    }
    VnxApplicationSettings::setValue (ValuesInHost, DefaultValuesInHost);
}
