#pragma once

#include "recall/UnitSnapshot.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Keeps a unit's earlier settings as preset files in "Earlier settings/<encoded unit ID>/" inside
// the preset folder, named "<YYYY-MM-DD HH-MM-SS> before <cause>.vpf" (local time), so that they
// list, load, copy and delete like any preset. At most MaxKept per unit; never two identical in a
// row. Only files named this way are ever pruned: anything else in the folder is left alone, and
// an entry that is not a regular file is neither read nor deleted.
//
// The preset text itself is the caller's (the plug-in renders it exactly as it writes presets);
// this class decides the name, compares values, writes and prunes.
//
// Threading: no state besides the folder; keep() touches the disk and belongs on RecallWriter's
// thread (post it as a job). The static helpers are pure and run on any non-audio thread.
// Two processes keeping the same unit at once both succeed under distinct names.
class EarlierSettingsFolder
{
public:
    static constexpr int MaxKept = 10;
    static constexpr size_t MaxPresetBytes = 64 * 1024;
    static constexpr std::string_view FolderName = "Earlier settings";
    static constexpr std::string_view FileExtension = ".vpf";

    // The causes.
    static constexpr std::string_view CauseProjectRestore = "project restore";
    static constexpr std::string_view CauseUnitPicked = "unit picked";
    static std::string presetCause (std::string_view presetName); // "preset <name>"

    enum class Outcome
    {
        Written,
        SameAsNewest, // the newest earlier setting holds these values already: nothing written
        Failed        // the disk said no, or the unit's folder is not a real folder
    };

    struct KeepResult
    {
        Outcome outcome = Outcome::Failed;
        std::filesystem::path file; // the file written (Written only)
        int pruned = 0;             // earlier settings deleted to stay within MaxKept
    };

    // earlierSettingsFolder: "<preset folder>/Earlier settings".
    explicit EarlierSettingsFolder (std::filesystem::path earlierSettingsFolder, bool syncToDisk = false);

    // Keeps values, whose preset file text is presetText, as the newest earlier setting of unitId,
    // taken at timeMs (ms since the Unix epoch) before cause. Then prunes to MaxKept.
    KeepResult keep (std::string_view unitId, std::string_view cause, std::int64_t timeMs, const UnitSnapshot::Values& values,
                     std::string_view presetText) const;

    // Always directly inside the earlier settings folder, whatever the ID.
    std::filesystem::path unitFolder (std::string_view unitId) const;

    // The unit's earlier settings (regular files named as above), oldest first.
    std::vector<std::filesystem::path> list (std::string_view unitId) const;

    // "<YYYY-MM-DD HH-MM-SS> before <safe cause>" followed by " (<number>)" from 2 on, and ".vpf".
    static std::string fileName (std::int64_t timeMs, std::string_view cause, int number = 1);

    // The order of earlier settings by name: the time, then the number; none for other names.
    struct NameKey
    {
        std::string stamp;
        int number = 1;
        auto operator<=> (const NameKey&) const = default;
    };
    static std::optional<NameKey> parseName (std::string_view fileName);

    // The 22 values of a preset text, as the preset handler reads them (the integer part of each
    // "value" of an element whose "id" is 0 to 21); none unless all 22 are there.
    static std::optional<UnitSnapshot::Values> presetValues (std::string_view presetText);

private:
    struct Entry
    {
        NameKey key;
        std::filesystem::path path;
    };
    std::vector<Entry> entries (const std::filesystem::path& folder) const;

    std::filesystem::path root;
    bool syncToDisk;
};
