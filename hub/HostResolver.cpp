#include "hub/HostResolver.h"

#include "hub/NetworkUse.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

struct HostResolver::State
{
    explicit State (Lookup function)
        : lookup (std::move (function))
    {
    }

    const Lookup lookup;

    std::mutex lock;
    std::condition_variable finished;
    bool interrupted = false;
    std::set<std::string> running;                                      // names being looked up
    std::map<std::string, std::optional<Poco::Net::IPAddress>> answers; // answers nobody has taken yet
};

namespace
{
    std::atomic<bool> pinned { false };

    // A detached thread runs this file's code, and the lookup function's, after its owner has
    // gone; the host may unload the plug-in by then. Taking our own module once more, pinned,
    // keeps it mapped until the process ends.
    void pinThisCode()
    {
        static std::once_flag once;

        std::call_once (once, [] {
#if defined(_WIN32)
            // The module that holds this function, found by address and never loaded anew.
            HMODULE module = nullptr;
            if (::GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                      reinterpret_cast<LPCWSTR> (&pinThisCode), &module))
                pinned.store (true);
#else
                Dl_info info {};

                if (::dladdr (reinterpret_cast<void*> (&pinThisCode), &info) == 0 || info.dli_fname == nullptr)
                    return;

                // NODELETE keeps it; NOLOAD: it is loaded already, never load a copy. The handle is kept
                // on purpose: it is the pin. The main program needs none (it is never unloaded), and
                // dlopen of its name may fail; either way there is nothing to undo.
                if (::dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr)
                    pinned.store (true);
#endif
        });
    }
} // namespace

bool HostResolver::isCodePinned() noexcept
{
    return pinned.load();
}

std::optional<Poco::Net::IPAddress> HostResolver::systemLookup (const std::string& hostName)
{
    const NetworkUse network; // the lookup may outlive every other user of the network
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;

    if (::getaddrinfo (hostName.c_str(), nullptr, &hints, &results) != 0 || results == nullptr)
        return std::nullopt;

    std::optional<Poco::Net::IPAddress> found;

    for (auto* r = results; r != nullptr && ! found; r = r->ai_next)
    {
        if (r->ai_family == AF_INET && r->ai_addr != nullptr)
        {
            const auto* address = reinterpret_cast<const sockaddr_in*> (r->ai_addr);
            found = Poco::Net::IPAddress (&address->sin_addr, sizeof (address->sin_addr));
        }
    }

    ::freeaddrinfo (results);
    return found;
}

HostResolver::HostResolver (Lookup lookup)
    : state (std::make_shared<State> (lookup ? std::move (lookup) : Lookup (&HostResolver::systemLookup)))
{
}

HostResolver::~HostResolver()
{
    interrupt();
}

void HostResolver::interrupt()
{
    {
        std::lock_guard guard (state->lock);
        state->interrupted = true;
    }

    state->finished.notify_all();
}

void HostResolver::resume()
{
    std::lock_guard guard (state->lock);
    state->interrupted = false;
}

HostResolver::Answer HostResolver::resolve (const std::string& hostName, std::chrono::milliseconds maxWait)
{
    std::unique_lock guard (state->lock);

    if (state->interrupted)
        return { Status::Interrupted, {} };

    // The caller has moved on from other names: their answers would only pile up.
    std::erase_if (state->answers, [&] (const auto& answer) { return answer.first != hostName; });

    if (state->answers.count (hostName) == 0 && state->running.count (hostName) == 0)
    {
        state->running.insert (hostName);

        try
        {
            pinThisCode();

            std::thread ([shared = state, hostName] {
                std::optional<Poco::Net::IPAddress> found;

                try
                {
                    found = shared->lookup (hostName);
                }
                catch (...)
                {
                    // A lookup that fails in any way finds nothing.
                }

                {
                    std::lock_guard threadGuard (shared->lock);
                    shared->running.erase (hostName);
                    shared->answers[hostName] = found;
                }

                shared->finished.notify_all();
            }).detach();
        }
        catch (const std::system_error&)
        {
            state->running.erase (hostName);
            return { Status::NotFound, {} }; // no thread to be had now: the next attempt tries again
        }

        lookups.fetch_add (1, std::memory_order_relaxed);
    }

    state->finished.wait_for (guard, maxWait, [&] { return state->interrupted || state->answers.count (hostName) > 0; });

    if (state->interrupted)
        return { Status::Interrupted, {} };

    const auto answer = state->answers.find (hostName);

    if (answer == state->answers.end())
        return { Status::Pending, {} };

    // Taken once: the next call looks the name up again, so a changed address is found.
    const auto found = answer->second;
    state->answers.erase (answer);

    if (! found)
        return { Status::NotFound, {} };

    return { Status::Resolved, *found };
}
