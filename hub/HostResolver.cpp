#include "hub/HostResolver.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

struct HostResolver::State
{
    explicit State (Lookup function)
        : lookup (std::move (function))
    {
    }

    const Lookup lookup;

    std::mutex lock;
    std::condition_variable finished;
    bool running = false;
    bool interrupted = false;
    bool hasAnswer = false; // an answer nobody has taken yet
    std::string answerName;
    std::optional<Poco::Net::IPAddress> answer;
};

std::optional<Poco::Net::IPAddress> HostResolver::systemLookup (const std::string& hostName)
{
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

    if (! state->running && ! (state->hasAnswer && state->answerName == hostName))
    {
        state->running = true;
        state->hasAnswer = false;
        lookups.fetch_add (1, std::memory_order_relaxed);

        try
        {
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
                    shared->running = false;
                    shared->hasAnswer = true;
                    shared->answerName = hostName;
                    shared->answer = found;
                }

                shared->finished.notify_all();
            }).detach();
        }
        catch (const std::system_error&)
        {
            state->running = false; // no thread to be had now: the next attempt tries again
            return { Status::NotFound, {} };
        }
    }

    state->finished.wait_for (guard, maxWait, [this] { return state->interrupted || state->hasAnswer; });

    if (state->interrupted)
        return { Status::Interrupted, {} };

    if (! state->hasAnswer)
        return { Status::Pending, {} };

    // Taken once: the next call looks the name up again, so a changed address is found.
    state->hasAnswer = false;

    if (state->answerName != hostName)
        return { Status::Pending, {} }; // the answer to an earlier name; this one is asked next time

    if (! state->answer)
        return { Status::NotFound, {} };

    return { Status::Resolved, *state->answer };
}
