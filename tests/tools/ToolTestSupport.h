#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace ToolTest
{
    // Each test's own loopback address, 127.0.0.(129 + n) for the n-th test of this binary, so
    // that CTest may run the cases in parallel beside the hub tests (which stay below .129).
    std::string testAddress();

    // A fresh folder for one test, removed with the object: the HOME (on Windows the
    // USERPROFILE) of the tool it runs. Its path is UTF-8; nameHint goes into its name.
    class TemporaryFolder
    {
    public:
        explicit TemporaryFolder (const std::string& nameHint = "grovik-hub-test");
        ~TemporaryFolder();
        const std::string& path() const { return folder; }
        std::string file (const std::string& name) const { return folder + "/" + name; }

    private:
        std::string folder;
    };

    // Paths here are UTF-8 text, as the tool takes them.
    void writeFile (const std::string& path, const std::string& text);
    std::string readFile (const std::string& path);

    // A symbolic link at path to target; false when this system or user cannot make one, which
    // on Windows is common.
    bool makeLink (const std::string& target, const std::string& path);

#if defined(_WIN32)
    inline constexpr bool MayLackLinks = true;
#else
    inline constexpr bool MayLackLinks = false;
#endif

    // "link", "folder", "file", "other" or "none", not following a link.
    std::string entryKind (const std::string& path);

    struct Result
    {
        int exitCode = -1; // -1: it had to be killed
        std::string out;
        std::string err;
    };

    // grovik-hub as its own process, HOME (on Windows USERPROFILE) set to home, stdin empty, with
    // stdout and stderr read as they come (as text: on Windows CR LF becomes LF). The destructor kills a process that is still running.
    class Process
    {
    public:
        Process (const std::vector<std::string>& arguments, const std::string& home);
        ~Process();

        Process (const Process&) = delete;
        Process& operator= (const Process&) = delete;

        // Reads until stdout holds text (true) or the timeout passes.
        bool waitForOutput (const std::string& text, std::chrono::milliseconds timeout = 10s);

#if ! defined(_WIN32) // a child without a console gets no Ctrl-C there
        // Sends SIGINT, as Ctrl-C does.
        void interrupt();
#endif

        // Waits for the end (killing it after the timeout) and returns everything it wrote.
        Result finish (std::chrono::milliseconds timeout = 20s);

        std::string output() const; // stdout so far

    private:
#if defined(_WIN32)
        // A thread per pipe reads until the end, handing the text over under the lock.
        void readAll (void* pipe, std::string& into);

        void* process = nullptr;
        std::thread outReader, errReader;
        mutable std::mutex lock;
        std::condition_variable changed;
        int openPipes = 2;
#else
        bool pump (std::chrono::milliseconds wait);

        int pid = -1;
        int outPipe = -1;
        int errPipe = -1;
#endif
        Result result;
    };

    // Runs grovik-hub to its end.
    Result run (const std::vector<std::string>& arguments, const std::string& home, std::chrono::milliseconds timeout = 20s);
} // namespace ToolTest
