/*
 * Orders and labels the preset menu's earlier settings purely from their names: parsePresetName
 * yields a unit folder and file name, then parseName reads the moment, cause and number from that
 * file name. A name that fails either step keeps its place and gets an empty label.
 */
#include "ui/EarlierSettingsMenu.h"

#include "recall/EarlierSettingsFolder.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace
{
    struct Entry
    {
        int index;
        EarlierSettingsFolder::ParsedName name;
    };

    std::optional<EarlierSettingsFolder::ParsedName> parsed (const juce::String& presetName)
    {
        if (const auto earlier = EarlierSettingsFolder::parsePresetName (presetName.toStdString()))
            return EarlierSettingsFolder::parseName (earlier->fileName);
        return std::nullopt;
    }
} // namespace

juce::StringArray EarlierSettingsMenu::newestFirst (const juce::StringArray& presetNames)
{
    // Grouped by unit folder as preset lookups match it, without regard to case.
    std::map<juce::String, std::vector<Entry>> byUnit;
    for (int i = 0; i < presetNames.size(); ++i)
        if (const auto earlier = EarlierSettingsFolder::parsePresetName (presetNames[i].toStdString()))
            if (const auto name = EarlierSettingsFolder::parseName (earlier->fileName))
                byUnit[juce::String (earlier->unitFolder).toLowerCase()].push_back ({ i, *name });

    auto ordered = presetNames;
    for (auto& [unit, entries] : byUnit)
    {
        // The slots this unit occupies, saved before the sort reorders the entries; they ascend
        // because the scan above ran in index order.
        std::vector<int> places;
        for (const auto& entry : entries)
            places.push_back (entry.index);
        std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) {
            if (a.name.utcSeconds != b.name.utcSeconds)
                return a.name.utcSeconds > b.name.utcSeconds;
            // Within the same second the higher number comes first; full ties keep their given
            // order.
            return a.name.number > b.name.number;
        });
        // Reads from the untouched presetNames, since ordered is being overwritten. With slots 0,
        // 2, 5 and the newest at 5, slot 0 receives name 5.
        for (size_t i = 0; i < places.size(); ++i)
            ordered.set (places[i], presetNames[entries[i].index]);
    }
    return ordered;
}

juce::String EarlierSettingsMenu::localTime (std::int64_t utcSeconds)
{
    // juce::Time counts milliseconds and formats in the local time zone.
    return juce::Time ((juce::int64) utcSeconds * 1000).formatted ("%Y-%m-%d %H:%M:%S");
}

juce::String EarlierSettingsMenu::label (const juce::String& presetName)
{
    const auto name = parsed (presetName);
    if (! name)
        return {};
    auto text = localTime (name->utcSeconds) + " before " + juce::String::fromUTF8 (name->cause.c_str());
    // Number 1 goes unmentioned, so a suffix first appears as "(2)".
    if (name->number > 1)
        text << " (" << name->number << ")";
    return text;
}
