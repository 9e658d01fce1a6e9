/*
 * Supplies the POSIX side of the atomic writer: exclusive creation, the two kinds of move into
 * place, and the folder lock. A write goes through writeNewFile under a temporary name, then
 * moveReplacing or moveIfAbsent gives it the final name. Failures come back as return values, and
 * FolderLock reports its own through isHeld().
 */
#include "recall/AtomicFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace AtomicFileSystem
{
    namespace
    {
        unsigned long long threadNumber()
        {
#if defined(__linux__)
            return static_cast<unsigned long long> (::gettid());
#else
            return static_cast<unsigned long long> (std::hash<std::thread::id> {}(std::this_thread::get_id()));
#endif
        }

        // One write may take only part of the bytes, so the loop goes on from what was accepted; a
        // signal that interrupts it before any byte is no failure.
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
    } // namespace

    std::string writerNumbers()
    {
        return std::to_string (static_cast<long long> (::getpid())) + "-" + std::to_string (threadNumber());
    }

    bool writeNewFile (const std::filesystem::path& path, std::string_view content, bool syncToDisk)
    {
        // O_EXCL refuses any existing entry, so the unlink below can only concern a file created
        // here.
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0)
            return false;
        bool ok = writeAll (fd, content);
        if (ok && syncToDisk)
            ok = ::fsync (fd) == 0;
        // close stands first so that the descriptor is released even after a failed write; an
        // error it reports counts as a failed write too.
        ok = (::close (fd) == 0) && ok;
        if (! ok)
            ::unlink (path.c_str());
        return ok;
    }

    void removeFile (const std::filesystem::path& path)
    {
        ::unlink (path.c_str());
    }

    bool moveReplacing (const std::filesystem::path& from, const std::filesystem::path& to)
    {
        // rename replaces the entry itself, never what a link there points to.
        return ::rename (from.c_str(), to.c_str()) == 0;
    }

    AtomicFileWriter::Outcome moveIfAbsent (const std::filesystem::path& from, const std::filesystem::path& to)
    {
        // link fails if the name is taken, by anything, so nothing is ever replaced here.
        const int linked = ::link (from.c_str(), to.c_str());
        // Saved before unlink, which may overwrite errno.
        const int linkError = errno;
        ::unlink (from.c_str());
        if (linked == 0)
            return AtomicFileWriter::Outcome::Written;
        return linkError == EEXIST ? AtomicFileWriter::Outcome::Exists : AtomicFileWriter::Outcome::Failed;
    }
} // namespace AtomicFileSystem

namespace AtomicFileWriter
{
    FolderLock::FolderLock (const std::filesystem::path& folder, int waitMs)
    {
        const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);
        // flock has no time limit of its own, so the lock is polled without blocking. The pause
        // doubles from 50 microseconds up to 20 milliseconds.
        auto pause = std::chrono::microseconds (50);
        for (;;)
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            {
                handle = fd;
                return;
            }
            // The deadline is looked at only after a failed try, so even a waitMs of 0 gets one
            // attempt. Other errors, such as a file system without locks, end the wait at once.
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
                break;
            // Holders keep it for one small write: a short, growing pause is enough.
            std::this_thread::sleep_for (pause);
            pause = std::min (pause * 2, std::chrono::microseconds (20000));
        }
        ::close (fd);
    }

    FolderLock::~FolderLock()
    {
        if (handle >= 0)
            ::close (static_cast<int> (handle)); // releases the lock
    }
} // namespace AtomicFileWriter
