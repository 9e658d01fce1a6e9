// grovik-hub: the hub's command-line client (see GrovikHubCli.h, or grovik-hub --help).

#include "settings/Utf8Path.h"
#include "tools/grovik-hub/GrovikHubCli.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace
{
    std::atomic<bool> interrupted { false };

    void onSignal (int)
    {
        interrupted.store (true);
    }

    std::string homeFolder()
    {
#if defined(_WIN32)
        // The user's profile folder, as the plug-in finds it; USERPROFILE names it first, as
        // HOME does elsewhere.
        if (const auto* home = ::_wgetenv (L"USERPROFILE"); home != nullptr && *home != 0)
            return Utf8Path::toUtf8 (std::filesystem::path (home));
        PWSTR profile = nullptr;
        std::string found;
        if (::SHGetKnownFolderPath (FOLDERID_Profile, 0, nullptr, &profile) == S_OK)
            found = Utf8Path::toUtf8 (std::filesystem::path (profile));
        ::CoTaskMemFree (profile);
        return found;
#else
        if (const auto* home = std::getenv ("HOME"); home != nullptr && *home != 0)
            return home;

        if (const auto* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_dir != nullptr)
            return entry->pw_dir;

        return {};
#endif
    }
    // The arguments as UTF-8, as every path and name in the program is. Windows hands argv over
    // in the system's code page, which cannot hold every name: its wide command line can.
    std::vector<std::string> commandLineArguments ([[maybe_unused]] int argc, [[maybe_unused]] char* argv[])
    {
#if defined(_WIN32)
        int count = 0;
        std::vector<std::string> arguments;
        if (auto** wide = ::CommandLineToArgvW (::GetCommandLineW(), &count); wide != nullptr)
        {
            for (int i = 1; i < count; ++i)
                arguments.push_back (Utf8Path::toUtf8 (std::filesystem::path (wide[i])));
            ::LocalFree (wide);
        }
        return arguments;
#else
        return { argv + 1, argv + argc };
#endif
    }
} // namespace

int main (int argc, char* argv[])
{
    static_assert (std::atomic<bool>::is_always_lock_free);

#if defined(_WIN32)
    // Ctrl+C (Windows has no SIGPIPE, and no sigaction).
    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
#else
    // A hub that has gone must not kill us mid-write; sends fail and are reported instead.
    std::signal (SIGPIPE, SIG_IGN);

    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
#endif

    const auto arguments = commandLineArguments (argc, argv);
    const auto code = GrovikHubCli::run (arguments, homeFolder(), std::cout, std::cerr, interrupted);
    std::cout.flush();
    return code;
}
