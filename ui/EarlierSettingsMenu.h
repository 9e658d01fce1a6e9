#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// How the preset menu shows earlier settings: each unit's newest first, each named by its moment
// in the local time of the computer showing it, without the UTC offset that the file name keeps
// ("2026-02-14 14:02:11 before preset Bass-Deep"). Other presets are left as they are.
//
// Pure functions; any thread but the audio thread.
namespace EarlierSettingsMenu
{
    // The preset names in the order given, except that the earlier settings of each unit change
    // places among themselves to stand newest first (by the moment in the name, then the number).
    juce::StringArray newestFirst (const juce::StringArray& presetNames);

    // The menu's label for an earlier setting's preset name; empty for any other name.
    juce::String label (const juce::String& presetName);

    // The local time shown for a moment (seconds since the Unix epoch).
    juce::String localTime (std::int64_t utcSeconds);
} // namespace EarlierSettingsMenu
