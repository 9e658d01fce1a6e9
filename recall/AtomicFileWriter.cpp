#include "recall/AtomicFileWriter.h"

#include "recall/AtomicFileSystem.h"
#include "settings/BoundedRead.h"
#include "settings/Utf8Path.h"

#include <atomic>
#include <chrono>
#include <string>

namespace AtomicFileWriter
{
    namespace
    {
        constexpr std::string_view TemporaryMark = ".tmp-";

        // "." keeps it out of sight in a file manager; process, thread and a process-wide counter
        // make it unique among every writer on the computer, even a thread that writes twice at once.
        std::filesystem::path temporaryPath (const std::filesystem::path& folder, std::string_view name)
        {
            static std::atomic<unsigned long long> counter { 0 };
            std::string temporary = ".";
            temporary.append (name);
            temporary.append (TemporaryMark);
            temporary += AtomicFileSystem::writerNumbers() + "-" + std::to_string (counter.fetch_add (1, std::memory_order_relaxed));
            return folder / Utf8Path::fromUtf8 (temporary);
        }

        // A writer killed between its temporary file and the move leaves the file behind for
        // good. Ours, older than any write takes, go at the next write in the same folder; links
        // and anything else are left alone.
        void removeStaleTemporaries (const std::filesystem::path& folder)
        {
            constexpr auto StaleAge = std::chrono::minutes (1);
            const auto now = std::filesystem::file_time_type::clock::now();
            std::error_code error;

            for (std::filesystem::directory_iterator entry (folder, error), end; ! error && entry != end; entry.increment (error))
            {
                std::error_code entryError;
                if (! isTemporaryName (Utf8Path::toUtf8 (entry->path().filename())) || ! entry->is_regular_file (entryError) || entry->is_symlink (entryError))
                    continue;

                const auto written = std::filesystem::last_write_time (entry->path(), entryError);
                if (! entryError && now - written > StaleAge)
                    AtomicFileSystem::removeFile (entry->path());
            }
        }
    } // namespace

    Outcome replace (const std::filesystem::path& folder, std::string_view name, std::string_view content,
                     size_t maxReplacedBytes, bool syncToDisk)
    {
        const auto target = folder / Utf8Path::fromUtf8 (name);
        if (BoundedRead::look (Utf8Path::toUtf8 (target), maxReplacedBytes, BoundedRead::Links::Refuse) == BoundedRead::Outcome::Refused)
            return Outcome::Refused;

        removeStaleTemporaries (folder);
        const auto temporary = temporaryPath (folder, name);
        if (! AtomicFileSystem::writeNewFile (temporary, content, syncToDisk))
            return Outcome::Failed;

        if (! AtomicFileSystem::moveReplacing (temporary, target))
        {
            AtomicFileSystem::removeFile (temporary);
            return Outcome::Failed;
        }
        return Outcome::Written;
    }

    Outcome createNew (const std::filesystem::path& folder, std::string_view name, std::string_view content, bool syncToDisk)
    {
        removeStaleTemporaries (folder);
        const auto temporary = temporaryPath (folder, name);
        if (! AtomicFileSystem::writeNewFile (temporary, content, syncToDisk))
            return Outcome::Failed;
        return AtomicFileSystem::moveIfAbsent (temporary, folder / Utf8Path::fromUtf8 (name));
    }

    bool isTemporaryName (std::string_view name)
    {
        return ! name.empty() && name.front() == '.' && name.find (TemporaryMark) != std::string_view::npos;
    }
} // namespace AtomicFileWriter
