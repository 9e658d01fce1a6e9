#include "tests/recall/RecallTestSupport.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace RecallTestSupport
{
    namespace
    {
        // The same random sequences on every run, so a property never flakes; a run that sets
        // RC_PARAMS itself (to explore, or to replay a failure) keeps its own.
        [[maybe_unused]] const bool fixedSeed = ::setenv ("RC_PARAMS", "seed=1216", 0) == 0;
    } // namespace

    TempFolder::TempFolder()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "grovik-recall-XXXXXX").string();
        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
    }

    TempFolder::~TempFolder()
    {
        // An unreadable file or folder inside must not stop the clean-up.
        std::error_code ignored;
        for (std::filesystem::recursive_directory_iterator it (folder, ignored), end; ! ignored && it != end; it.increment (ignored))
            if (it->symlink_status (ignored).type() != std::filesystem::file_type::symlink)
                ::chmod (it->path().c_str(), 0700);
        std::filesystem::remove_all (folder, ignored);
    }

    const char* describe (Hostile kind)
    {
        switch (kind)
        {
            case Hostile::Fifo: return "named pipe";
            case Hostile::HugeSparseFile: return "4 GB file";
            case Hostile::JustOverTheBound: return "one byte over the bound";
            case Hostile::LinkToDevZero: return "link to /dev/zero";
            case Hostile::LinkToItself: return "link to itself";
            case Hostile::LinkToGoodFile: return "link to a good file";
            case Hostile::Folder: return "folder";
            case Hostile::Garbled: return "garbled";
            case Hostile::Unreadable: return "unreadable";
        }
        return "?";
    }

    bool make (Hostile kind, const std::filesystem::path& path, size_t bound, const std::string& validText)
    {
        std::error_code ignored;
        std::filesystem::create_directories (path.parent_path(), ignored);
        const auto* name = path.c_str();
        switch (kind)
        {
            case Hostile::Fifo:
                return ::mkfifo (name, 0600) == 0;
            case Hostile::HugeSparseFile:
                writeFile (path, validText);
                return ::truncate (name, (off_t) 4 << 30) == 0;
            case Hostile::JustOverTheBound:
                writeFile (path, validText + std::string (bound + 1 - std::min (bound, validText.size()), '\n'));
                return true;
            case Hostile::LinkToDevZero:
                return ::symlink ("/dev/zero", name) == 0;
            case Hostile::LinkToItself:
                return ::symlink (name, name) == 0;
            case Hostile::LinkToGoodFile:
            {
                const auto target = path.parent_path().parent_path() / (path.filename().string() + ".target");
                writeFile (target, validText);
                return ::symlink (target.c_str(), name) == 0;
            }
            case Hostile::Folder:
                return std::filesystem::create_directory (path, ignored);
            case Hostile::Garbled:
                writeFile (path, validText.substr (0, validText.size() / 2));
                return true;
            case Hostile::Unreadable:
                writeFile (path, validText);
                return ::geteuid() != 0 && ::chmod (name, 0) == 0;
        }
        return false;
    }

    std::string fingerprint (const std::filesystem::path& path)
    {
        struct stat info;
        if (::lstat (path.c_str(), &info) != 0)
            return "gone";
        std::ostringstream print;
        print << (info.st_mode & S_IFMT) << "/" << info.st_size << "/" << info.st_ino;
        if (S_ISREG (info.st_mode) && info.st_size < 100000 && (info.st_mode & 0400) != 0)
            print << "/" << readFile (path);
        return print.str();
    }

    std::string listTree (const std::filesystem::path& folder)
    {
        std::set<std::string> names;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it (folder, error), end; ! error && it != end; it.increment (error))
            names.insert (std::filesystem::relative (it->path(), folder).string());
        std::string text;
        for (const auto& name : names)
            text += name + "\n";
        return text;
    }

    std::string readFile (const std::filesystem::path& path)
    {
        std::ifstream in (path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void writeFile (const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out << text;
    }
} // namespace RecallTestSupport
