/*
 * Gives the recall tests temporary folders, awkward file system entries, ways to compare what is
 * on disk before and after, and jobs in a second process. Loading it also fixes the random seed in
 * the environment, before main runs. A test makes an entry, takes its fingerprint or a listing of
 * the folder, runs the code under test and compares again. On Windows a second process is this
 * program started anew, so OtherProcess and runJobIfAsked must agree on the command line;
 * elsewhere a fork is enough.
 */
#include "tests/recall/RecallTestSupport.h"

#include "settings/Utf8Path.h"
#include "tests/support/WindowsArguments.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace RecallTestSupport
{
    namespace
    {
        // The same random sequences on every run, so a property never flakes; a run that sets
        // RC_PARAMS itself (to explore, or to replay a failure) keeps its own.
        const bool paramsGiven = std::getenv ("RC_PARAMS") != nullptr;
#if defined(_WIN32)
        // _putenv_s replaces a value that is there, so the variable is looked up first. This must
        // stay below paramsGiven: variables of one file are initialised in order, and the other
        // way round the fixed seed would pass for a given one.
        [[maybe_unused]] const bool fixedSeed = std::getenv ("RC_PARAMS") != nullptr || ::_putenv_s ("RC_PARAMS", "seed=1216") == 0;
#else
        // The last argument, 0, keeps a value that is already set. It has to run after paramsGiven
        // has looked.
        [[maybe_unused]] const bool fixedSeed = ::setenv ("RC_PARAMS", "seed=1216", 0) == 0;
#endif

#if defined(_WIN32)
        constexpr auto OtherProcessFlag = L"--grovik-other-process";
#endif
    } // namespace

    bool propertyParamsGiven()
    {
        // The answer saved at start-up; asking the environment now would find the seed set above.
        return paramsGiven;
    }

    TempFolder::TempFolder()
    {
#if defined(_WIN32)
        // No mkdtemp: a random name, taken only if it is new.
        std::mt19937_64 random (std::random_device {}() ^ ::GetCurrentProcessId());
        // create_directory returns true only when it made the folder, so a name that exists
        // already leads to another try, up to 100.
        for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt)
        {
            char name[40];
            std::snprintf (name, sizeof (name), "grovik-recall-%016llx", static_cast<unsigned long long> (random()));
            std::error_code error;
            if (const auto candidate = std::filesystem::temp_directory_path() / name; std::filesystem::create_directory (candidate, error))
                folder = candidate;
        }
        // Without a folder of its own a test would work on paths relative to the current one, so
        // the run ends here.
        if (folder.empty())
            std::abort();
#else
        auto pattern = (std::filesystem::temp_directory_path() / "grovik-recall-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's, so pattern must be writable and holds the
        // real path afterwards.
        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
#endif
    }

    TempFolder::~TempFolder()
    {
        // The error code overloads keep a failed clean-up from throwing out of the destructor.
        // Modes are opened before the iterator moves on, since moving on is what enters a folder.
        // Links are passed over because chmod would change their target.
        std::error_code ignored;
#if ! defined(_WIN32)
        // An unreadable file or folder inside must not stop the clean-up.
        for (std::filesystem::recursive_directory_iterator it (folder, ignored), end; ! ignored && it != end; it.increment (ignored))
            if (it->symlink_status (ignored).type() != std::filesystem::file_type::symlink)
                ::chmod (it->path().c_str(), 0700);
#endif
        std::filesystem::remove_all (folder, ignored);
    }

    const char* describe (Hostile kind)
    {
        switch (kind)
        {
            case Hostile::Fifo: return "named pipe";
            case Hostile::HugeSparseFile: return "4 GB file";
            case Hostile::JustOverTheBound: return "one byte over the bound";
            case Hostile::LinkToDevice: return "link to a device";
            case Hostile::LinkToItself: return "link to itself";
            case Hostile::LinkToGoodFile: return "link to a good file";
            case Hostile::Folder: return "folder";
            case Hostile::Garbled: return "garbled";
            case Hostile::Unreadable: return "unreadable";
        }
        return "?";
    }

    bool makeLink (const std::filesystem::path& target, const std::filesystem::path& path)
    {
#if defined(_WIN32)
        // Needs the right to make links (or developer mode); some emulations report success and
        // make nothing, so the link is looked for.
        const auto targetAttributes = ::GetFileAttributesW ((path.parent_path() / target).c_str());
        // Windows has separate links for files and folders, so the target is looked up first, from
        // the link's own folder unless it is absolute. A target that does not exist gets a file
        // link.
        const bool toFolder = targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        ::CreateSymbolicLinkW (path.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (toFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0));
        const auto attributes = ::GetFileAttributesW (path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
        return ::symlink (target.c_str(), path.c_str()) == 0;
#endif
    }

    bool make (Hostile kind, const std::filesystem::path& path, size_t bound, const std::string& validText)
    {
        std::error_code ignored;
        std::filesystem::create_directories (path.parent_path(), ignored);
        switch (kind)
        {
            case Hostile::Fifo:
#if defined(_WIN32)
                return false; // no named pipe lives in a folder
#else
                return ::mkfifo (path.c_str(), 0600) == 0;
#endif
            case Hostile::HugeSparseFile:
            {
                writeFile (path, validText);
                std::error_code error;
                // Growing the file by its size alone lets a file system with sparse files store
                // almost nothing. The valid text stays at the front, so only the size gives it
                // away. The 4 is widened first, as 4 << 30 does not fit an int.
                std::filesystem::resize_file (path, std::uintmax_t { 4 } << 30, error);
                return ! error;
            }
            case Hostile::JustOverTheBound:
                // Pads to bound + 1 bytes: with a bound of 64 and 10 bytes of text, 65 - 10 = 55
                // newlines make 65. Text that already reaches the bound gets one newline, so the
                // result is over it either way.
                writeFile (path, validText + std::string (bound + 1 - std::min (bound, validText.size()), '\n'));
                return true;
            case Hostile::LinkToDevice:
#if defined(_WIN32)
                return makeLink (L"\\\\.\\NUL", path);
#else
                return makeLink ("/dev/zero", path);
#endif
            case Hostile::LinkToItself:
                // Pass an absolute path: a link's relative target counts from the folder of the
                // link, so a relative path with folders in it would point elsewhere.
                return makeLink (path, path);
            case Hostile::LinkToGoodFile:
            {
                // The target goes one folder higher, so the folder under test holds the link and
                // not the file it leads to.
                const auto target = path.parent_path().parent_path() / (path.filename().string() + ".target");
                writeFile (target, validText);
                return makeLink (target, path);
            }
            case Hostile::Folder:
                return std::filesystem::create_directory (path, ignored);
            case Hostile::Garbled:
                writeFile (path, validText.substr (0, validText.size() / 2));
                return true;
            case Hostile::Unreadable:
                writeFile (path, validText);
#if defined(_WIN32)
                return false; // no mode takes reading away from the owner
#else
                // Root reads files whatever their mode, so the kind cannot be made there. The file
                // has been written by then and stays, readable, although the result is false.
                return ::geteuid() != 0 && ::chmod (path.c_str(), 0) == 0;
#endif
        }
        return false;
    }

    std::string fingerprint (const std::filesystem::path& path)
    {
        std::ostringstream print;
#if defined(_WIN32)
        // Access 0 asks for attributes only. Backup semantics are needed to open a folder, and the
        // reparse point flag opens a link itself instead of its target.
        const HANDLE entry = ::CreateFileW (path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (entry == INVALID_HANDLE_VALUE)
            return "gone";
        BY_HANDLE_FILE_INFORMATION info {};
        const bool known = ::GetFileInformationByHandle (entry, &info) != 0;
        ::CloseHandle (entry);
        if (! known)
            return "unknown";
        const auto size = (static_cast<unsigned long long> (info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        print << info.dwFileAttributes << "/" << size << "/" << info.nFileIndexHigh << ":" << info.nFileIndexLow;
        // Contents are read only from plain files under 100000 bytes, which keeps the 4 GB file
        // from being loaded.
        if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 && size < 100000)
            print << "/" << readFile (path);
#else
        struct stat info;
        if (::lstat (path.c_str(), &info) != 0)
            return "gone";
        // Only the type bits of the mode count, so a change of permissions alone does not show.
        // The inode number tells a file replaced by a move from one left alone, even with equal
        // contents.
        print << (info.st_mode & S_IFMT) << "/" << info.st_size << "/" << info.st_ino;
        if (S_ISREG (info.st_mode) && info.st_size < 100000 && (info.st_mode & 0400) != 0)
            print << "/" << readFile (path);
#endif
        return print.str();
    }

    std::string listTree (const std::filesystem::path& folder)
    {
        // The set sorts the names, as directory iteration has no fixed order; equal trees then
        // give equal texts.
        std::set<std::string> names;
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it (folder, error), end; ! error && it != end; it.increment (error))
        {
            const auto name = std::filesystem::relative (it->path(), folder).generic_u8string();
            names.insert (std::string (name.begin(), name.end()));
        }
        std::string text;
        for (const auto& name : names)
            text += name + "\n";
        return text;
    }

    std::string readFile (const std::filesystem::path& path)
    {
        // A file that cannot be opened reads as empty text, so a test that must tell the two apart
        // has to check that it exists.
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

    //==========================================================================
    OtherProcess::OtherProcess (const ProcessJob& job, const std::filesystem::path& folder)
    {
#if defined(_WIN32)
        wchar_t program[MAX_PATH * 4];
        const auto length = ::GetModuleFileNameW (nullptr, program, static_cast<DWORD> (std::size (program)));
        // A length equal to the buffer's means the path was cut. Returning leaves process at -1,
        // and wait then reports -1.
        if (length == 0 || length >= std::size (program))
            return;
        // Widens byte by byte, so job names must be ASCII; runJobIfAsked widens them the same way
        // to compare.
        std::wstring name (job.name, job.name + std::strlen (job.name));
        auto commandLine = WindowsArguments::quoted (program) + L" " + OtherProcessFlag + L" " + WindowsArguments::quoted (name) + L" " + WindowsArguments::quoted (folder.wstring());

        STARTUPINFOW startup {};
        startup.cb = sizeof (startup);
        PROCESS_INFORMATION started {};
        if (::CreateProcessW (program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        {
            ::CloseHandle (started.hThread);
            // The process handle stays open for wait, which closes it; the thread handle is not
            // needed.
            process = reinterpret_cast<std::intptr_t> (started.hProcess);
        }
#else
        const pid_t child = ::fork();
        // _exit skips exit handlers and the flushing of stdio buffers copied from the parent, so
        // pending test output is not printed twice. A failed fork gives -1, which already means no
        // process.
        if (child == 0)
            ::_exit (job.run (folder));
        process = child;
#endif
    }

    OtherProcess::~OtherProcess() { wait(); }

    int OtherProcess::wait()
    {
        // Covers a process that never started and one already waited for, so the destructor may
        // call this again after a test did.
        if (process < 0)
            return exitCode;
#if defined(_WIN32)
        const auto handle = reinterpret_cast<HANDLE> (process);
        DWORD code = 0;
        // After 60 seconds the process is ended by force, and exitCode stays -1 rather than
        // becoming 255.
        if (::WaitForSingleObject (handle, 60'000) != WAIT_OBJECT_0)
            ::TerminateProcess (handle, 255);
        else if (::GetExitCodeProcess (handle, &code))
            exitCode = static_cast<int> (code);
        ::CloseHandle (handle);
#else
        int status = 0;
        // A child ended by a signal leaves -1. Only the low 8 bits of a job's result arrive, so a
        // job returning 256 would look like 0.
        if (::waitpid (static_cast<pid_t> (process), &status, 0) == process && WIFEXITED (status))
            exitCode = WEXITSTATUS (status);
#endif
        process = -1;
        return exitCode;
    }

    bool runJobIfAsked ([[maybe_unused]] std::initializer_list<ProcessJob> jobs)
    {
#if defined(_WIN32)
        int count = 0;
        auto** arguments = ::CommandLineToArgvW (::GetCommandLineW(), &count);
        if (arguments == nullptr)
            return false;
        // Program, flag, job name and folder make four, as OtherProcess writes them. This has to
        // run before the tests, or the second process would start the whole suite.
        if (count == 4 && std::wstring (arguments[1]) == OtherProcessFlag)
        {
            for (const auto& job : jobs)
            {
                if (std::wstring (job.name, job.name + std::strlen (job.name)) == arguments[2])
                {
                    const auto code = job.run (std::filesystem::path (arguments[3]));
                    // _Exit need not flush open streams, so the job's output is written out first.
                    std::fflush (nullptr);
                    std::_Exit (code);
                }
            }
            std::_Exit (127); // a job this program does not have
        }
        ::LocalFree (arguments);
#endif
        return false;
    }
} // namespace RecallTestSupport
