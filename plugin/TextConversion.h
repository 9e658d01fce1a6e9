#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Hardware IDs, instance IDs and preset names cross the hub link and the saved state as UTF-8
// std::string; the UI and the preset handler use juce::String.
inline juce::String toJuceString (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
