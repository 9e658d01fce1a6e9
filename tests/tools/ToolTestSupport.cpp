/*
 * Gives tests of a command line tool what they need around it: a loopback address of their own, a
 * temporary folder, small file helpers and a child process whose output is captured. On Windows
 * two threads read the child's pipes and share the result with the caller under a lock. Elsewhere
 * there are no threads, and output arrives only while waitForOutput() or finish() calls pump().
 * finish() is called once, as it gives up the process; a Process destroyed without it kills the
 * child.
 */
#include "tests/tools/ToolTestSupport.h"

#include "settings/Utf8Path.h"
#include "tests/support/WindowsArguments.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#if defined(_WIN32)
#include <random>
#endif
#include <stdexcept>
#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;
#endif

namespace ToolTest
{
    namespace
    {
        // Keeps the last byte of the address in range: the highest index, 119, gives 129 + 119 =
        // 248.
        constexpr int MaxTests = 120;

        // Position of the running test among all registered ones, counted across suites. Tests
        // left out by a filter count too, so a test run alone gets the same number as in a full
        // run. Must be called while a test is running, as current is null otherwise.
        int currentTestIndex()
        {
            const auto* unitTest = ::testing::UnitTest::GetInstance();
            const auto* current = unitTest->current_test_info();
            int index = 0;

            for (int s = 0; s < unitTest->total_test_suite_count(); ++s)
            {
                const auto* suite = unitTest->GetTestSuite (s);

                for (int t = 0; t < suite->total_test_count(); ++t, ++index)
                {
                    const auto* info = suite->GetTestInfo (t);

                    if (std::string (info->test_suite_name()) == current->test_suite_name() && std::string (info->name()) == current->name())
                        return index;
                }
            }

            return -1;
        }

#if defined(_WIN32)
        std::wstring wide (const std::string& text)
        {
            return Utf8Path::fromUtf8 (text).wstring();
        }

        // This process's environment, with the home and language of the tool's own, as a block
        // for CreateProcessW.
        std::wstring environmentFor (const std::string& home)
        {
            // The block is a row of "NAME=value" entries, each closed by a null, with one more
            // null after the last.
            std::wstring block;
            const auto isReplaced = [] (const std::wstring& entry) {
                // The equals sign belongs to the match: without it "HOME" would also remove
                // HOMEPATH and HOMEDRIVE. Case is ignored, as Windows does for variable names.
                for (const auto* name : { L"USERPROFILE=", L"HOME=", L"LANG=" })
                    if (::CompareStringOrdinal (entry.c_str(), static_cast<int> (std::wcslen (name)), name, -1, TRUE) == CSTR_EQUAL)
                        return true;
                return false;
            };

            if (auto* const strings = ::GetEnvironmentStringsW())
            {
                // An empty entry marks the end of the block.
                for (const wchar_t* entry = strings; *entry != 0; entry += std::wcslen (entry) + 1)
                    if (! isReplaced (entry))
                        block.append (entry).push_back (0);

                ::FreeEnvironmentStringsW (strings);
            }

            // HOME is removed above and not set again, so the child sees only USERPROFILE.
            block.append (L"USERPROFILE=" + wide (home)).push_back (0);
            block.append (L"LANG=C").push_back (0);
            block.push_back (0);
            return block;
        }
#endif
    } // namespace

    std::string testAddress()
    {
        const auto index = currentTestIndex();

        if (index < 0 || index >= MaxTests)
            throw std::logic_error ("no loopback address left for this test");

        return "127.0.0." + std::to_string (129 + index);
    }

    TemporaryFolder::TemporaryFolder (const std::string& nameHint)
    {
#if defined(_WIN32)
        // No mkdtemp: a random name, taken only if it is new.
        std::mt19937_64 random (std::random_device {}() ^ ::GetCurrentProcessId());
        const auto temporary = std::filesystem::temp_directory_path();

        for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt)
        {
            // A hyphen, 16 hex digits and the closing null take 18 of the 24 characters.
            char suffix[24];
            std::snprintf (suffix, sizeof (suffix), "-%016llx", static_cast<unsigned long long> (random()));
            const auto candidate = temporary / Utf8Path::fromUtf8 (nameHint + suffix);
            std::error_code error;

            // False for a folder that already exists, so one made by somebody else is never taken
            // over and later deleted; the loop then tries another name.
            if (std::filesystem::create_directory (candidate, error))
                folder = Utf8Path::toUtf8 (candidate);
        }

        if (folder.empty())
            throw std::runtime_error ("cannot make a temporary folder");
#else
        // mkdtemp() overwrites the six X in place, so the string must be writable and holds the
        // real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / (nameHint + "-XXXXXX")).string();

        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot make a temporary folder");

        folder = pattern;
#endif
    }

    TemporaryFolder::~TemporaryFolder()
    {
        // Errors are dropped because a destructor must not throw, and a failed clean-up should not
        // fail the test.
        std::error_code ignored;
        const auto path = Utf8Path::fromUtf8 (folder);
        // A test may have taken rights away from the folder; without them its contents could not
        // be listed or removed.
        std::filesystem::permissions (path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all (path, ignored);
    }

    void writeFile (const std::string& path, const std::string& text)
    {
        const auto file = Utf8Path::fromUtf8 (path);
        std::filesystem::create_directories (file.parent_path());
        // Binary mode writes line ends as given, so the bytes are the same on every platform. An
        // existing file is replaced.
        std::ofstream (file, std::ios::binary) << text;
    }

    // A file that cannot be opened gives an empty text, just like an empty file; entryKind() tells
    // the two apart.
    std::string readFile (const std::string& path)
    {
        std::ifstream file (Utf8Path::fromUtf8 (path), std::ios::binary);
        return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
    }

    // The link is made at path and points to target; CreateSymbolicLinkW takes the two the other
    // way round. False means that no link could be made.
    bool makeLink (const std::string& target, const std::string& path)
    {
#if defined(_WIN32)
        // Some emulations report success and make nothing: the link is looked for.
        ::CreateSymbolicLinkW (wide (path).c_str(), wide (target).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
        return entryKind (path) == "link";
#else
        return ::symlink (target.c_str(), path.c_str()) == 0;
#endif
    }

    // Describes the entry itself and not what it points to, so a link whose target is gone is
    // still a "link".
    std::string entryKind (const std::string& path)
    {
#if defined(_WIN32)
        // std::filesystem::symlink_status follows links with this runtime.
        const auto attributes = ::GetFileAttributesW (wide (path).c_str());

        if (attributes == INVALID_FILE_ATTRIBUTES)
            return "none";
        // Tested before the folder attribute, because a link to a folder carries both.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return "link";
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "folder" : "file";
#else
        std::error_code error;

        switch (std::filesystem::symlink_status (path, error).type())
        {
            case std::filesystem::file_type::not_found: return "none";
            case std::filesystem::file_type::symlink: return "link";
            case std::filesystem::file_type::directory: return "folder";
            case std::filesystem::file_type::regular: return "file";
            // Sockets, devices and the like are "other"; an entry that cannot be examined counts
            // as "none".
            default: return error ? "none" : "other";
        }
#endif
    }

    //==========================================================================
#if defined(_WIN32)
    Process::Process (const std::vector<std::string>& arguments, const std::string& home)
    {
        // TRUE makes the handles created with this inheritable, which the child needs for its
        // standard streams.
        SECURITY_ATTRIBUTES inherited { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
        HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;

        if (! ::CreatePipe (&outRead, &outWrite, &inherited, 0) || ! ::CreatePipe (&errRead, &errWrite, &inherited, 0))
            throw std::runtime_error ("pipe");

        // Only the child's ends are handed down.
        ::SetHandleInformation (outRead, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation (errRead, HANDLE_FLAG_INHERIT, 0);
        // Standard input is empty, so a tool that reads it gets the end at once instead of waiting
        // for a keyboard.
        const HANDLE nothing = ::CreateFileW (L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);

        STARTUPINFOW startup {};
        startup.cb = sizeof (startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nothing;
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;

        // The tool sits beside this program.
        wchar_t self[MAX_PATH * 4];
        const auto length = ::GetModuleFileNameW (nullptr, self, static_cast<DWORD> (std::size (self)));
        const auto program = (std::filesystem::path (std::wstring (self, length)).parent_path() / GROVIK_HUB_TOOL).wstring();
        // The first word is the program itself, as the child expects in argv[0]. CreateProcessW
        // may write into this string, so it cannot be const.
        auto commandLine = WindowsArguments::quoted (program);
        for (const auto& argument : arguments)
            commandLine += L" " + WindowsArguments::quoted (wide (argument));
        auto environment = environmentFor (home);

        PROCESS_INFORMATION started {};
        const bool ok = ::CreateProcessW (program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                                          environment.data(), nullptr, &startup, &started);
        // These copies must go whether or not the start worked: while this process holds a write
        // end, the readers would never see the end of the pipe.
        for (const auto handle : { outWrite, errWrite, nothing })
            if (handle != INVALID_HANDLE_VALUE)
                ::CloseHandle (handle);

        if (! ok)
        {
            ::CloseHandle (outRead);
            ::CloseHandle (errRead);
            throw std::runtime_error ("cannot start " GROVIK_HUB_TOOL);
        }

        ::CloseHandle (started.hThread);
        process = started.hProcess;
        // The threads start last, when nothing more can fail in between, and each one owns its
        // read handle and closes it. They keep this pointer, so the object must stay where it is.
        outReader = std::thread ([this, outRead] { readAll (outRead, result.out); });
        errReader = std::thread ([this, errRead] { readAll (errRead, result.err); });
    }

    Process::~Process()
    {
        // Null after finish(), which has already waited for the process and closed the handle.
        if (process != nullptr)
        {
            ::TerminateProcess (process, 255);
            ::WaitForSingleObject (process, INFINITE);
            ::CloseHandle (process);
        }

        // The pipes end with the process.
        for (auto* reader : { &outReader, &errReader })
            if (reader->joinable())
                reader->join();
    }

    void Process::readAll (void* pipe, std::string& into)
    {
        char buffer[4096];
        DWORD got = 0;

        // The tool writes text, whose lines end in CR LF here: read as text, they end in LF.
        bool carriageReturnHeld = false;

        while (::ReadFile (pipe, buffer, sizeof (buffer), &got, nullptr) && got > 0)
        {
            {
                std::lock_guard guard (lock);

                for (DWORD i = 0; i < got; ++i)
                {
                    // A carriage return is held until the next character is known, even across two
                    // reads. "a\r\nb" becomes "a\nb", while "a\rb" stays as it is.
                    if (std::exchange (carriageReturnHeld, false) && buffer[i] != '\n')
                        into += '\r';
                    if (buffer[i] == '\r')
                        carriageReturnHeld = true;
                    else
                        into += buffer[i];
                }
            }
            changed.notify_all();
        }

        ::CloseHandle (pipe);
        {
            std::lock_guard guard (lock);
            // No character followed the last one, so it was not part of a line end.
            if (carriageReturnHeld)
                into += '\r';
            // Changed under the lock and after the last text, so a waiter that sees 0 also sees
            // the whole output.
            --openPipes;
        }
        changed.notify_all();
    }

    std::string Process::output() const
    {
        // The reader thread may be appending right now; the copy is made before the lock is
        // released.
        std::lock_guard guard (lock);
        return result.out;
    }

    bool Process::waitForOutput (const std::string& text, std::chrono::milliseconds timeout)
    {
        std::unique_lock guard (lock);
        // The wait also ends when both pipes have closed, as no more text can come. The second
        // search tells that case from success.
        return changed.wait_for (guard, timeout, [&] { return result.out.find (text) != std::string::npos || openPipes == 0; }) && result.out.find (text) != std::string::npos;
    }

    Result Process::finish (std::chrono::milliseconds timeout)
    {
        DWORD code = 0;

        // No reading is needed while waiting: the threads keep the pipes empty, so the child
        // cannot block on a full one.
        if (::WaitForSingleObject (process, static_cast<DWORD> (timeout.count())) != WAIT_OBJECT_0 || ! ::GetExitCodeProcess (process, &code))
        {
            ::TerminateProcess (process, 255); // it hangs: that is the failure
            ::WaitForSingleObject (process, INFINITE);
            code = static_cast<DWORD> (-1);
        }

        ::CloseHandle (process);
        process = nullptr;
        // Once both threads have ended, all output is in and result can be read without the lock.
        outReader.join();
        errReader.join();
        result.exitCode = static_cast<int> (code);
        return result;
    }
#else
    Process::Process (const std::vector<std::string>& arguments, const std::string& home)
    {
        int out[2], err[2];

        // Close-on-exec keeps the original pipe ends out of the child. The copies that dup2 makes
        // below lack the flag and survive as its standard output and error.
        if (::pipe2 (out, O_CLOEXEC) != 0 || ::pipe2 (err, O_CLOEXEC) != 0)
            throw std::runtime_error ("pipe");

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        std::vector<std::string> environment { "HOME=" + home, "LANG=C" };

        // rfind() from position 0 only matches at the start. The inherited HOME and LANG are
        // skipped so that each name occurs once.
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string (*e).rfind ("HOME=", 0) != 0 && std::string (*e).rfind ("LANG=", 0) != 0)
                environment.emplace_back (*e);

        std::vector<std::string> all { GROVIK_HUB_TOOL };
        all.insert (all.end(), arguments.begin(), arguments.end());

        // These point into the strings of all and environment, which must not change until the
        // spawn is done.
        std::vector<char*> argv, envp;
        for (auto& a : all)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        // Returns the error number instead of setting errno. The path is used as it is, without a
        // search through PATH.
        const auto failed = ::posix_spawn (&pid, GROVIK_HUB_TOOL, &actions, nullptr, argv.data(), envp.data());
        // The write ends are closed here next, since read() reports the end only when no process
        // holds one any more.
        posix_spawn_file_actions_destroy (&actions);
        ::close (out[1]);
        ::close (err[1]);
        outPipe = out[0];
        errPipe = err[0];

        if (failed != 0)
        {
            pid = -1;
            throw std::runtime_error ("cannot start " GROVIK_HUB_TOOL);
        }
    }

    Process::~Process()
    {
        // The test matters: kill() with -1 would signal every process this user may reach. After
        // the kill, waitpid() removes the zombie.
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        for (auto fd : { outPipe, errPipe })
            if (fd >= 0)
                ::close (fd);
    }

    // Waits up to the given time for output and takes at most one buffer from each pipe; the rest
    // stays for the next call. False means that both pipes have ended.
    bool Process::pump (std::chrono::milliseconds wait)
    {
        // poll() skips negative descriptors, so a pipe already closed needs no special case.
        pollfd fds[2] = { { outPipe, POLLIN, 0 }, { errPipe, POLLIN, 0 } };

        // A timeout or an interrupted call is not the end of the output.
        if (::poll (fds, 2, static_cast<int> (wait.count())) <= 0)
            return outPipe >= 0 || errPipe >= 0;

        for (int i = 0; i < 2; ++i)
        {
            // A reference, so that setting -1 below marks the member itself as closed.
            auto& fd = i == 0 ? outPipe : errPipe;

            if (fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;

            char buffer[4096];
            // A read of 0 is the end of the pipe. An interrupted read leaves it open for the next
            // round, and other errors close it.
            const auto got = ::read (fd, buffer, sizeof (buffer));

            if (got > 0)
                (i == 0 ? result.out : result.err).append (buffer, static_cast<size_t> (got));
            else if (got == 0 || errno != EINTR)
            {
                ::close (fd);
                fd = -1;
            }
        }

        return outPipe >= 0 || errPipe >= 0;
    }

    // Holds what pump() has collected so far; calling this alone does not fetch more.
    std::string Process::output() const { return result.out; }

    bool Process::waitForOutput (const std::string& text, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (result.out.find (text) == std::string::npos)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());

            // With 250 ms left this waits at most 100 ms per round. The text is searched once
            // more, as the last pump() may have brought it.
            if (left.count() <= 0 || ! pump (std::min (left, std::chrono::milliseconds (100))))
                return result.out.find (text) != std::string::npos;
        }

        return true;
    }

    // Asks the tool to stop but keeps pid, so finish() can still collect the rest of the output
    // and the exit code.
    void Process::interrupt()
    {
        if (pid > 0)
            ::kill (pid, SIGINT);
    }

    Result Process::finish (std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        // Reading has to go on while waiting, or a child with much output would block on a full
        // pipe and never exit.
        while ((outPipe >= 0 || errPipe >= 0) && std::chrono::steady_clock::now() < deadline)
            pump (100ms);

        int status = 0;

        // A pipe still open here means that the time ran out.
        if (outPipe >= 0 || errPipe >= 0)
            ::kill (pid, SIGKILL); // it hangs: that is the failure

        ::waitpid (pid, &status, 0);
        pid = -1;
        // An exit code lies between 0 and 255, so -1 clearly stands for an end by a signal,
        // including the kill above.
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        return result;
    }
#endif

    Result run (const std::vector<std::string>& arguments, const std::string& home, std::chrono::milliseconds timeout)
    {
        // The temporary Process is destroyed after the result has been returned by value, and
        // finds no child left to kill.
        return Process (arguments, home).finish (timeout);
    }
} // namespace ToolTest
