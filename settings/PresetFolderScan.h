#pragma once

#include "settings/FileLimits.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Walking the preset folder without trusting it: links are followed, but each real folder is
// entered once (so links to "." or to a parent cannot loop), the depth and the amount of work
// are bounded, and only regular ".vpf" files within the preset size bound are reported.
namespace PresetFolderScan
{
    constexpr size_t MaxPresetBytes = FileLimits::MaxPresetBytes;

    // Real trees are a few folders deep and hold some thousands of presets; the limits only stop
    // a link to "/" or to the home folder from turning a scan into a walk of the whole disk.
    constexpr int MaxDepth = 16;
    constexpr int MaxFolders = 4096;
    constexpr int MaxEntries = 200000;

    // When a file was last changed and its size: a preset read before is read again only when
    // either differs.
    struct Stamp
    {
        int64_t modifiedNs = 0;
        int64_t size = -1;
        bool operator== (const Stamp&) const = default;
    };

    struct Entry
    {
        juce::String name; // folders from the root, each followed by "/", then the file's name without extension
        juce::File file;
        Stamp stamp;
    };

    // Whether a directory entry's name is that of a preset file ("*.vpf").
    bool isPresetFileName (const juce::String& fileName);

    // Every preset file under root, folders depth first, each folder's entries in byte order of
    // their names. shouldStop is asked between entries; a stopped walk returns what it found.
    std::vector<Entry> walk (const juce::File& root, const std::function<bool()>& shouldStop = {});

    // The names in one folder, in byte order; empty when it cannot be read.
    juce::StringArray listFolder (const juce::File& folder);

    // The stamp of a regular file within the preset bound; nothing when it is anything else.
    std::optional<Stamp> presetFileStamp (const juce::File& file);

    // How many walks, folder listings, file stamps and preset reads (countDiskVisit) the calling
    // thread has done: lets a test tell that a path on the message thread touches no disk.
    int diskVisitsOnThisThread();
    void countDiskVisit();
} // namespace PresetFolderScan
