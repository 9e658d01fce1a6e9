#include "ui/controls/GrovikKnobTexts.h"

namespace GrovikKnobTexts
{
    VnxRotarySlider::LedStateText forKnob (const GrovikPanelLayout::Knob& knob)
    {
        VnxRotarySlider::LedStateText text;
        text.decimalPlaces = knob.decimalPlaces;
        text.hideText = 0;
        text.unit = knob.unit;
        text.values = GrovikPanelLayout::stepValues (knob);
        return text;
    }

    const GrovikPanelLayout::Knob* findKnob (int controlId)
    {
        for (const auto& knob : GrovikPanelLayout::Knobs)
            if (knob.controlId == controlId)
                return &knob;
        return nullptr;
    }
} // namespace GrovikKnobTexts
