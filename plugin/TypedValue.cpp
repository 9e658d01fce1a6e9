/*
 * Turns typed text into the step number of one control. The entry point checks the control, trims
 * the text and branches on the control's kind: stepped controls take a number with an optional
 * unit, the others one of their panel words or a step number. Ranges come from the parameter
 * table, markings and units from the panel data. Text that does not fit gives an empty optional,
 * which passes up unchanged to the caller, and no state is kept between calls.
 */
#include "plugin/TypedValue.h"

#include "plugin/PanelMarkings.h"
#include "plugin/ParameterTable.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

namespace TypedValue
{
    namespace
    {
        constexpr std::string_view TypographicMinus = "\xE2\x88\x92"; // U+2212 in UTF-8

        bool isSpace (char c) { return c == ' ' || c == '\t'; }

        std::string_view trimmed (std::string_view text)
        {
            while (! text.empty() && isSpace (text.front()))
                text.remove_prefix (1);
            while (! text.empty() && isSpace (text.back()))
                text.remove_suffix (1);
            return text;
        }

        // Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8
        // characters pass through untouched.
        char lowerAscii (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }

        // Lower-case, without spaces: "kHz" and "KHZ" alike, ": 1" and ":1" alike.
        std::string folded (std::string_view text)
        {
            std::string result;
            for (const auto c : text)
                if (! isSpace (c))
                    result.push_back (lowerAscii (c));
            return result;
        }

        // The rest is a view into the text given to leadingNumber, so a Number must not outlive
        // that text.
        struct Number
        {
            double value;
            std::string_view rest; // what follows the number
        };

        // A leading decimal number: a sign ("+", "-" or the typographic minus), digits, and at
        // most one decimal mark, a point or a comma.
        std::optional<Number> leadingNumber (std::string_view text)
        {
            // A copy in the form std::from_chars accepts, which takes neither a leading plus nor a
            // decimal comma: "-8,5 dB" puts "-8.5" here and leaves " dB" in text.
            std::string plain;
            if (text.starts_with ('-') || text.starts_with ('+'))
            {
                if (text.front() == '-')
                    plain.push_back ('-');
                text.remove_prefix (1);
            }
            else if (text.starts_with (TypographicMinus))
            {
                // This minus is three bytes long and has to go as a whole; a leftover byte would
                // end the digit loop before the first digit.
                plain.push_back ('-');
                text.remove_prefix (TypographicMinus.size());
            }

            bool digits = false;
            // A second mark ends the number, so there are no thousands separators: "1,234.5" reads
            // as 1.234 with ".5" as the rest.
            bool mark = false;
            while (! text.empty())
            {
                const auto c = text.front();
                if (c >= '0' && c <= '9')
                    digits = true;
                else if ((c == '.' || c == ',') && ! mark)
                    mark = true;
                else
                    break;
                plain.push_back (c == ',' ? '.' : c);
                text.remove_prefix (1);
            }
            // One digit on either side of the mark is enough: ".5" and "5." pass, a lone sign or
            // mark does not.
            if (! digits)
                return std::nullopt;

            double value = 0.0;
            const auto [end, error] = std::from_chars (plain.data(), plain.data() + plain.size(), value);
            // A run of digits too large for a double ends here as an error instead of becoming
            // infinity.
            if (error != std::errc() || end != plain.data() + plain.size() || ! std::isfinite (value))
                return std::nullopt;
            return Number { value, text };
        }

        // The step of a knob nearest to a physical value; a tie keeps the lower step.
        int nearestStep (int controlId, double wanted)
        {
            // A number beyond the markings is not refused but lands on the closest one, and a
            // control without step values gives step 0.
            const auto values = PanelMarkings::stepValues (controlId);
            int nearest = 0;
            double distance = std::numeric_limits<double>::infinity();
            for (size_t step = 0; step < values.size(); ++step)
            {
                // The strict comparison below is what keeps the lower step on a tie: with markings
                // 10 and 20, a typed 15 is 5 away from both, and the second does not replace the
                // first.
                const auto d = std::abs ((double) values[step] - wanted);
                if (d < distance)
                {
                    distance = d;
                    nearest = (int) step;
                }
            }
            return nearest;
        }

        // A number read as a step: a whole number inside the control's range.
        std::optional<int> stepNumber (double value, int maximum)
        {
            // The range is checked before the cast, because converting a double that does not fit
            // an int is undefined. 2.0 passes as 2, while 2.5 is refused rather than rounded.
            if (value != std::floor (value) || value < 0.0 || value > (double) maximum)
                return std::nullopt;
            return (int) value;
        }

        // The factor a unit written after a knob's number gives its value in the panel's unit;
        // nothing for a unit of another control.
        std::optional<double> unitFactor (const PanelMarkings::KnobScale& scale, std::string_view written)
        {
            const auto unit = folded (scale.unit);
            const auto typed = folded (written);
            if (typed == unit)
                return 1.0;
            if (unit == "hz" && typed == "khz")
            {
                // Kilohertz counts only for a control in hertz whose last step lies above 1000:
                // there "2.5 kHz" is looked up as 2500. The test looks at the last value alone, so
                // it relies on the highest marking being last.
                const auto values = PanelMarkings::stepValues (scale.controlId);
                if (! values.empty() && values.back() > 1000.0f)
                    return 1000.0;
            }
            return std::nullopt;
        }

        std::optional<int> readKnob (int controlId, const GrovikParameters::Definition& definition, std::string_view text, BareNumber bareNumber)
        {
            const auto number = leadingNumber (text);
            if (! number)
                return std::nullopt;

            const auto rest = trimmed (number->rest);
            // Without a unit the caller's setting decides: as a step, "30" must be within the
            // range or is refused; as a marking, it goes to the nearest step.
            if (rest.empty())
                return bareNumber == BareNumber::Step ? stepNumber (number->value, definition.maximum)
                                                      : std::optional<int> (nearestStep (controlId, number->value));

            // With a unit the number is a marking whatever bareNumber says. A control without a
            // knob scale has no unit to compare with, so the text is refused.
            const auto* scale = PanelMarkings::knobScale (controlId);
            const auto factor = scale != nullptr ? unitFactor (*scale, rest) : std::nullopt;
            if (! factor)
                return std::nullopt;
            return nearestStep (controlId, number->value * *factor);
        }

        // A switch's or the selector's word, in any case; else its step as a whole number.
        std::optional<int> readWordOrStep (int controlId, const GrovikParameters::Definition& definition, std::string_view text)
        {
            const auto typed = folded (text);
            // Words are tried before numbers, so a marking that itself consists of digits wins
            // over the step of that number. If two steps share a marking, the lower one is
            // returned.
            for (int step = 0; step <= definition.maximum; ++step)
                if (typed == folded (PanelMarkings::marking (controlId, step)))
                    return step;

            const auto number = leadingNumber (text);
            if (! number || ! trimmed (number->rest).empty())
                return std::nullopt;
            return stepNumber (number->value, definition.maximum);
        }
    } // namespace

    std::optional<int> read (int controlId, std::string_view text, BareNumber bareNumber)
    {
        // Must come before the table lookup, which has no bounds check of its own.
        if (controlId < 0 || controlId >= GrovikParameters::Count)
            return std::nullopt;

        const auto& definition = GrovikParameters::Table[(size_t) controlId];
        text = trimmed (text);
        // The meaning of a bare number matters to stepped controls only; for the other kinds it is
        // a step in either mode.
        if (definition.kind == GrovikParameters::Kind::Stepped)
            return readKnob (controlId, definition, text, bareNumber);
        return readWordOrStep (controlId, definition, text);
    }
} // namespace TypedValue
