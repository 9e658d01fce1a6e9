#pragma once

#include "ui/GrovikPanelLayout.h"
#include "ui/controls/VnxRotarySlider.h"

// The value texts that a panel knob is given: its decimals, unit and one value per step, as
// the panel's markings print them.
namespace GrovikKnobTexts
{
    VnxRotarySlider::LedStateText forKnob (const GrovikPanelLayout::Knob& knob);

    // The panel knob with this control ID; nullptr for an ID that is no knob.
    const GrovikPanelLayout::Knob* findKnob (int controlId);
} // namespace GrovikKnobTexts
