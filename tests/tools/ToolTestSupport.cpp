#include "tests/tools/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ToolTest
{
    namespace
    {
        constexpr int MaxTests = 120;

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
    } // namespace

    std::string testAddress()
    {
        const auto index = currentTestIndex();

        if (index < 0 || index >= MaxTests)
            throw std::logic_error ("no loopback address left for this test");

        return "127.0.0." + std::to_string (129 + index);
    }

    TemporaryFolder::TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "grovik-hub-test-XXXXXX").string();

        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot make a temporary folder");

        folder = pattern;
    }

    TemporaryFolder::~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions (folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all (folder, ignored);
    }

    void writeFile (const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories (std::filesystem::path (path).parent_path());
        std::ofstream (path, std::ios::binary) << text;
    }

    std::string readFile (const std::string& path)
    {
        std::ifstream file (path, std::ios::binary);
        return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
    }

    //==========================================================================
    Process::Process (const std::vector<std::string>& arguments, const std::string& home)
    {
        int out[2], err[2];

        if (::pipe2 (out, O_CLOEXEC) != 0 || ::pipe2 (err, O_CLOEXEC) != 0)
            throw std::runtime_error ("pipe");

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        std::vector<std::string> environment { "HOME=" + home, "LANG=C" };

        for (char** e = environ; *e != nullptr; ++e)
            if (std::string (*e).rfind ("HOME=", 0) != 0 && std::string (*e).rfind ("LANG=", 0) != 0)
                environment.emplace_back (*e);

        std::vector<std::string> all { GROVIK_HUB_TOOL };
        all.insert (all.end(), arguments.begin(), arguments.end());

        std::vector<char*> argv, envp;
        for (auto& a : all)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        const auto failed = ::posix_spawn (&pid, GROVIK_HUB_TOOL, &actions, nullptr, argv.data(), envp.data());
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
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        for (auto fd : { outPipe, errPipe })
            if (fd >= 0)
                ::close (fd);
    }

    bool Process::pump (std::chrono::milliseconds wait)
    {
        pollfd fds[2] = { { outPipe, POLLIN, 0 }, { errPipe, POLLIN, 0 } };

        if (::poll (fds, 2, static_cast<int> (wait.count())) <= 0)
            return outPipe >= 0 || errPipe >= 0;

        for (int i = 0; i < 2; ++i)
        {
            auto& fd = i == 0 ? outPipe : errPipe;

            if (fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;

            char buffer[4096];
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

    bool Process::waitForOutput (const std::string& text, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (result.out.find (text) == std::string::npos)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());

            if (left.count() <= 0 || ! pump (std::min (left, std::chrono::milliseconds (100))))
                return result.out.find (text) != std::string::npos;
        }

        return true;
    }

    void Process::interrupt()
    {
        if (pid > 0)
            ::kill (pid, SIGINT);
    }

    Result Process::finish (std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while ((outPipe >= 0 || errPipe >= 0) && std::chrono::steady_clock::now() < deadline)
            pump (100ms);

        int status = 0;

        if (outPipe >= 0 || errPipe >= 0)
            ::kill (pid, SIGKILL); // it hangs: that is the failure

        ::waitpid (pid, &status, 0);
        pid = -1;
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        return result;
    }

    Result run (const std::vector<std::string>& arguments, const std::string& home, std::chrono::milliseconds timeout)
    {
        return Process (arguments, home).finish (timeout);
    }
} // namespace ToolTest
