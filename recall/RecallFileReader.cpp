#include "recall/RecallFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RecallFileReader
{
    namespace
    {
        bool isRegularWithin (const struct stat& info, size_t maxBytes)
        {
            return S_ISREG (info.st_mode) && info.st_size >= 0 && static_cast<size_t> (info.st_size) <= maxBytes;
        }
    } // namespace

    Outcome look (const std::filesystem::path& file, size_t maxBytes)
    {
        struct stat info;
        if (::lstat (file.c_str(), &info) != 0)
            return (errno == ENOENT || errno == ENOTDIR) ? Outcome::Missing : Outcome::Refused;
        return isRegularWithin (info, maxBytes) ? Outcome::Read : Outcome::Refused;
    }

    Result read (const std::filesystem::path& file, size_t maxBytes)
    {
        // Looked at before opening: opening a device or a pipe can have effects of its own.
        const auto before = look (file, maxBytes);
        if (before != Outcome::Read)
            return { before, {} };

        // No link followed and no blocking, in case the entry was swapped since: an open pipe
        // then reads nothing, and a link fails to open.
        const int fd = ::open (file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return { (errno == ENOENT) ? Outcome::Missing : Outcome::Refused, {} };

        Result result { Outcome::Read, {} };
        struct stat info;
        if (::fstat (fd, &info) != 0 || ! isRegularWithin (info, maxBytes))
            result.outcome = Outcome::Refused;

        // One byte more than allowed tells a file that grew past the bound since.
        if (result.outcome == Outcome::Read)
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
            total += static_cast<size_t> (got);
        }
        ::close (fd);

        if (total > maxBytes)
            result.outcome = Outcome::Refused;
        if (result.outcome != Outcome::Read)
            return { result.outcome, {} };

        result.data.resize (total);
        return result;
    }
} // namespace RecallFileReader
