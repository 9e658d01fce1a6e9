#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <string_view>

// Hardware IDs, instance IDs and preset names cross the hub link and the saved state as UTF-8
// std::string; the UI and the preset handler use juce::String.

// The bytes as well-formed UTF-8: each byte that does not begin a well-formed character (a
// stray continuation byte, a cut sequence, an overlong form, a surrogate, a value past U+10FFFF)
// becomes U+FFFD. The framework's text iterators trust their text: a malformed character makes
// them step past its end, and past the end of the string.
std::string validUtf8 (std::string_view bytes);

inline juce::String toJuceString (std::string_view text)
{
    const auto valid = validUtf8 (text);
    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}
