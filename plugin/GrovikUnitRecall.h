#pragma once

#include "recall/EarlierSettingsFolder.h"
#include "recall/RecallWriter.h"
#include "recall/UnitMemoryStore.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VnxPresetLibrary;

// The recall files as the plug-in uses them, one set per process and shared by its instances:
// each unit's last known settings ("Grovik Control Units" beside the settings file) and its
// earlier settings (presets under "Earlier settings" in the preset folder). All writing happens
// on the recall writer's own thread; callers only hand values over.
//
// Promises: the unit memory holds the values sent or reported last, by their time (see
// UnitMemoryStore); an earlier setting that a preset bar of this process shows, or that was
// just loaded, is never pruned; what a keep writes or prunes is listed or unlisted in the
// preset library at once, so the next opening of the preset menu shows it.
//
// Threads: remember, keepEarlierSetting, presetShown and latestMemory take a short lock and
// never touch the disk, on any thread but the audio thread. readMemory reads a small file: the
// message thread, or the link's receive thread at a grant (the decision waits for it anyway),
// never the audio thread or with a lock held.
class GrovikUnitRecall
{
public:
    using Values = UnitSnapshot::Values;

    // The process's instance, made on first use and gone with its last holder.
    static std::shared_ptr<GrovikUnitRecall> acquire();

    // library: told about the earlier settings written and pruned; none in tests that need no menu.
    GrovikUnitRecall (const std::filesystem::path& unitsFolder, const std::filesystem::path& earlierSettingsFolder,
                      std::shared_ptr<VnxPresetLibrary> library = nullptr);
    ~GrovikUnitRecall();

    GrovikUnitRecall (const GrovikUnitRecall&) = delete;
    GrovikUnitRecall& operator= (const GrovikUnitRecall&) = delete;

    // The unit's newest values handed over in this process, if any.
    std::optional<UnitSnapshot> latestMemory (const std::string& unitId) const;

    // The unit's last known settings on this computer: the newer of this process's and the file.
    std::optional<UnitSnapshot> readMemory (const std::string& unitId) const;

    // Values sent to or received from the unit while holding it, at timeMs (ms since the Unix
    // epoch, as nowMs) when they were sent or reported. Of the values of all processes, those
    // with the latest time stay in the unit's memory, whenever each is written.
    void remember (const std::string& unitId, const Values& values, std::int64_t timeMs);
    void remember (const std::string& unitId, const Values& values); // sent or reported now

    // Keeps values as the unit's newest earlier setting (unless the newest holds them already).
    void keepEarlierSetting (const std::string& unitId, const std::string& cause, const Values& values);

    // The same, before loading the preset presetName (cause: EarlierSettingsFolder::presetCause);
    // when that preset is one of the unit's earlier settings, this keep never prunes it.
    void keepEarlierSettingBeforePreset (const std::string& unitId, const std::string& presetName, const Values& values);

    // The preset name the preset bar of instance shows now (empty: none, and when the instance
    // goes). Earlier settings shown by any instance of the process are never pruned. Process-wide;
    // call it whenever the shown name changes, before the keep that a preset load makes.
    static void presetShown (const void* instance, const std::string& presetName);

    // The preset names shown by the instances of this process, for pruning.
    static std::vector<std::string> presetsShown();

    // Writes every waiting memory now (a link stopped).
    void flush();

    // For tests: true once nothing waits to be written.
    bool waitUntilIdle (std::chrono::milliseconds timeout);

    // A preset file's text for these values, as the plug-in writes presets.
    static juce::String presetText (const Values& values);

    static std::int64_t nowMs();

    static inline const juce::String UnitsFolderName { UnitMemoryStore::FolderName.data(), UnitMemoryStore::FolderName.size() };

private:
    void postKeep (const std::string& unitId, const std::string& cause, const Values& values, std::vector<std::string> spared);

    UnitMemoryStore store;
    EarlierSettingsFolder earlierSettings;
    std::shared_ptr<VnxPresetLibrary> library;
    RecallWriter writer; // last: its thread uses the members above
};
