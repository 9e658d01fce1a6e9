/*
 * Checks the texts PanelMarkings gives for a control's steps against what the window itself
 * displays. shownText produces the reference from a real knob slider, or from the host's text
 * where a control has no knob, and the first test compares the two at each step. The other tests
 * pin chosen texts, the threshold's scale and the decimal point with fixed values.
 */
#include "plugin/PanelMarkings.h"
#include "plugin/PluginProcessor.h"
#include "ui/controls/GrovikKnobTexts.h"

#include <gtest/gtest.h>

#include <locale>

namespace
{
    // What the window shows for a control at a step: a knob's tooltip (without the space an
    // empty unit leaves), and for a switch or the selector the host's text, which their
    // controls show as a lamp or the drop-down box's word.
    juce::String shownText (GrovikControlAudioProcessor& processor, int controlId, int step)
    {
        if (const auto* knob = GrovikKnobTexts::findKnob (controlId))
        {
            VnxRotarySlider slider (knob->type, (uint8_t) controlId, nullptr, GrovikKnobTexts::forKnob (*knob));
            // The range comes from the parameter table with an interval of 1, so the slider
            // neither clips nor rounds the step it is given.
            slider.setRange (0.0, GrovikParameters::Table[(size_t) controlId].maximum, 1.0);
            slider.setValue (step, juce::dontSendNotification);
            const auto tooltip = slider.getTooltip();
            return tooltip.endsWithChar (' ') ? tooltip.dropLastCharacters (1) : tooltip;
        }

        auto& parameter = *processor.getParameterState().getParameter (juce::String (controlId));
        return parameter.getText (parameter.convertTo0to1 ((float) step), 64);
    }

    // Writes "," for the decimal point, as a host's locale might.
    struct CommaDecimals : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
    };
} // namespace

TEST (PanelMarkings, EveryStepOfEveryControlReadsAsTheWindowShowsIt)
{
    GrovikControlAudioProcessor processor;
    int steps = 0;
    for (int id = 0; id < GrovikParameters::Count; ++id)
    {
        for (int step = 0; step <= GrovikParameters::Table[(size_t) id].maximum; ++step)
        {
            const auto shown = shownText (processor, id, step);
            // Without this, two empty texts would compare as equal and pass.
            ASSERT_FALSE (shown.isEmpty()) << "control " << id << " step " << step;
            EXPECT_EQ (juce::String (PanelMarkings::marking (id, step)), shown) << "control " << id << " step " << step;
            ++steps;
        }
    }
    // The sum is 351 steps over 22 controls: ten with two steps, then one term for each of the
    // other twelve. It is written out by hand so that a changed maximum in the table shows up,
    // since the loops alone would simply follow it.
    EXPECT_EQ (steps, 10 * 2 + 3 + 6 + 6 + 6 + 13 + 4 + 6 + 6 + 13 + 4 + 8 + 256);
}

TEST (PanelMarkings, MarkingsWithAndWithoutTheStep)
{
    struct Case
    {
        int controlId;
        int value;
        const char* marking;
        // Equal to the marking for switches, for the selector and for values out of range; only a
        // valid knob step gets the suffix.
        const char* withStep;
    };
    const Case cases[] = {
        { 18, 4, "2.0 dB", "2.0 dB (step 4)" },
        { 17, 2, "30 ms", "30 ms (step 2)" },
        { 19, 3, "4 : 1", "4 : 1 (step 3)" },
        { 21, 96, "-8.50 dB", "-8.50 dB (step 96)" },
        { 21, 127, "0.00 dB", "0.00 dB (step 127)" },
        { 14, 6, "0.0 dB", "0.0 dB (step 6)" },
        { 16, 0, "0.2 ms", "0.2 ms (step 0)" },
        { 20, 2, "3", "3 (step 2)" }, // a knob without a unit
        { 0, 1, "On", "On" },
        { 9, 0, "Off", "Off" },
        { 10, 1, "Low", "Low" },
        { 10, 2, "High", "High" },
        // Values no control has, and no control: the number, never an empty text or a step.
        { 17, 6, "6", "6" },
        { 21, 256, "256", "256" },
        { 1, 2, "2", "2" },
        { 10, -1, "-1", "-1" },
        { 22, 5, "5", "5" },
        { -1, 0, "0", "0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "control " << c.controlId << " value " << c.value);
        EXPECT_EQ (PanelMarkings::marking (c.controlId, c.value), c.marking);
        EXPECT_EQ (PanelMarkings::markingWithStep (c.controlId, c.value), c.withStep);
    }
}

TEST (PanelMarkings, ThresholdHasOneValuePerStepRisingFromMinus35To20)
{
    const auto values = PanelMarkings::stepValues (PanelMarkings::ThresholdControlId);
    // This must stop the test on failure, as front and back need a list that is not empty.
    ASSERT_EQ (values.size(), 256u);
    EXPECT_FLOAT_EQ (values.front(), -35.0f);
    EXPECT_FLOAT_EQ (values.back(), 20.0f);
    // Equal neighbours are allowed; only a drop from one step to the next fails.
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_GE (values[i], values[i - 1]) << "step " << i;
    EXPECT_TRUE (PanelMarkings::stepValues (0).empty()) << "a switch has no scale";
}

TEST (PanelMarkings, DecimalPointWhateverTheProcessLocale)
{
    // The new locale owns the facet and deletes it. Having no name, it changes the C++ global
    // locale but not the C library's.
    const auto previous = std::locale::global (std::locale (std::locale::classic(), new CommaDecimals));
    const auto gain = PanelMarkings::marking (14, 1);
    const auto attack = PanelMarkings::marking (16, 1);
    // The locale is process-wide, so it is put back as soon as both texts exist, before the
    // comparisons and any later test.
    std::locale::global (previous);

    EXPECT_EQ (gain, "-2.5 dB");
    EXPECT_EQ (attack, "0.75 ms");
}
