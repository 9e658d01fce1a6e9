#pragma once

#include "plugin/PanelMarkings.h"
#include "ui/controls/VnxRotarySliderType.h"

// Where the controls sit on the front panel, in pixels of the 5296 x 776 design frame (the
// panel picture's own size). The editor places its children at these rectangles; the artwork
// generator prints labels and scales around the same ones, so that the controls drawn on top
// line up with the picture.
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
    };

    constexpr int ThresholdControlId = PanelMarkings::ThresholdControlId;

    // In the editor's order of construction. What each step means is in PanelMarkings.
    inline constexpr Knob Knobs[] = {
        { 11, VnxRotarySliderType::sixStep, { 75, 237, 330, 310 }, "FREQUENCY" },
        { 12, VnxRotarySliderType::sixStep, { 431, 381, 330, 310 }, "LOW" },
        { 13, VnxRotarySliderType::sixStep, { 739, 381, 330, 310 }, "HIGH" },
        { 14, VnxRotarySliderType::thirteenStepAlt, { 1096, 316, 360, 360 }, "GAIN" },
        { 15, VnxRotarySliderType::fourStep, { 1463, 237, 330, 310 }, "FREQUENCY" },
        { ThresholdControlId, VnxRotarySliderType::continuous, { 1800, 316, 360, 360 }, "THRESHOLD" },
        { 18, VnxRotarySliderType::thirteenStep, { 3376, 316, 360, 360 }, "MAKEUP" },
        { 19, VnxRotarySliderType::fourStep, { 3771, 381, 330, 310 }, "RATIO" },
        { 16, VnxRotarySliderType::sixStep, { 4075, 381, 330, 310 }, "ATTACK" },
        { 17, VnxRotarySliderType::sixStep, { 4383, 381, 330, 310 }, "RELEASE" },
        { 20, VnxRotarySliderType::eightStep, { 4811, 237, 330, 310 }, "LEVEL" },
    };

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
    inline constexpr Rect LinkChoice { 1776, 28, 440, 80 };
    inline constexpr Rect QuestionBadge { 2266, 28, 120, 80 }; // left of the hardware selector
    inline constexpr int TopBarHeight = 134;                   // the waiting overlay starts here
} // namespace GrovikPanelLayout
