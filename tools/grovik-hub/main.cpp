// grovik-hub: the hub's command-line client (see GrovikHubCli.h, or grovik-hub --help).

#include "tools/grovik-hub/GrovikHubCli.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include <pwd.h>
#include <unistd.h>

namespace
{
    std::atomic<bool> interrupted { false };

    void onSignal (int)
    {
        interrupted.store (true);
    }

    std::string homeFolder()
    {
        if (const auto* home = std::getenv ("HOME"); home != nullptr && *home != 0)
            return home;

        if (const auto* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_dir != nullptr)
            return entry->pw_dir;

        return {};
    }
} // namespace

int main (int argc, char* argv[])
{
    static_assert (std::atomic<bool>::is_always_lock_free);

    // A hub that has gone must not kill us mid-write; sends fail and are reported instead.
    std::signal (SIGPIPE, SIG_IGN);

    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);

    const std::vector<std::string> arguments (argv + 1, argv + argc);
    const auto code = GrovikHubCli::run (arguments, homeFolder(), std::cout, std::cerr, interrupted);
    std::cout.flush();
    return code;
}
