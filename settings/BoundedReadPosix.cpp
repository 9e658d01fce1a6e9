#include "settings/BoundedRead.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BoundedRead
{
    namespace
    {
        bool isRegularWithin (const struct stat& info, size_t maxBytes)
        {
            return S_ISREG (info.st_mode) && info.st_size >= 0 && (size_t) info.st_size <= maxBytes;
        }

        Refusal refusalOf (const struct stat& info)
        {
            return S_ISREG (info.st_mode) ? Refusal::TooLarge : Refusal::NotRegularFile;
        }
    } // namespace

    namespace
    {
        int lookAt (const std::string& path, struct stat& info, Links links)
        {
            return links == Links::Follow ? ::stat (path.c_str(), &info) : ::lstat (path.c_str(), &info);
        }
    } // namespace

    bool isRegularFileWithin (const std::string& path, size_t maxBytes)
    {
        return look (path, maxBytes, Links::Follow) == Outcome::Read;
    }

    Outcome look (const std::string& path, size_t maxBytes, Links links)
    {
        struct stat info;
        if (lookAt (path, info, links) != 0)
            return (errno == ENOENT || errno == ENOTDIR) ? Outcome::Missing : Outcome::Refused;
        return isRegularWithin (info, maxBytes) ? Outcome::Read : Outcome::Refused;
    }

    Result read (const std::string& path, size_t maxBytes, Links links)
    {
        // Looked at before opening: opening a device can have effects of its own.
        struct stat info;
        if (lookAt (path, info, links) != 0)
        {
            if (errno == ENOENT || errno == ENOTDIR)
                return {};
            // A link to itself (ELOOP) is no regular file; anything else kept us from looking.
            return { Outcome::Refused, {}, errno == ELOOP ? Refusal::NotRegularFile : Refusal::Unreadable };
        }
        if (! isRegularWithin (info, maxBytes))
            return { Outcome::Refused, {}, refusalOf (info) };

        // Non-blocking, in case it was swapped for a pipe since: an open pipe then reads nothing;
        // and, where links are refused, a link swapped in since fails to open.
        const int noFollow = links == Links::Refuse ? O_NOFOLLOW : 0;
        const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | noFollow);
        if (fd < 0)
        {
            if (errno == ENOENT)
                return {};
            return { Outcome::Refused, {}, errno == ELOOP ? Refusal::NotRegularFile : Refusal::Unreadable };
        }

        Result result { Outcome::Read, {}, Refusal::None };
        if (::fstat (fd, &info) != 0)
            result = { Outcome::Refused, {}, Refusal::Unreadable };
        else if (! isRegularWithin (info, maxBytes))
            result = { Outcome::Refused, {}, refusalOf (info) };

        // One byte more than allowed tells a file that grew past the bound since.
        result.data.resize (maxBytes + 1);
        size_t total = 0;
        while (result.outcome == Outcome::Read && total <= maxBytes)
        {
            const auto got = ::read (fd, result.data.data() + total, maxBytes + 1 - total);
            if (got == 0)
                break;
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                result.outcome = Outcome::Refused;
                result.refusal = Refusal::Unreadable;
                break;
            }
            total += (size_t) got;
        }
        ::close (fd);

        if (result.outcome == Outcome::Read && total > maxBytes)
        {
            result.outcome = Outcome::Refused;
            result.refusal = Refusal::TooLarge; // grew since it was looked at
        }
        if (result.outcome != Outcome::Read)
            return { result.outcome, {}, result.refusal };

        result.data.resize (total);
        return result;
    }
} // namespace BoundedRead
