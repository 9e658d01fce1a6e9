#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace ToolTest
{
    // Each test's own loopback address, 127.0.0.(129 + n) for the n-th test of this binary, so
    // that CTest may run the cases in parallel beside the hub tests (which stay below .129).
    std::string testAddress();

    // A fresh folder for one test, removed with the object: the HOME of the tool it runs.
    class TemporaryFolder
    {
    public:
        TemporaryFolder();
        ~TemporaryFolder();
        const std::string& path() const { return folder; }
        std::string file (const std::string& name) const { return folder + "/" + name; }

    private:
        std::string folder;
    };

    void writeFile (const std::string& path, const std::string& text);
    std::string readFile (const std::string& path);

    struct Result
    {
        int exitCode = -1; // -1: it had to be killed
        std::string out;
        std::string err;
    };

    // grovik-hub as its own process, HOME set to home, with stdout and stderr read as they come.
    // The destructor kills a process that is still running.
    class Process
    {
    public:
        Process (const std::vector<std::string>& arguments, const std::string& home);
        ~Process();

        Process (const Process&) = delete;
        Process& operator= (const Process&) = delete;

        // Reads until stdout holds text (true) or the timeout passes.
        bool waitForOutput (const std::string& text, std::chrono::milliseconds timeout = 10s);

        // Sends SIGINT, as Ctrl-C does.
        void interrupt();

        // Waits for the end (killing it after the timeout) and returns everything it wrote.
        Result finish (std::chrono::milliseconds timeout = 20s);

        const std::string& output() const { return result.out; }

    private:
        bool pump (std::chrono::milliseconds wait);

        int pid = -1;
        int outPipe = -1;
        int errPipe = -1;
        Result result;
    };

    // Runs grovik-hub to its end.
    Result run (const std::vector<std::string>& arguments, const std::string& home, std::chrono::milliseconds timeout = 20s);
} // namespace ToolTest
