#include "plugin/HostValueText.h"

#include "plugin/PanelMarkings.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace HostValueText
{
    std::string textForStep (int controlId, int step)
    {
        return PanelMarkings::marking (controlId, step);
    }

    namespace
    {
        // The first number in the text, whatever unit or spaces surround it.
        double leadingNumber (std::string_view text)
        {
            size_t start = 0;
            while (start < text.size() && text[start] == ' ')
                ++start;
            double value = 0.0;
            const auto* first = text.data() + start;
            const auto* last = text.data() + text.size();
            if (first != last && *first == '+')
                ++first;
            const auto [end, error] = std::from_chars (first, last, value);
            return error == std::errc() && std::isfinite (value) ? value : 0.0;
        }
    } // namespace

    int stepForText (int controlId, std::string_view text)
    {
        const auto values = PanelMarkings::stepValues (controlId);
        const auto wanted = leadingNumber (text);
        if (values.empty())
            return (int) std::lround (wanted);

        int nearest = 0;
        double distance = std::numeric_limits<double>::infinity();
        for (size_t step = 0; step < values.size(); ++step)
        {
            const auto d = std::abs ((double) values[step] - wanted);
            if (d < distance) // a tie keeps the lower step
            {
                distance = d;
                nearest = (int) step;
            }
        }
        return nearest;
    }
} // namespace HostValueText
