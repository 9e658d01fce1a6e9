#pragma once

#include <Poco/Net/IPAddress.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Finds the IPv4 address of a host name without making the caller wait longer than it chooses.
//
// A lookup cannot be cancelled and may take seconds, so each one runs on a helper thread of its
// own that nobody joins. Promises:
// - what the thread needs (the lookup function and the place for its answer) is shared with it,
//   so it may finish long after the resolver, and whoever owned it, has gone;
// - the code it runs stays mapped: before the first lookup thread starts, the library (or
//   program) holding this code pins itself for the rest of the process, so a host that unloads
//   the plug-in while a lookup waits on a slow name server cannot pull the code from under it.
//   Nothing pins while no name is looked up (numeric addresses never come here);
// - at most one lookup runs per name; a different name (a corrected one) starts its own at once
//   and never waits behind the old one;
// - an answer that arrives after its caller gave up waiting is kept for the next call with the
//   same name; answers for other names are dropped once a call asks for a new one.
class HostResolver
{
public:
    // Answers a host name with an IPv4 address, or nothing. Runs on the helper thread: it must
    // not refer to anything that may be destroyed before it returns.
    using Lookup = std::function<std::optional<Poco::Net::IPAddress> (const std::string& hostName)>;

    // The operating system's resolver, IPv4 addresses only.
    static std::optional<Poco::Net::IPAddress> systemLookup (const std::string& hostName);

    // Without a lookup function, the system's is used.
    explicit HostResolver (Lookup lookup = {});

    // Never waits for a running lookup: it is abandoned, and its answer goes nowhere.
    ~HostResolver();

    HostResolver (const HostResolver&) = delete;
    HostResolver& operator= (const HostResolver&) = delete;

    enum class Status
    {
        Resolved,
        NotFound,
        Pending,    // still looking after maxWait
        Interrupted // interrupt() was called
    };

    struct Answer
    {
        Status status = Status::Pending;
        Poco::Net::IPAddress address;
    };

    // Looks hostName up and waits for at most maxWait. An answer kept from an earlier call for
    // the same name is taken at once; otherwise a new lookup starts, unless one for this name is
    // still running, which is then waited for instead.
    Answer resolve (const std::string& hostName, std::chrono::milliseconds maxWait);

    // Any thread: every wait in resolve returns Interrupted at once, until resume().
    void interrupt();
    void resume();

    // Lookups started since construction.
    uint64_t lookupCount() const noexcept { return lookups.load (std::memory_order_relaxed); }

    // Whether the code of lookup threads has been pinned in this process (by any resolver).
    static bool isCodePinned() noexcept;

private:
    struct State;
    std::shared_ptr<State> state;
    std::atomic<uint64_t> lookups { 0 };
};
