#pragma once

#include <string>
#include <string_view>

// The texts a host shows and reads back for a knob when "Values in the host" is set to the
// panel's markings: the marking itself ("30 ms"), and a typed text read as a physical value in
// the knob's unit ("30" is 30 ms, not step 30; "30 ms" and "30ms" too), taken to the nearest
// step, a tie to the lower step. No JUCE: plain text in, a step out.
namespace HostValueText
{
    std::string textForStep (int controlId, int step);

    // The step a typed text names; a text without a number gives the step nearest to zero.
    int stepForText (int controlId, std::string_view text);
} // namespace HostValueText
