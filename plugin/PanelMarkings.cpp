/*
 * Turns a control's step into the text on the panel and the physical value behind it. `marking`
 * checks the control and step against the parameter table, then picks a switch word, a selector
 * word or a number from the knob's scale; the threshold's number is computed by `thresholdValue`
 * instead of read from its scale. A compile-time check ties the scales to the table, which is what
 * lets the lookups index without further tests.
 */
#include "plugin/PanelMarkings.h"

#include "plugin/ParameterTable.h"

#include <cmath>
#include <iomanip>
#include <ios>
#include <iterator>
#include <locale>
#include <sstream>

namespace PanelMarkings
{
    namespace
    {
        // Every stepped parameter has a scale with one value for each of its steps, and the
        // selector a word for each of its choices.
        constexpr bool scalesFitTheParameters()
        {
            int stepped = 0;
            for (const auto& definition : GrovikParameters::Table)
            {
                stepped += definition.kind == GrovikParameters::Kind::Stepped ? 1 : 0;
                if (definition.kind == GrovikParameters::Kind::Selector && definition.maximum + 1 != (int) std::size (GrovikParameters::SelectorChoices))
                    return false;
            }
            if (stepped != (int) std::size (KnobScales))
                return false;

            for (const auto& scale : KnobScales)
            {
                // An id outside the table stops the compile here, since a constant expression may
                // not index out of bounds.
                const auto& definition = GrovikParameters::Table[(size_t) scale.controlId];
                // The threshold is computed, so its step count comes from `ThresholdSteps`. A
                // maximum of 10 needs 11 values, as step 0 counts.
                const auto steps = scale.controlId == ThresholdControlId ? (size_t) ThresholdSteps : scale.values.size();
                if (definition.kind != GrovikParameters::Kind::Stepped || steps != (size_t) definition.maximum + 1)
                    return false;
            }
            return true;
        }
        static_assert (scalesFitTheParameters(), "the panel's markings and the parameter table must agree on every knob's steps");
    } // namespace

    // Null for switches, the selector and unknown ids, so callers test the result before using it.
    const KnobScale* knobScale (int controlId)
    {
        for (const auto& scale : KnobScales)
            if (scale.controlId == controlId)
                return &scale;
        return nullptr;
    }

    float thresholdValue (int step)
    {
        // Single precision throughout, as the hardware's own table.
        if (step < 127)
        {
            // Runs from -1 at step 0 up to just below 0. Step 0 gives floor(350) / -10 = -35 and
            // step 126 gives floor(2.76) / -10 = -0.2, so tenths are cut towards zero.
            const auto f = (float) (step * (1.0 / 127.0) - 1.0);
            return std::floor (f * -35.0f * 10.0f) / -10.0f;
        }

        const auto f = (float) ((step - 127) * 0.0078125);
        // Here tenths round up: step 127 gives 0, and step 128 gives ceil(1.5625) / 10 = 0.2.
        return std::ceil (f * 20.0f * 10.0f) / 10.0f;
    }

    std::vector<float> stepValues (int controlId)
    {
        const auto* scale = knobScale (controlId);
        if (scale == nullptr)
            return {};
        if (controlId != ThresholdControlId)
            return { scale->values.begin(), scale->values.end() };

        std::vector<float> values;
        for (int step = 0; step < ThresholdSteps; ++step)
            values.push_back (thresholdValue (step));
        return values;
    }

    std::string numberText (double value, int decimalPlaces)
    {
        // A stream in the classic locale: a host may have set one that writes "2,0".
        std::ostringstream stream;
        stream.imbue (std::locale::classic());
        // With no decimal places the stream's default format applies, which adds no trailing
        // zeros: 30 prints as "30" and 0.5 as "0.5", while one place prints 2 as "2.0".
        if (decimalPlaces > 0)
            stream << std::fixed << std::setprecision (decimalPlaces);
        stream << value;
        return stream.str();
    }

    std::string marking (int controlId, int value)
    {
        if (controlId >= 0 && controlId < GrovikParameters::Count)
        {
            const auto& definition = GrovikParameters::Table[(size_t) controlId];
            // Guards the indexing below; a value outside the range falls through to the plain
            // number at the end.
            if (value >= 0 && value <= definition.maximum)
            {
                switch (definition.kind)
                {
                    case GrovikParameters::Kind::Switch:
                        return value != 0 ? "On" : "Off";
                    case GrovikParameters::Kind::Selector:
                        return GrovikParameters::SelectorChoices[value];
                    case GrovikParameters::Kind::Stepped:
                        if (const auto* scale = knobScale (controlId))
                        {
                            const auto step = (size_t) value;
                            const auto physical = controlId == ThresholdControlId ? thresholdValue (value) : scale->values[step];
                            auto text = numberText ((double) physical, scale->decimalPlaces);
                            if (*scale->unit != '\0')
                                text.append (" ").append (scale->unit);
                            return text;
                        }
                        break;
                }
            }
        }
        return std::to_string (value);
    }

    // Adds the step only for knobs in range: "30 ms" at step 5 becomes "30 ms (step 5)", while a
    // switch stays "On".
    std::string markingWithStep (int controlId, int value)
    {
        auto text = marking (controlId, value);
        // A knob's scale exists only for a control of the table.
        if (knobScale (controlId) != nullptr && value >= 0 && value <= GrovikParameters::Table[(size_t) controlId].maximum)
            text.append (" (step ").append (std::to_string (value)).append (")");
        return text;
    }
} // namespace PanelMarkings
