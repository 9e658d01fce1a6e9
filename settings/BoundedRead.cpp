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
    } // namespace

    bool isRegularFileWithin (const std::string& path, size_t maxBytes)
    {
        struct stat info;
        return ::stat (path.c_str(), &info) == 0 && isRegularWithin (info, maxBytes);
    }

    Result read (const std::string& path, size_t maxBytes)
    {
        // Looked at before opening: opening a device can have effects of its own.
        struct stat info;
        if (::stat (path.c_str(), &info) != 0)
            return { (errno == ENOENT || errno == ENOTDIR) ? Outcome::Missing : Outcome::Refused, {} };
        if (! isRegularWithin (info, maxBytes))
            return { Outcome::Refused, {} };

        // Non-blocking, in case it was swapped for a pipe since: an open pipe then reads nothing.
        const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return { Outcome::Refused, {} };

        Result result { Outcome::Read, {} };
        if (::fstat (fd, &info) != 0 || ! isRegularWithin (info, maxBytes))
            result.outcome = Outcome::Refused;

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
                break;
            }
            total += (size_t) got;
        }
        ::close (fd);

        if (total > maxBytes)
            result.outcome = Outcome::Refused;
        if (result.outcome != Outcome::Read)
            return { result.outcome, {} };

        result.data.resize (total);
        return result;
    }
} // namespace BoundedRead
