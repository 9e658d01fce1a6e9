#include "recall/AtomicFileWriter.h"

#include "settings/BoundedRead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace AtomicFileWriter
{
    namespace
    {
        constexpr std::string_view TemporaryMark = ".tmp-";

        unsigned long long threadNumber()
        {
#if defined(__linux__)
            return static_cast<unsigned long long> (::gettid());
#else
            return static_cast<unsigned long long> (std::hash<std::thread::id> {}(std::this_thread::get_id()));
#endif
        }

        // "." keeps it out of sight in a file manager; pid, thread and a process-wide counter make
        // it unique among every writer on the computer, even a thread that writes twice at once.
        std::filesystem::path temporaryPath (const std::filesystem::path& folder, std::string_view name)
        {
            static std::atomic<unsigned long long> counter { 0 };
            std::string temporary = ".";
            temporary.append (name);
            temporary.append (TemporaryMark);
            temporary += std::to_string (static_cast<long long> (::getpid())) + "-" + std::to_string (threadNumber()) + "-" + std::to_string (counter.fetch_add (1, std::memory_order_relaxed));
            return folder / temporary;
        }

        bool writeAll (int fd, std::string_view content)
        {
            size_t done = 0;
            while (done < content.size())
            {
                const auto wrote = ::write (fd, content.data() + done, content.size() - done);
                if (wrote < 0)
                {
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                done += static_cast<size_t> (wrote);
            }
            return true;
        }

        // The temporary file, written whole and closed; false (and nothing left behind) on failure.
        bool writeTemporary (const std::filesystem::path& path, std::string_view content, bool syncToDisk)
        {
            const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
            if (fd < 0)
                return false;
            bool ok = writeAll (fd, content);
            if (ok && syncToDisk)
                ok = ::fsync (fd) == 0;
            ok = (::close (fd) == 0) && ok;
            if (! ok)
                ::unlink (path.c_str());
            return ok;
        }
    } // namespace

    Outcome replace (const std::filesystem::path& folder, std::string_view name, std::string_view content,
                     size_t maxReplacedBytes, bool syncToDisk)
    {
        const auto target = folder / name;
        if (BoundedRead::look (target.string(), maxReplacedBytes, BoundedRead::Links::Refuse) == BoundedRead::Outcome::Refused)
            return Outcome::Refused;

        const auto temporary = temporaryPath (folder, name);
        if (! writeTemporary (temporary, content, syncToDisk))
            return Outcome::Failed;

        // rename replaces the entry itself, never what a link there points to.
        if (::rename (temporary.c_str(), target.c_str()) != 0)
        {
            ::unlink (temporary.c_str());
            return Outcome::Failed;
        }
        return Outcome::Written;
    }

    Outcome createNew (const std::filesystem::path& folder, std::string_view name, std::string_view content, bool syncToDisk)
    {
        const auto target = folder / name;
        const auto temporary = temporaryPath (folder, name);
        if (! writeTemporary (temporary, content, syncToDisk))
            return Outcome::Failed;

        // link fails if the name is taken, by anything, so nothing is ever replaced here.
        const int linked = ::link (temporary.c_str(), target.c_str());
        const int linkError = errno;
        ::unlink (temporary.c_str());
        if (linked == 0)
            return Outcome::Written;
        return linkError == EEXIST ? Outcome::Exists : Outcome::Failed;
    }

    bool isTemporaryName (std::string_view name)
    {
        return ! name.empty() && name.front() == '.' && name.find (TemporaryMark) != std::string_view::npos;
    }

    FolderLock::FolderLock (const std::filesystem::path& folder, int waitMs)
        : fd (::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd < 0)
            return;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);
        auto pause = std::chrono::microseconds (50);
        for (;;)
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
                return;
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
                break;
            // Holders keep it for one small write: a short, growing pause is enough.
            std::this_thread::sleep_for (pause);
            pause = std::min (pause * 2, std::chrono::microseconds (20000));
        }
        ::close (fd);
        fd = -1;
    }

    FolderLock::~FolderLock()
    {
        if (fd >= 0)
            ::close (fd); // releases the lock
    }
} // namespace AtomicFileWriter
