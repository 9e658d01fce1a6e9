#pragma once

#include "recall/UnitSnapshot.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The last known settings of every unit on this computer: one small file per unit in one folder
// ("Grovik Control Units" beside the settings file), shared by every instance in every host
// process.
//
// Promises, whatever the order of the writes and however many processes make them:
// - the file holds the snapshot with the latest time (UnitSnapshot::timeMs, when the values were
//   sent or reported) of every write made to it; of equal times, the last written. A write older
//   than the file is refused (Older) and changes nothing. Writers hold back their writes (see
//   RecallWriter), so the order in which writes land says nothing about which values are newer;
// - a file is replaced in one step, so a reader sees the old or the new one, never a mix.
// Each write compares and replaces under an exclusive lock on the folder (AtomicFileWriter::
// FolderLock). A lock that cannot be had within LockWaitMs (a process stopped in a debugger while
// holding it) or at all (a file system without locks) leaves the write to compare and replace
// without it, rather than hang or lose the values.
//
// A missing, damaged or refused file (a link, a pipe, a folder, something huge, a file of
// another format or another unit) reads as "not known". Something that is not a memory file at a
// unit's name is left alone: writing that unit is refused until it is gone.
//
// Threading: no state of its own besides the folder; read and write may run on any thread
// except the audio thread, at the same time, in any number of processes. They touch the disk, so
// the processor calls write through RecallWriter's thread, never on the link's threads or under
// editorLock.
class UnitMemoryStore
{
public:
    enum class WriteResult
    {
        Written,
        Refused, // something that is not a memory file sits at the unit's name; left alone
        Failed,  // the disk said no
        Older    // the file holds values sent or reported later than these; left as it is
    };

    static constexpr int LockWaitMs = 2000;

    // Larger than any memory file this class writes; anything larger is not one.
    static constexpr size_t MaxFileBytes = 4096;
    static constexpr std::string_view FileExtension = ".unit";

    // The folder's name; it lies beside the plug-in's settings file.
    static constexpr std::string_view FolderName = "Grovik Control Units";

    explicit UnitMemoryStore (std::filesystem::path folder, bool syncToDisk = false);

    std::optional<UnitSnapshot> read (std::string_view unitId) const;

    // Puts snapshot in the unit's file unless the file holds a later time.
    WriteResult write (std::string_view unitId, const UnitSnapshot& snapshot) const;

    // Where the unit's memory lives: always directly inside the folder.
    std::filesystem::path fileFor (std::string_view unitId) const;
    const std::filesystem::path& getFolder() const { return folder; }

    // The file format, exposed for tests and tools.
    static std::string format (std::string_view unitId, const UnitSnapshot& snapshot);
    static std::optional<UnitSnapshot> parse (std::string_view text, std::string_view unitId);

private:
    std::filesystem::path folder;
    bool syncToDisk;
};
