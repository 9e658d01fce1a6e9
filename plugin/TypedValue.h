#pragma once

#include <optional>
#include <string_view>

// Reads a value a person typed for one control, in the host's text field or on the client's
// command line: a number with or without the control's unit ("30 ms", "30ms", "-8,5 dB", with a
// point or a comma as decimal mark and "-" or the typographic minus), units in any case, "On"
// and "Off" for a switch, the selector's words. A marking goes to the nearest step, a tie to
// the lower step. No JUCE, so that the client reads exactly as the host does.
namespace TypedValue
{
    // What a number without a unit names: a panel marking (the host showing markings) or a step
    // (the host showing steps, and the client).
    enum class BareNumber
    {
        Marking,
        Step
    };

    // The step the text names, or nothing when the text is no value of that control (no number,
    // a unit of another control, words after the number, a step that is not a whole number within
    // the control's range).
    std::optional<int> read (int controlId, std::string_view text, BareNumber bareNumber);
} // namespace TypedValue
