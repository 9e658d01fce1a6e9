#pragma once

#include <span>
#include <string>
#include <vector>

// What the front panel prints beside each control: the physical value and unit of every step of
// every knob, "On" and "Off" for the switches and the selector's words. The window's tooltips,
// the panel artwork and every text written for a person read them from here. No JUCE, so that
// tools without the framework can use them too.
namespace PanelMarkings
{
    // A knob's steps: one physical value per step (none for the threshold, whose values are
    // computed), printed with `decimalPlaces` decimals (0: the general number form, "1.25",
    // "2", "0.2") and followed by one space and `unit` (which may be empty).
    struct KnobScale
    {
        int controlId;
        int decimalPlaces;
        const char* unit;
        std::span<const float> values;
    };

    inline constexpr float highpassFrequencies[] = { 16, 21, 26, 31, 34, 44 };
    inline constexpr float bandpassFrequencies[] = { 26, 34, 44, 53, 72, 106 };
    inline constexpr float bandpassGains[] = { -3.0f, -2.5f, -2.0f, -1.5f, -1.0f, -0.5f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f };
    inline constexpr float crossoverFrequencies[] = { 85, 100, 125, 200 };
    inline constexpr float makeupGains[] = { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f };
    inline constexpr float ratios[] = { 1.25f, 1.5f, 2.0f, 4.0f };
    inline constexpr float attackTimes[] = { 0.2f, 0.75f, 3, 10, 20, 30 };
    inline constexpr float releaseTimes[] = { 5, 15, 30, 50, 100, 300 };
    inline constexpr float saturationLevels[] = { 1, 2, 3, 4, 5, 6, 7, 8 };

    inline constexpr int ThresholdControlId = 21;
    inline constexpr int ThresholdSteps = 256;

    // By control ID.
    inline constexpr KnobScale KnobScales[] = {
        { 11, 0, "Hz", highpassFrequencies },
        { 12, 0, "Hz", bandpassFrequencies },
        { 13, 0, "Hz", bandpassFrequencies },
        { 14, 1, "dB", bandpassGains },
        { 15, 0, "Hz", crossoverFrequencies },
        { 16, 0, "ms", attackTimes },
        { 17, 0, "ms", releaseTimes },
        { 18, 1, "dB", makeupGains },
        { 19, 0, ": 1", ratios },
        { 20, 0, "", saturationLevels },
        { ThresholdControlId, 2, "dB", {} },
    };

    // The knob scale of this control; nullptr for a switch, the selector or an unknown ID.
    const KnobScale* knobScale (int controlId);

    // The threshold's step in dB: the lower half runs from -35 dB to just below 0 in tenths
    // rounded toward zero, the upper half from 0 to +20 dB in tenths rounded away from zero.
    float thresholdValue (int step);

    // One physical value per step of the knob; empty for a control that is no knob.
    std::vector<float> stepValues (int controlId);

    // A number as the panel prints it: with `decimalPlaces` fixed decimals, or for 0 in the
    // general form with up to six significant digits. Always with a decimal point, whatever
    // the process's locale.
    std::string numberText (double value, int decimalPlaces);

    // The control's marking for a plain value: "2.0 dB", "30 ms", "4 : 1", "-8.50 dB", "3" (a
    // knob without a unit), "On", "Low". A value beyond the control's range, or an unknown
    // control, gives the plain value's number, so that nothing a unit reports goes unseen.
    std::string marking (int controlId, int value);

    // The marking followed by the step where a person setting a unit by hand may need it:
    // "-8.50 dB (step 96)" for a knob; a switch, the selector or a value that is no step gives
    // the marking alone.
    std::string markingWithStep (int controlId, int value);
} // namespace PanelMarkings
