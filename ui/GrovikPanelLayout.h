#pragma once

#include "ui/controls/VnxRotarySliderType.h"

#include <cmath>
#include <span>
#include <vector>

// Where the controls sit on the front panel, in pixels of the 5296 x 776 design frame (the
// panel picture's own size), and what the knobs' steps mean. The editor places its children
// at these rectangles; the artwork generator prints labels and scales around the same ones,
// so that the controls drawn on top line up with the picture.
namespace GrovikPanelLayout
{
    struct Rect
    {
        int x, y, width, height;

        constexpr float centreX() const { return (float) x + (float) width * 0.5f; }
        constexpr float centreY() const { return (float) y + (float) height * 0.5f; }
        constexpr int bottom() const { return y + height; }
    };

    struct Knob
    {
        int controlId;
        VnxRotarySliderType type;
        Rect bounds;
        const char* label;
        int decimalPlaces;
        const char* unit;
        std::span<const float> values; // empty for the threshold, whose values are computed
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

    constexpr int ThresholdControlId = 21;

    // In the editor's order of construction.
    inline constexpr Knob Knobs[] = {
        { 11, VnxRotarySliderType::sixStep, { 75, 237, 330, 310 }, "FREQUENCY", 0, "Hz", highpassFrequencies },
        { 12, VnxRotarySliderType::sixStep, { 431, 381, 330, 310 }, "LOW", 0, "Hz", bandpassFrequencies },
        { 13, VnxRotarySliderType::sixStep, { 739, 381, 330, 310 }, "HIGH", 0, "Hz", bandpassFrequencies },
        { 14, VnxRotarySliderType::thirteenStepAlt, { 1096, 316, 360, 360 }, "GAIN", 1, "dB", bandpassGains },
        { 15, VnxRotarySliderType::fourStep, { 1463, 237, 330, 310 }, "FREQUENCY", 0, "Hz", crossoverFrequencies },
        { ThresholdControlId, VnxRotarySliderType::continuous, { 1800, 316, 360, 360 }, "THRESHOLD", 2, "dB", {} },
        { 18, VnxRotarySliderType::thirteenStep, { 3376, 316, 360, 360 }, "MAKEUP", 1, "dB", makeupGains },
        { 19, VnxRotarySliderType::fourStep, { 3771, 381, 330, 310 }, "RATIO", 0, ": 1", ratios },
        { 16, VnxRotarySliderType::sixStep, { 4075, 381, 330, 310 }, "ATTACK", 0, "ms", attackTimes },
        { 17, VnxRotarySliderType::sixStep, { 4383, 381, 330, 310 }, "RELEASE", 0, "ms", releaseTimes },
        { 20, VnxRotarySliderType::eightStep, { 4811, 237, 330, 310 }, "LEVEL", 0, "", saturationLevels },
    };

    // The threshold knob's 256 steps in dB: the lower half runs from -35 dB to just below 0 in
    // tenths rounded toward zero, the upper half from 0 to +20 dB in tenths rounded away from
    // zero. Single precision throughout, as the hardware's own table.
    inline float thresholdValue (int step)
    {
        if (step < 127)
        {
            const auto f = (float) (step * (1.0 / 127.0) - 1.0);
            return std::floor (f * -35.0f * 10.0f) / -10.0f;
        }

        const auto f = (float) ((step - 127) * 0.0078125);
        return std::ceil (f * 20.0f * 10.0f) / 10.0f;
    }

    // One physical value per step of the knob.
    inline std::vector<float> stepValues (const Knob& knob)
    {
        if (knob.controlId != ThresholdControlId)
            return { knob.values.begin(), knob.values.end() };

        std::vector<float> values;
        for (int step = 0; step < 256; ++step)
            values.push_back (thresholdValue (step));
        return values;
    }

    struct Switch
    {
        int controlId;
        Rect bounds;
        const char* label;
        bool large; // the hard bypass uses the 350 x 350 pictures
    };

    // In the editor's order of construction.
    inline constexpr Switch Switches[] = {
        { 1, { 69, 549, 150, 150 }, "BYPASS", false },
        { 2, { 269, 549, 150, 150 }, "18 dB", false },
        { 0, { 2593, 265, 350, 350 }, "HARD BYPASS", true },
        { 3, { 1553, 549, 150, 150 }, "LISTEN", false },
        { 4, { 2233, 497, 150, 150 }, "BYPASS", false },
        { 5, { 2233, 265, 150, 150 }, "EXPANDER", false },
        { 7, { 3157, 497, 150, 150 }, "ATTEN", false },
        { 6, { 3157, 265, 150, 150 }, "SOFT KNEE", false },
        { 8, { 4993, 549, 150, 150 }, "BYPASS", false },
        { 9, { 5101, 549, 150, 150 }, "PRE", false },
    };

    inline constexpr Rect GainMeter { 2406, 226, 724, 476 };
    inline constexpr Rect SaturationDropDown { 4733, 608, 272, 48 };
    inline constexpr Rect PresetBar { 544, 28, 1200, 80 };
    inline constexpr Rect HardwareDropDown { 2406, 28, 720, 80 };
    inline constexpr Rect SettingsButton { 440, 28, 80, 80 };
    inline constexpr int TopBarHeight = 134; // the waiting overlay starts here
} // namespace GrovikPanelLayout
