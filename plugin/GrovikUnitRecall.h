#pragma once

#include "recall/EarlierSettingsFolder.h"
#include "recall/RecallWriter.h"
#include "recall/UnitMemoryStore.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

// The recall files as the plug-in uses them, one set per process and shared by its instances:
// each unit's last known settings ("Grovik Control Units" beside the settings file) and its
// earlier settings (presets under "Earlier settings" in the preset folder). All writing happens
// on the recall writer's own thread; callers only hand values over.
//
// Threads: remember, keepEarlierSetting and latestMemory take a short lock and never touch the
// disk, on any thread but the audio thread. readMemory reads a small file: the message thread
// or another thread that may wait a moment, never the audio thread, the link's threads or with
// the editor lock held.
class GrovikUnitRecall
{
public:
    using Values = UnitSnapshot::Values;

    // The process's instance, made on first use and gone with its last holder.
    static std::shared_ptr<GrovikUnitRecall> acquire();

    GrovikUnitRecall (const std::filesystem::path& unitsFolder, const std::filesystem::path& earlierSettingsFolder);
    ~GrovikUnitRecall();

    GrovikUnitRecall (const GrovikUnitRecall&) = delete;
    GrovikUnitRecall& operator= (const GrovikUnitRecall&) = delete;

    // The unit's newest values handed over in this process, if any.
    std::optional<UnitSnapshot> latestMemory (const std::string& unitId) const;

    // The unit's last known settings on this computer: the newer of this process's and the file.
    std::optional<UnitSnapshot> readMemory (const std::string& unitId) const;

    // Values sent to or received from the unit while holding it.
    void remember (const std::string& unitId, const Values& values);

    // Keeps values as the unit's newest earlier setting (unless the newest holds them already).
    void keepEarlierSetting (const std::string& unitId, const std::string& cause, const Values& values);

    // Writes every waiting memory now (a link stopped).
    void flush();

    // For tests: true once nothing waits to be written.
    bool waitUntilIdle (std::chrono::milliseconds timeout);

    // A preset file's text for these values, as the plug-in writes presets.
    static juce::String presetText (const Values& values);

    static std::int64_t nowMs();

    static inline const juce::String UnitsFolderName { UnitMemoryStore::FolderName.data(), UnitMemoryStore::FolderName.size() };

private:
    UnitMemoryStore store;
    EarlierSettingsFolder earlierSettings;
    RecallWriter writer; // last: its thread uses the members above
};
