#include "recall/AtomicFileSystem.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <windows.h>

namespace AtomicFileSystem
{
    namespace
    {
        bool writeAll (HANDLE file, std::string_view content)
        {
            size_t done = 0;
            while (done < content.size())
            {
                DWORD wrote = 0;
                const auto chunk = static_cast<DWORD> (std::min<size_t> (content.size() - done, 1u << 30));
                if (! ::WriteFile (file, content.data() + done, chunk, &wrote, nullptr) || wrote == 0)
                    return false;
                done += wrote;
            }
            return true;
        }
    } // namespace

    std::string writerNumbers()
    {
        return std::to_string (::GetCurrentProcessId()) + "-" + std::to_string (::GetCurrentThreadId());
    }

    bool writeNewFile (const std::filesystem::path& path, std::string_view content, bool syncToDisk)
    {
        // CREATE_NEW fails on any existing entry, a link included, so nothing is ever followed.
        const HANDLE file = ::CreateFileW (path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        bool ok = writeAll (file, content);
        if (ok && syncToDisk)
            ok = ::FlushFileBuffers (file) != 0;
        ok = ::CloseHandle (file) != 0 && ok;
        if (! ok)
            ::DeleteFileW (path.c_str());
        return ok;
    }

    void removeFile (const std::filesystem::path& path)
    {
        ::DeleteFileW (path.c_str());
    }

    bool moveReplacing (const std::filesystem::path& from, const std::filesystem::path& to)
    {
        // Replaces a link at to as an entry of its own, never what it points to. A reader that
        // has the old file open can make the move fail for a moment: one more try after it.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            if (::MoveFileExW (from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return true;
            if (::GetLastError() != ERROR_ACCESS_DENIED && ::GetLastError() != ERROR_SHARING_VIOLATION)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    }

    AtomicFileWriter::Outcome moveIfAbsent (const std::filesystem::path& from, const std::filesystem::path& to)
    {
        // Without MOVEFILE_REPLACE_EXISTING the move fails if the name is taken, by anything.
        const bool moved = ::MoveFileExW (from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
        const auto error = ::GetLastError();
        if (moved)
            return AtomicFileWriter::Outcome::Written;
        ::DeleteFileW (from.c_str());
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? AtomicFileWriter::Outcome::Exists
                                                                           : AtomicFileWriter::Outcome::Failed;
    }
} // namespace AtomicFileSystem

namespace AtomicFileWriter
{
    // Windows locks no folder: the lock is a hidden file in it, opened with no sharing (so a
    // second opener fails until it is closed) and deleted when closed, so none is left behind
    // even by a crash. Its name is a temporary one, which every listing of the folder skips.
    FolderLock::FolderLock (const std::filesystem::path& folder, int waitMs)
    {
        const auto lockFile = folder / L".folder-lock.tmp-";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (waitMs);
        auto pause = std::chrono::microseconds (50);
        for (;;)
        {
            const HANDLE file = ::CreateFileW (lockFile.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                               FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (file != INVALID_HANDLE_VALUE)
            {
                handle = reinterpret_cast<std::intptr_t> (file);
                return;
            }
            // Held by another (a sharing violation), or being deleted by its last holder.
            const auto error = ::GetLastError();
            if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || std::chrono::steady_clock::now() >= deadline)
                return;
            std::this_thread::sleep_for (pause);
            pause = std::min (pause * 2, std::chrono::microseconds (20000));
        }
    }

    FolderLock::~FolderLock()
    {
        if (handle >= 0)
            ::CloseHandle (reinterpret_cast<HANDLE> (handle)); // releases and deletes the lock file
    }
} // namespace AtomicFileWriter
