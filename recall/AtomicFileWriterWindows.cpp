#include "recall/AtomicFileSystem.h"

#include "settings/LongPath.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include <windows.h>

namespace AtomicFileSystem
{
    namespace
    {
        // Every path handed to Windows here: a long one in the form that passes MAX_PATH, which
        // a preset's long name in a deep Documents folder reaches.
        std::wstring wide (const std::filesystem::path& path) { return LongPath::windowsForm (path.native()); }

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

        // Windows 10's rename with POSIX semantics replaces a file that readers have open (they
        // keep reading the old one); false where the file system or the system has none.
        bool renameReplacingOpenFile (const std::filesystem::path& from, const std::filesystem::path& to)
        {
            const HANDLE file = ::CreateFileW (wide (from).c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return false;
            const std::wstring target = wide (to);
            std::vector<std::byte> buffer (sizeof (FILE_RENAME_INFO) + target.size() * sizeof (wchar_t));
            auto* info = reinterpret_cast<FILE_RENAME_INFO*> (buffer.data());
            // Flags, over the first member's union; the headers name it for newer targets only.
            const DWORD flags = 0x1 /* replace if exists */ | 0x2 /* POSIX semantics */;
            std::memcpy (buffer.data(), &flags, sizeof (flags));
            info->RootDirectory = nullptr;
            info->FileNameLength = static_cast<DWORD> (target.size() * sizeof (wchar_t));
            std::memcpy (info->FileName, target.data(), info->FileNameLength);
            const bool renamed = ::SetFileInformationByHandle (file, static_cast<FILE_INFO_BY_HANDLE_CLASS> (22) /* FileRenameInfoEx */, info, static_cast<DWORD> (buffer.size())) != 0;
            ::CloseHandle (file);
            return renamed;
        }
    } // namespace

    std::string writerNumbers()
    {
        return std::to_string (::GetCurrentProcessId()) + "-" + std::to_string (::GetCurrentThreadId());
    }

    bool writeNewFile (const std::filesystem::path& path, std::string_view content, bool syncToDisk)
    {
        // CREATE_NEW fails on any existing entry, a link included, so nothing is ever followed.
        const HANDLE file = ::CreateFileW (wide (path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        bool ok = writeAll (file, content);
        if (ok && syncToDisk)
            ok = ::FlushFileBuffers (file) != 0;
        ok = ::CloseHandle (file) != 0 && ok;
        if (! ok)
            ::DeleteFileW (wide (path).c_str());
        return ok;
    }

    void removeFile (const std::filesystem::path& path)
    {
        ::DeleteFileW (wide (path).c_str());
    }

    bool moveReplacing (const std::filesystem::path& from, const std::filesystem::path& to)
    {
        // Replaces a link at to as an entry of its own, never what it points to.
        if (renameReplacingOpenFile (from, to))
            return true;

        // Older systems and file systems: a plain replacing move, which fails while a reader
        // has the file open; readers hold one for a single small read, so a short, growing
        // pause is enough.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        auto pause = std::chrono::microseconds (100);
        for (;;)
        {
            if (::MoveFileExW (wide (from).c_str(), wide (to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return true;
            const auto error = ::GetLastError();
            if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for (pause);
            pause = std::min (pause * 2, std::chrono::microseconds (20000));
        }
    }

    AtomicFileWriter::Outcome moveIfAbsent (const std::filesystem::path& from, const std::filesystem::path& to)
    {
        // Without MOVEFILE_REPLACE_EXISTING the move fails if the name is taken, by anything.
        const bool moved = ::MoveFileExW (wide (from).c_str(), wide (to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
        const auto error = ::GetLastError();
        if (moved)
            return AtomicFileWriter::Outcome::Written;
        ::DeleteFileW (wide (from).c_str());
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
            const HANDLE file = ::CreateFileW (LongPath::windowsForm (lockFile.native()).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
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
