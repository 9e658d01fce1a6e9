#include "settings/BoundedRead.h"

#include "settings/LongPath.h"
#include "settings/Utf8Path.h"

#include <algorithm>

#include <windows.h>

// The same rules as on POSIX systems, in Windows' terms: a link is a reparse point (symbolic
// link or junction), and a device ("NUL", "COM1", a pipe) is any handle that is not a disk file.
namespace BoundedRead
{
    namespace
    {
        // Empty for text that is not UTF-8: no file has that name.
        std::wstring widePath (const std::string& path)
        {
            try
            {
                return LongPath::windowsForm (Utf8Path::fromUtf8 (path).wstring());
            }
            catch (const std::exception&)
            {
                return {};
            }
        }

        bool isMissingError (DWORD error)
        {
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
        }

        class Handle
        {
        public:
            explicit Handle (HANDLE h)
                : handle (h)
            {
            }
            ~Handle()
            {
                if (isOpen())
                    ::CloseHandle (handle);
            }
            Handle (const Handle&) = delete;
            Handle& operator= (const Handle&) = delete;

            bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }
            HANDLE get() const { return handle; }

        private:
            HANDLE handle;
        };

        // Opened for reading only its attributes and size, or its bytes too. With links
        // refused, a reparse point is opened as itself, never followed.
        HANDLE openFor (const std::string& path, Links links, DWORD access)
        {
            const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
            return ::CreateFileW (widePath (path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, flags, nullptr);
        }

        struct Verdict
        {
            Outcome outcome = Outcome::Missing;
            Refusal refusal = Refusal::None;
        };

        Verdict judge (HANDLE handle, size_t maxBytes)
        {
            if (::GetFileType (handle) != FILE_TYPE_DISK)
                return { Outcome::Refused, Refusal::NotRegularFile };

            BY_HANDLE_FILE_INFORMATION info {};
            if (! ::GetFileInformationByHandle (handle, &info))
                return { Outcome::Refused, Refusal::Unreadable };
            if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
                return { Outcome::Refused, Refusal::NotRegularFile };

            const auto size = (static_cast<unsigned long long> (info.nFileSizeHigh) << 32) | info.nFileSizeLow;
            if (size > maxBytes)
                return { Outcome::Refused, Refusal::TooLarge };
            return { Outcome::Read, Refusal::None };
        }

        // Looked at before reading: a device is refused by its attributes without opening it
        // for reading, which can have effects of its own.
        Verdict lookAt (const std::string& path, size_t maxBytes, Links links)
        {
            WIN32_FILE_ATTRIBUTE_DATA attributes {};
            if (! ::GetFileAttributesExW (widePath (path).c_str(), GetFileExInfoStandard, &attributes))
            {
                const auto error = ::GetLastError();
                return isMissingError (error) ? Verdict {} : Verdict { Outcome::Refused, Refusal::Unreadable };
            }
            if ((attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (links == Links::Refuse && (attributes.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0))
                return { Outcome::Refused, Refusal::NotRegularFile };

            // The attributes are those of a link itself; its target (or a device) is judged open.
            const Handle handle (openFor (path, links, 0));
            if (! handle.isOpen())
            {
                const auto error = ::GetLastError();
                if (isMissingError (error))
                    return {};
                return { Outcome::Refused, error == ERROR_CANT_RESOLVE_FILENAME ? Refusal::NotRegularFile : Refusal::Unreadable };
            }
            return judge (handle.get(), maxBytes);
        }
    } // namespace

    bool isRegularFileWithin (const std::string& path, size_t maxBytes)
    {
        return look (path, maxBytes, Links::Follow) == Outcome::Read;
    }

    Outcome look (const std::string& path, size_t maxBytes, Links links)
    {
        return lookAt (path, maxBytes, links).outcome;
    }

    Result read (const std::string& path, size_t maxBytes, Links links)
    {
        if (const auto verdict = lookAt (path, maxBytes, links); verdict.outcome != Outcome::Read)
            return { verdict.outcome, {}, verdict.refusal };

        // Judged again on the handle read from: it may have been swapped since the look.
        const Handle handle (openFor (path, links, GENERIC_READ));
        if (! handle.isOpen())
        {
            const auto error = ::GetLastError();
            if (isMissingError (error))
                return {};
            return { Outcome::Refused, {}, Refusal::Unreadable };
        }
        if (const auto verdict = judge (handle.get(), maxBytes); verdict.outcome != Outcome::Read)
            return { verdict.outcome, {}, verdict.refusal };

        // One byte more than allowed tells a file that grew past the bound since.
        Result result { Outcome::Read, {}, Refusal::None };
        result.data.resize (maxBytes + 1);
        size_t total = 0;
        while (total <= maxBytes)
        {
            DWORD got = 0;
            const auto wanted = static_cast<DWORD> (std::min<size_t> (maxBytes + 1 - total, 1u << 30));
            if (! ::ReadFile (handle.get(), result.data.data() + total, wanted, &got, nullptr))
                return { Outcome::Refused, {}, Refusal::Unreadable };
            if (got == 0)
                break;
            total += got;
        }
        if (total > maxBytes)
            return { Outcome::Refused, {}, Refusal::TooLarge }; // grew since it was looked at

        result.data.resize (total);
        return result;
    }
} // namespace BoundedRead
