#pragma once

#include <string>

// The text a host shows for a knob when "Values in the host" is set to the panel's markings: the
// marking itself ("30 ms"). Typed texts are read back by `TypedValue`. No JUCE.
namespace HostValueText
{
    std::string textForStep (int controlId, int step);
} // namespace HostValueText
