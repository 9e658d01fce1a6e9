#pragma once

#include "ui/VnxArtwork.h"

// The six knob kinds. Each fixes its film strip, how knob values map to frames, and the ring of
// clickable LEDs around the knob. The artwork generator draws the lamp rings from the same rows,
// so that the lamps in the pictures sit where the knob takes its clicks.
enum class VnxRotarySliderType
{
    fourStep,
    sixStep,
    eightStep,
    thirteenStep,
    thirteenStepAlt,
    continuous,
};

struct VnxRotarySliderGeometry
{
    VnxArtwork::Role filmStrip;
    int frames;
    float valueScale; // frame = value * valueScale, rounded down
    int ledCount;
    float firstLedAngle; // radians, clockwise on screen from the positive x axis
    float ledStep;
    float ringRadius; // fraction of the knob width
    float ledRadius;  // hit radius, fraction of the knob size
    int highestTextIndex;

    int frameHeight() const { return VnxArtwork::entry (filmStrip).frameHeight; }

    // The value an LED click selects: LED i gives i * ledValueStep().
    int ledValueStep() const { return (int) ((float) ((frames + ledCount - 1) / ledCount) / valueScale); }
};

inline constexpr VnxRotarySliderGeometry VnxRotarySliderGeometries[] = {
    { VnxArtwork::Role::fourStepStrip, 4, 1.0f, 4, 3.7699113f, 0.62831855f, 0.397f, 0.12f, 3 },
    { VnxArtwork::Role::sixStepStrip, 6, 1.0f, 6, 3.7699113f, 0.62831855f, 0.397f, 0.12f, 5 },
    { VnxArtwork::Role::eightStepStrip, 8, 1.0f, 8, 2.5132742f, 0.62831855f, 0.397f, 0.12f, 7 },
    { VnxArtwork::Role::thirteenStepStrip, 13, 1.0f, 13, 2.6179938f, 0.34906587f, 0.42f, 0.07f, 12 },
    { VnxArtwork::Role::thirteenStepAltStrip, 13, 1.0f, 13, 2.6179938f, 0.34906587f, 0.42f, 0.07f, 12 },
    { VnxArtwork::Role::continuousStrip, 128, 0.5f, 13, 2.6179938f, 0.34906587f, 0.42f, 0.07f, 255 },
};

inline const VnxRotarySliderGeometry& geometryOf (VnxRotarySliderType type)
{
    return VnxRotarySliderGeometries[(int) type];
}
