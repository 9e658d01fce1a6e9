/*
 * Builds a knob's value texts from the panel markings and finds knobs by control ID in the layout
 * table.
 */
#include "ui/controls/GrovikKnobTexts.h"

namespace GrovikKnobTexts
{
    VnxRotarySlider::LedStateText forKnob (const GrovikPanelLayout::Knob& knob)
    {
        VnxRotarySlider::LedStateText text;
        text.hideText = 0;
        // A knob without a scale keeps the default decimals, unit and values.
        if (const auto* scale = PanelMarkings::knobScale (knob.controlId))
        {
            text.decimalPlaces = scale->decimalPlaces;
            text.unit = scale->unit;
            text.values = PanelMarkings::stepValues (knob.controlId);
        }
        return text;
    }

    // The pointer refers into the layout table, so the caller must not delete it.
    const GrovikPanelLayout::Knob* findKnob (int controlId)
    {
        for (const auto& knob : GrovikPanelLayout::Knobs)
            if (knob.controlId == controlId)
                return &knob;
        return nullptr;
    }
} // namespace GrovikKnobTexts
