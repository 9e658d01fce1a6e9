#include "hub/HostResolver.h"
#include "hub/HubAddress.h"
#include "hub/MasterCommunicator.h"
#include "tests/hub/HubTestSupport.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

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

        void release()
        {
            {
                std::lock_guard guard (lock);
                holding = false;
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
                names->changed.wait (guard, [&] { return ! names->holding; });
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

TEST_F (HostNameLinkTest, StoppingDuringASlowLookupReturnsAtOnceAndTheLookupEndsHarmlessly)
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

    // The abandoned lookup finishes after the link has gone; its answer goes nowhere.
    names->release();
    EXPECT_TRUE (names->waitFor ([&] { return names->finished == 1; }));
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

    const auto packets = hub->packetsFrom (1);
    ASSERT_FALSE (packets.empty());
    EXPECT_EQ (packets[0].bytes, WireFormat::encodeRegistration ("0123456789abcdef0123456789abcdef", HubProtocol::RegistrationCode).toVector());
    EXPECT_EQ (names->started, 0);
}
