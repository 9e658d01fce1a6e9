#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

// Writes the recall files so that no reader, in this process or another, ever sees half a file:
// the bytes go to a temporary file in the same folder, named uniquely per process, thread and
// call (so two writers never share one), created exclusively and without following a link, and
// are then moved into place in one step. Temporary files of this pattern older than a minute,
// left by a writer that was killed, are removed at the next write in their folder.
//
// Any thread except the audio thread (it touches the disk). Both calls are safe to run at the
// same time from many threads and processes on the same folder and name: the last rename wins.
namespace AtomicFileWriter
{
    enum class Outcome
    {
        Written,
        Refused, // something that is not ours sits at the name: left alone, nothing written
        Exists,  // createNew only: the name is taken
        Failed   // the disk said no (no folder, no space, no permission)
    };

    // Puts content at folder/name, replacing what is there only if it is a regular file (not a
    // link) of at most maxReplacedBytes: anything else there is left alone and Refused.
    Outcome replace (const std::filesystem::path& folder, std::string_view name, std::string_view content,
                     size_t maxReplacedBytes, bool syncToDisk);

    // Puts content at folder/name only if nothing is there yet (whole or not at all); Exists if
    // the name is taken, by a file or by anything else.
    Outcome createNew (const std::filesystem::path& folder, std::string_view name, std::string_view content, bool syncToDisk);

    // Whether name is one of the temporary names this writer uses (a crashed writer may leave one).
    bool isTemporaryName (std::string_view name);

    // An exclusive lock on a folder (on POSIX systems flock on its own descriptor, so no lock
    // file is ever left behind; on Windows a hidden lock file deleted when closed), held while the object lives, for a look at the files followed by a write that
    // must be one step for every process. Waits at most waitMs: a holder stopped in a debugger
    // must not stall every other process for good. Without the lock (the time ran out, the file
    // system has no locks, no folder) isHeld() is false and the caller goes on without it.
    class FolderLock
    {
    public:
        FolderLock (const std::filesystem::path& folder, int waitMs);
        ~FolderLock();

        FolderLock (const FolderLock&) = delete;
        FolderLock& operator= (const FolderLock&) = delete;

        bool isHeld() const { return handle >= 0; }

    private:
        std::intptr_t handle = -1; // a descriptor, or a Windows handle; -1 while not held
    };
} // namespace AtomicFileWriter
