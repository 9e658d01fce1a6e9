#include "hub/HostResolver.h"
#include "hub/HubAddress.h"
#include "hub/MasterCommunicator.h"
#include "tests/hub/HubTestSupport.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#if defined(__linux__)
#include <dlfcn.h>
#include <unistd.h>
#endif

using State = VnxConnectionState;

namespace
{
    // A name service the test controls: answers from a table, or holds every lookup until
    // released. Shared with the lookup threads, which may outlive the link.
    struct FakeNames
    {
        std::mutex lock;
        std::condition_variable changed;
        std::map<std::string, std::string> table;
        bool holding = false;
        std::set<std::string> heldNames;
        int started = 0;
        int finished = 0;

        void set (const std::string& name, const std::string& address)
        {
            std::lock_guard guard (lock);
            table[name] = address;
        }

        void hold()
        {
            std::lock_guard guard (lock);
            holding = true;
        }

        void holdName (const std::string& name)
        {
            std::lock_guard guard (lock);
            heldNames.insert (name);
        }

        void release()
        {
            {
                std::lock_guard guard (lock);
                holding = false;
                heldNames.clear();
            }
            changed.notify_all();
        }

        bool waitFor (const std::function<bool()>& condition)
        {
            std::unique_lock guard (lock);
            return changed.wait_for (guard, 5s, condition);
        }

        static HostResolver::Lookup lookupIn (std::shared_ptr<FakeNames> names)
        {
            return [names] (const std::string& name) -> std::optional<Poco::Net::IPAddress> {
                std::unique_lock guard (names->lock);
                ++names->started;
                names->changed.notify_all();
                names->changed.wait (guard, [&] { return ! names->holding && names->heldNames.count (name) == 0; });
                ++names->finished;
                names->changed.notify_all();

                if (const auto found = names->table.find (name); found != names->table.end())
                    return Poco::Net::IPAddress (found->second);

                return std::nullopt;
            };
        }
    };

    LinkTiming quickRetries()
    {
        LinkTiming timing;
        timing.connectTimeout = 200ms;
        timing.reconnectPause = 50ms;
        return timing;
    }
} // namespace

TEST (HubAddress, NumericTextKeepsTheIpv4RuleAndNamesAreLettersDigitsDotsAndHyphens)
{
    const std::pair<const char*, bool> cases[] = {
        { "127.0.0.1", true },
        { "10.0.0.5", true },
        { "255.255.255.255", true },
        { "1.2.3", false },
        { "300.1.1.1", false },
        { "010.0.0.5", false },
        { "1.2.3.4.", false },
        { "", false },
        { "studio-hub", true },
        { "hub.studio.lan", true },
        { "localhost", true },
        { "hub2", true },
        { "studio hub", false },
        { "hub_1", false },
        { "hüb", false },
        { "10.0.0.5:33017", false },
        { "-", false },
        { "1-2", false },
        { "a", true },
        { "1.2.3.x", true },
    };

    for (const auto& [text, valid] : cases)
        EXPECT_EQ (HubAddress::isValid (text), valid) << '"' << text << '"';
}

TEST (HostResolver, LocalhostIsFoundOnThisMachine)
{
    const auto address = HostResolver::systemLookup ("localhost");
    ASSERT_TRUE (address.has_value());
    EXPECT_EQ (address->family(), Poco::Net::IPAddress::IPv4);
    EXPECT_TRUE (address->isLoopback());
}

TEST (HostResolver, ASlowAnswerIsKeptForTheNextCallAndAnInterruptEndsTheWait)
{
    auto names = std::make_shared<FakeNames>();
    names->set ("studio-hub", "10.0.0.5");
    names->hold();
    HostResolver resolver (FakeNames::lookupIn (names));

    EXPECT_EQ (resolver.resolve ("studio-hub", 10ms).status, HostResolver::Status::Pending);
    names->release();
    ASSERT_TRUE (names->waitFor ([&] { return names->finished == 1; }));

    const auto answer = resolver.resolve ("studio-hub", 5s);
    EXPECT_EQ (answer.status, HostResolver::Status::Resolved);
    EXPECT_EQ (answer.address.toString(), "10.0.0.5");
    EXPECT_EQ (resolver.lookupCount(), 1u);

    // Taken once: the next call asks again.
    EXPECT_EQ (resolver.resolve ("nowhere", 5s).status, HostResolver::Status::NotFound);
    EXPECT_EQ (resolver.lookupCount(), 2u);

    names->hold();
    resolver.interrupt();
    EXPECT_EQ (resolver.resolve ("studio-hub", 1h).status, HostResolver::Status::Interrupted);
    names->release();
}

TEST (HostResolver, ACorrectedNameNeverWaitsBehindTheOldOne)
{
    auto names = std::make_shared<FakeNames>();
    names->set ("studio-hub", "10.0.0.5");
    names->holdName ("studo-hub"); // the typo's name server never answers
    HostResolver resolver (FakeNames::lookupIn (names));

    EXPECT_EQ (resolver.resolve ("studo-hub", 10ms).status, HostResolver::Status::Pending);
    const auto corrected = resolver.resolve ("studio-hub", 5s);
    EXPECT_EQ (corrected.status, HostResolver::Status::Resolved);
    EXPECT_EQ (corrected.address.toString(), "10.0.0.5");

    // Asked again while its lookup runs, the old name starts no second one.
    EXPECT_EQ (resolver.resolve ("studo-hub", 10ms).status, HostResolver::Status::Pending);
    EXPECT_EQ (resolver.lookupCount(), 2u);

    names->release();
    EXPECT_EQ (resolver.resolve ("studo-hub", 5s).status, HostResolver::Status::NotFound);
}

// Linux only: the test reads what is mapped from /proc.
#if defined(__linux__)
namespace
{
    // A lookup the test lets go of when it chooses; it runs on the lookup thread of the library
    // under test and returns into its code.
    struct Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
        pid_t thread = 0; // the lookup thread's ID

        static void pass (void* context)
        {
            auto& gate = *static_cast<Gate*> (context);
            std::unique_lock guard (gate.lock);
            gate.entered = true;
            gate.thread = ::gettid();
            gate.changed.notify_all();
            gate.changed.wait (guard, [&] { return gate.open; });
        }
    };

    bool isMapped (const std::string& library)
    {
        std::ifstream maps ("/proc/self/maps");
        for (std::string line; std::getline (maps, line);)
            if (line.find (library) != std::string::npos)
                return true;
        return false;
    }

    bool threadIsRunning (pid_t thread)
    {
        return std::filesystem::exists ("/proc/self/task/" + std::to_string (thread));
    }
} // namespace

// A host may dlclose the plug-in after its last instance while a lookup still waits on a slow
// name server; the lookup's thread then returns into the library's code.
TEST (HostResolver, AHostUnloadingTheLibraryDuringALookupCannotPullItsCodeAway)
{
    const std::string library = GROVIK_RESOLVER_PROBE;

    if (isMapped (library))
        GTEST_SKIP() << "an earlier run in this process pinned the library";

    // Unpinned, the library really goes when closed; otherwise this test would prove nothing.
    auto* probe = ::dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (probe, nullptr) << ::dlerror();
    ASSERT_TRUE (isMapped (library));
    ASSERT_EQ (::dlclose (probe), 0);
    ASSERT_FALSE (isMapped (library));

    probe = ::dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (probe, nullptr) << ::dlerror();
    const auto abandonLookup = reinterpret_cast<int (*) (void (*) (void*), void*)> (::dlsym (probe, "grovikProbeAbandonLookup"));
    const auto isPinned = reinterpret_cast<int (*)()> (::dlsym (probe, "grovikProbeIsPinned"));
    ASSERT_NE (abandonLookup, nullptr);
    ASSERT_NE (isPinned, nullptr);

    // Static: the lookup thread is never joined, so nothing it touched may be reused.
    static Gate gate;
    {
        std::lock_guard guard (gate.lock);
        gate.entered = gate.open = false;
    }
    pid_t lookupThread = 0;
    ASSERT_EQ (abandonLookup (&Gate::pass, &gate), 1);
    EXPECT_EQ (isPinned(), 1);
    {
        std::unique_lock guard (gate.lock);
        ASSERT_TRUE (gate.changed.wait_for (guard, 5s, [&] { return gate.entered; }));
        lookupThread = gate.thread;
    }

    ASSERT_EQ (::dlclose (probe), 0);
    EXPECT_TRUE (isMapped (library));

    // The lookup ends, returning through the library's code, and its thread with it.
    {
        std::lock_guard guard (gate.lock);
        gate.open = true;
    }
    gate.changed.notify_all();
    EXPECT_TRUE (HubTest::eventually ([&] { return ! threadIsRunning (lookupThread); }, 5s));
    EXPECT_TRUE (isMapped (library));
}
#endif

class HostNameLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HubEmulator::Options options;
        options.address = address;
        hub = std::make_unique<HubEmulator> (options);
    }

    const std::string address = HubTest::testAddress();
    std::shared_ptr<FakeNames> names = std::make_shared<FakeNames>();
    std::unique_ptr<HubEmulator> hub;
    HubTest::RecordingHandler handler;
};

TEST_F (HostNameLinkTest, ANameIsLookedUpAndConnectedTo)
{
    ASSERT_TRUE (hub->start());
    names->set ("studio-hub", address);
    MasterCommunicator link (&handler, {}, FakeNames::lookupIn (names));

    ASSERT_TRUE (link.start ("studio-hub", "plugin"));
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));
    EXPECT_EQ (link.connectionTarget(), "studio-hub (" + address + "), port 33017");
    EXPECT_EQ (link.lastConnectionProblem(), "");
    link.shutdown();
}

TEST_F (HostNameLinkTest, ANameThatDoesNotResolveIsRetriedAndSaysWhy)
{
    MasterCommunicator link (&handler, quickRetries(), FakeNames::lookupIn (names));
    ASSERT_TRUE (link.start ("studio-hub", "plugin"));

    // Asked before every attempt; the caller's thread reads the state meanwhile without waiting.
    ASSERT_TRUE (names->waitFor ([&] { return names->finished >= 3; }));
    EXPECT_EQ (link.lastConnectionProblem(), "Cannot find host 'studio-hub'");
    EXPECT_EQ (link.connectionTarget(), "studio-hub, port 33017");
    EXPECT_FALSE (link.isConnected());

    // Once the name is known, the next attempt connects.
    ASSERT_TRUE (hub->start());
    names->set ("studio-hub", address);
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));
    EXPECT_EQ (link.lastConnectionProblem(), "");
    link.shutdown();
}

TEST_F (HostNameLinkTest, AChangedAddressIsFoundOnTheNextConnection)
{
    ASSERT_TRUE (hub->start());
    names->set ("studio-hub", address);
    MasterCommunicator link (&handler, quickRetries(), FakeNames::lookupIn (names));
    ASSERT_TRUE (link.start ("studio-hub", "plugin"));
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));

    // The hub moves (a new lease) while the link is up.
    const auto moved = HubTest::secondTestAddress();
    HubEmulator::Options options;
    options.address = moved;
    HubEmulator movedHub (options);
    ASSERT_TRUE (movedHub.start());
    names->set ("studio-hub", moved);
    hub->stop();

    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 2));
    EXPECT_EQ (movedHub.registrationCount(), 1u);
    EXPECT_EQ (link.connectionTarget(), "studio-hub (" + moved + "), port 33017");
    link.shutdown();
}

TEST_F (HostNameLinkTest, StoppingDuringASlowLookupReturnsAtOnce)
{
    names->hold();

    {
        MasterCommunicator link (&handler, {}, FakeNames::lookupIn (names));
        ASSERT_TRUE (link.start ("studio-hub", "plugin"));
        ASSERT_TRUE (names->waitFor ([&] { return names->started == 1; }));

        // The lookup is still held: if stopping or destroying waited for it, this would hang.
        link.shutdown();
        EXPECT_FALSE (link.isRunning());
        ASSERT_TRUE (link.start ("studio-hub", "plugin")); // a restart does not wait either
    }

    names->release();
}

TEST_F (HostNameLinkTest, ANumericAddressIsNeverLookedUpAndSendsTheSameBytes)
{
    MasterCommunicator link (&handler, quickRetries(), FakeNames::lookupIn (names));

    // Nobody listens yet: the problem names the address.
    ASSERT_TRUE (link.start (address, "0123456789abcdef0123456789abcdef"));
    EXPECT_EQ (link.connectionTarget(), address + ", port 33017");
    ASSERT_TRUE (HubTest::eventually ([&] { return link.connectAttemptCount() >= 2; }, 5s));
    EXPECT_EQ (link.lastConnectionProblem(), "No answer from " + address);

    ASSERT_TRUE (hub->start());
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));
    link.shutdown();

    // The registration as the hub has always received it: header, then "PLUG" with the name and
    // the registration code, written out rather than encoded, so an encoding change shows.
    std::vector<uint8_t> registration { 0x23, 0x3D, 0x01, 42, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42, 0x00, 'P', 'L', 'U', 'G', 0x01, 32 };
    for (const char c : std::string ("0123456789abcdef0123456789abcdef"))
        registration.push_back (static_cast<uint8_t> (c));
    registration.insert (registration.end(), { 0x47, 0x4C });

    const auto packets = hub->packetsFrom (1);
    ASSERT_FALSE (packets.empty());
    EXPECT_EQ (packets[0].bytes, registration);
    EXPECT_EQ (names->started, 0);
}
