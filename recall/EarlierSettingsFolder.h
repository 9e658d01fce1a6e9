#pragma once

#include "recall/UnitSnapshot.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Keeps a unit's earlier settings as preset files in "Earlier settings/<encoded unit ID>/" inside
// the preset folder, so that they list, load, copy and delete like any preset. They are named
// "<YYYY-MM-DD HH-MM-SS> <+HHMM> before <cause>.vpf": the local time as the user reads it and
// its offset from UTC, which together give the moment whatever daylight saving did. Names
// without the offset (written before it was added) are read as local time at that date.
//
// Promises, whatever the order of keeps, processes and clock changes:
// - two pools, each of at most MaxKept files: restores ("before project restore") and every other
//   cause; a keep prunes only its own pool, so switching presets never pushes a restore out;
// - pruning takes a pool's oldest first, by the moment in the name (within one second, by the
//   file's change time, then the number), never by the local time alone;
// - never deleted: the file a keep has just written, the files named by the preset names the
//   caller spares (those shown or just loaded), anything not named as an earlier setting and
//   anything that is not a regular file (a link, a folder, a pipe is neither read nor deleted);
// - never two identical in a row: values equal to the newest earlier setting are not kept again.
// A pool holds more than MaxKept only while more than that are spared.
//
// The preset text itself is the caller's (the plug-in renders it exactly as it writes presets);
// this class decides the name, compares values, writes and prunes.
//
// Threading: no state besides the folder; keep() touches the disk and belongs on RecallWriter's
// thread (post it as a job). The static helpers are pure and run on any non-audio thread. Keeps
// of one unit from several processes take turns under a lock on the unit's folder; each
// succeeds under a name of its own.
class EarlierSettingsFolder
{
public:
    static constexpr int MaxKept = 10;
    static constexpr size_t MaxPresetBytes = 64 * 1024;
    static constexpr std::string_view FolderName = "Earlier settings";
    static constexpr std::string_view FileExtension = ".vpf";
    static constexpr int LockWaitMs = 2000;

    // The causes.
    static constexpr std::string_view CauseProjectRestore = "project restore";
    static constexpr std::string_view CauseUnitPicked = "unit picked";

    // The cause for loading a preset: "preset <name>", or "earlier setting <HH-MM-SS>" when the
    // preset is an earlier setting, so that causes never nest whole names.
    static std::string presetCause (std::string_view presetName);

    // Restores have a pool of their own.
    static bool isRestoreCause (std::string_view cause) { return cause == CauseProjectRestore; }

    enum class Outcome
    {
        Written,
        SameAsNewest, // the newest earlier setting holds these values already: nothing written
        Failed        // the disk said no, or the unit's folder is not a real folder
    };

    struct KeepResult
    {
        Outcome outcome = Outcome::Failed;
        std::filesystem::path file;                     // the file written (Written only)
        int pruned = 0;                                 // earlier settings deleted to stay within MaxKept
        std::vector<std::filesystem::path> prunedFiles; // which ones
    };

    // earlierSettingsFolder: "<preset folder>/Earlier settings".
    explicit EarlierSettingsFolder (std::filesystem::path earlierSettingsFolder, bool syncToDisk = false);

    // Keeps values, whose preset file text is presetText, as the newest earlier setting of unitId,
    // taken at timeMs (ms since the Unix epoch) before cause. Then prunes the cause's pool to
    // MaxKept, sparing the files that sparedPresetNames name (preset names as the preset menu
    // gives them, see presetNameOf).
    KeepResult keep (std::string_view unitId, std::string_view cause, std::int64_t timeMs, const UnitSnapshot::Values& values,
                     std::string_view presetText, const std::vector<std::string>& sparedPresetNames = {}) const;

    // Always directly inside the earlier settings folder, whatever the ID.
    std::filesystem::path unitFolder (std::string_view unitId) const;

    // The unit's earlier settings (regular files named as above), oldest first.
    std::vector<std::filesystem::path> list (std::string_view unitId) const;

    // "<YYYY-MM-DD HH-MM-SS> <+HHMM> before <safe cause>" followed by " (<number>)" from 2 on,
    // and ".vpf"; the time is local.
    static std::string fileName (std::int64_t timeMs, std::string_view cause, int number = 1);

    // What an earlier setting's file name says; none for other names.
    struct ParsedName
    {
        std::int64_t utcSeconds = 0; // the moment, seconds since the Unix epoch
        int number = 1;
        std::string timeOfDay; // "HH-MM-SS", local, as the name shows it
        std::string cause;     // as in the name, without the number
    };
    static std::optional<ParsedName> parseName (std::string_view fileName);

    // The preset name the preset menu gives an earlier setting's file, and back: "Earlier
    // settings/<unit folder>/<file name without .vpf>". Reading back ignores case, as preset
    // lookups do; none for names of other presets.
    struct PresetName
    {
        std::string unitFolder;
        std::string fileName; // with ".vpf"
    };
    static std::string presetNameOf (std::string_view unitFolderName, std::string_view fileName);
    static std::optional<PresetName> parsePresetName (std::string_view presetName);

    // The 22 values of a preset text, as the preset handler reads them (the integer part of each
    // "value" of an element whose "id" is 0 to 21); none unless all 22 are there.
    static std::optional<UnitSnapshot::Values> presetValues (std::string_view presetText);

private:
    struct Entry
    {
        ParsedName name;
        std::int64_t changedNs = 0;
        std::filesystem::path path;
    };
    std::vector<Entry> entries (const std::filesystem::path& folder) const;

    std::filesystem::path root;
    bool syncToDisk;
};
