#pragma once

#include <string>
#include <string_view>

// How a preset is named to the user everywhere: the preset bar, the session view, the copied
// text and both sheets. No JUCE.
namespace PresetDisplayName
{
    inline constexpr std::string_view InitName = "-Init-"; // before any preset was loaded
    inline constexpr std::string_view ModifiedMark = "*";

    // The preset's name ("-Init-" for none), followed by "*" once a control was changed after it
    // was loaded.
    inline std::string text (std::string_view presetName, bool modified)
    {
        std::string shown (presetName.empty() ? InitName : presetName);
        if (modified)
            shown += ModifiedMark;
        return shown;
    }
} // namespace PresetDisplayName
