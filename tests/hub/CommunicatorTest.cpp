#include "hub/MasterCommunicator.h"
#include "hub/WireFormat.h"
#include "tests/hub/HubTestSupport.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using HubTest::eventually;
using State = VnxConnectionState;

namespace
{
#if defined(__SANITIZE_THREAD__)
    constexpr auto ShutdownBound = 300ms; // the sanitizer slows every thread down several times
#else
    constexpr auto ShutdownBound = 100ms;
#endif

    const std::string InstanceName = "0123456789abcdef0123456789abcdef";

    HubEmulator::Options quietHub (const std::string& address)
    {
        HubEmulator::Options options;
        options.address = address;
        return options;
    }

    EncodedPacket controlPacket (uint8_t id, uint16_t value) { return WireFormat::encodeControlChange (id, value); }
} // namespace

class CommunicatorTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (link != nullptr)
            link->shutdown();

        hub.stop();
    }

    void startLink (const LinkTiming& timing = {}, const MasterCommunicator::BatchListener& listener = {})
    {
        link = std::make_unique<MasterCommunicator> (&handler, timing);
        link->setBatchListener (listener);
        ASSERT_TRUE (link->start (address, InstanceName));
    }

    // The client number of the link's connection number n on the hub (counted from 1).
    HubEmulator::ClientId waitForConnection (size_t n = 1)
    {
        EXPECT_TRUE (hub.waitUntil ([&] { return hub.connectionCount() >= n; }, 5s));
        return static_cast<HubEmulator::ClientId> (n);
    }

    size_t messageCount (HubEmulator::ClientId client, const std::string& type) { return hub.messagesFrom (client, type).size(); }

    bool waitForMessages (HubEmulator::ClientId client, const std::string& type, size_t count, std::chrono::milliseconds timeout = 5s)
    {
        return hub.waitUntil ([&] { return messageCount (client, type) >= count; }, timeout);
    }

    void expectPromptShutdown()
    {
        const auto start = std::chrono::steady_clock::now();
        link->shutdown();
        const auto elapsed = std::chrono::steady_clock::now() - start;

        EXPECT_LT (elapsed, ShutdownBound) << std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count() << " ms";
        EXPECT_FALSE (link->isRunning());
    }

    const std::string address = HubTest::testAddress();
    HubTest::RecordingHandler handler;
    HubEmulator hub { quietHub (address) };
    std::unique_ptr<MasterCommunicator> link;
};

//==============================================================================
TEST_F (CommunicatorTest, RegistersAndHandsTheRestOfTheAnswerOn)
{
    ASSERT_TRUE (hub.start());
    startLink();

    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));
    EXPECT_TRUE (link->isRegistered());

    const auto client = waitForConnection();
    const auto first = hub.packetsFrom (client).front();
    EXPECT_EQ (first.size, 60u);
    ASSERT_EQ (first.messages.front().type, "PLUG");
    EXPECT_EQ (first.messages.front().name, InstanceName);
    EXPECT_EQ (first.messages.front().registrationCode, HubProtocol::RegistrationCode);

    // The answer arrived as one packet: PLUG, then the two units. Only the units are delivered.
    ASSERT_TRUE (handler.waitForCommandCount (2));
    EXPECT_EQ (handler.commandTexts(), (std::vector<std::string> { "AHWL(GRVK000001,1)", "AHWL(GRVK000002,1)" }));
    EXPECT_EQ (handler.deliverySizes(), (std::vector<size_t> { 2 }));

    // A later matching answer reports Connected again; a read holding nothing else delivers nothing.
    hub.sendTo (client, WireFormat::encodeRegistration (InstanceName, HubProtocol::RegistrationCode));
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 2));
    hub.sendTo (client, controlPacket (14, 9));
    ASSERT_TRUE (handler.waitForCommand ("CTRL(14,9)"));
    EXPECT_EQ (handler.deliverySizes(), (std::vector<size_t> { 2, 1 }));
    EXPECT_EQ (handler.stateCount (State::NotConnected), 0u);
}

TEST_F (CommunicatorTest, AnswersWithAnotherNameOrCodeAreIgnored)
{
    ASSERT_TRUE (hub.start());

    for (auto answer : { HubEmulator::RegistrationAnswer::WrongCode, HubEmulator::RegistrationAnswer::WrongName })
    {
        SCOPED_TRACE (static_cast<int> (answer));
        hub.setRegistrationAnswer (answer);
        const auto connectionNumber = hub.connectionCount() + 1;
        startLink();

        const auto client = waitForConnection (connectionNumber);
        ASSERT_TRUE (hub.waitUntil ([&] { return ! hub.messagesFrom (client, "PLUG").empty(); }, 5s));

        // Something sent after the wrong answer has arrived means the answer was handled.
        PacketWriter marker;
        marker.addAvailableHardware ("GRVK000009", 1);
        hub.sendTo (client, marker.finish());
        ASSERT_TRUE (handler.waitForCommand ("AHWL(GRVK000009,1)"));

        EXPECT_FALSE (link->isRegistered());
        EXPECT_TRUE (link->isConnected());
        EXPECT_EQ (handler.stateCount (State::Connected), 0u);
        link->shutdown();
    }
}

TEST_F (CommunicatorTest, RepeatsTheRegistrationUntilAnswered)
{
    ASSERT_TRUE (hub.start());
    hub.setRegistrationAnswer (HubEmulator::RegistrationAnswer::None);

    LinkTiming timing;
    timing.registrationInterval = 300ms;
    timing.pingInterval = 50ms;
    startLink (timing);

    const auto client = waitForConnection();
    ASSERT_TRUE (waitForMessages (client, "PLUG", 3));

    std::vector<HubEmulator::Clock::time_point> times;
    for (const auto& packet : hub.packetsFrom (client))
        if (packet.messages.front().type == "PLUG")
            times.push_back (packet.time);

    // Receive times: the first one may lag behind while the hub accepts the connection.
    EXPECT_GE (times[2] - times[1], 200ms);

    // Once answered, no further registrations, while pings go on.
    hub.setRegistrationAnswer (HubEmulator::RegistrationAnswer::Echo);
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1, 2s));
    const auto registrations = messageCount (client, "PLUG");
    const auto pings = messageCount (client, "PING");
    ASSERT_TRUE (waitForMessages (client, "PING", pings + 8)); // > 2 registration intervals
    EXPECT_EQ (messageCount (client, "PLUG"), registrations);
}

TEST_F (CommunicatorTest, PingsEverySecond)
{
    ASSERT_TRUE (hub.start());
    startLink();

    const auto client = waitForConnection();
    ASSERT_TRUE (waitForMessages (client, "PING", 4, 8s));

    std::vector<HubEmulator::Clock::time_point> times;
    for (const auto& packet : hub.packetsFrom (client))
        for (const auto& message : packet.messages)
            if (message.type == "PING")
                times.push_back (packet.time);

    // Receive times, so the bounds are wide; the first ping is left out, as it may wait in the
    // hub's accept queue.
    for (size_t i = 2; i < times.size(); ++i)
    {
        EXPECT_GE (times[i] - times[i - 1], 900ms);
        EXPECT_LE (times[i] - times[i - 1], 2500ms);
    }
}

//==============================================================================
namespace
{
    // What the transmit thread reports about its batches. When it sees the marker packet go out
    // alone, it queues a burst from inside the report, that is before it looks at the queue again:
    // the burst then meets a batch that has just left, exactly as the rules are written.
    struct BatchRecorder
    {
        static constexpr uint8_t MarkerControl = 200;

        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::pair<std::chrono::steady_clock::time_point, size_t>> batches;
        size_t burst = 0;
        MasterCommunicator* link = nullptr;

        void onBatch (std::span<const uint8_t> bytes, size_t packetCount)
        {
            const auto now = std::chrono::steady_clock::now();
            const bool isMarker = packetCount == 1 && bytes.size() == HubProtocol::ControlPacketSize && bytes[25] == MarkerControl;

            std::lock_guard guard (lock);

            if (isMarker)
            {
                for (size_t i = 0; i < burst; ++i)
                {
                    const auto packet = controlPacket (1, static_cast<uint16_t> (i));
                    link->queuePacket (packet.data(), packet.size());
                }
            }

            batches.emplace_back (now, packetCount);
            changed.notify_all();
        }

        bool waitForBatches (size_t count)
        {
            std::unique_lock guard (lock);
            return changed.wait_for (guard, 5s, [&] { return batches.size() >= count; });
        }

        std::vector<size_t> sizes()
        {
            std::lock_guard guard (lock);
            std::vector<size_t> result;
            for (auto& b : batches)
                result.push_back (b.second);
            return result;
        }
    };
} // namespace

TEST_F (CommunicatorTest, BatchesTenAtOnceAndTheRestAfterFiveMilliseconds)
{
    struct Case
    {
        size_t burst;
        std::vector<size_t> batches; // after the marker's own batch
        size_t delayedBatch;         // index of the batch that waits 5 ms after the one before
    };

    const Case cases[] = {
        { 9, { 9 }, 0 },
        { 10, { 10 }, SIZE_MAX },
        { 25, { 10, 10, 5 }, 2 },
    };

    BatchRecorder recorder;
    LinkTiming timing;
    timing.pingInterval = std::chrono::hours (1); // nothing of the link's own in between

    ASSERT_TRUE (hub.start());
    startLink (timing, [&] (std::span<const uint8_t> bytes, size_t count) { recorder.onBatch (bytes, count); });
    recorder.link = link.get();
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));
    const auto client = waitForConnection();

    size_t expectedControls = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.burst);

        {
            std::lock_guard guard (recorder.lock);
            recorder.burst = c.burst;
            recorder.batches.clear();
        }

        const auto marker = controlPacket (BatchRecorder::MarkerControl, 0);
        ASSERT_TRUE (link->queuePacket (marker.data(), marker.size()));

        expectedControls += c.burst + 1;
        ASSERT_TRUE (recorder.waitForBatches (c.batches.size() + 1));

        auto expectedBatches = std::vector<size_t> { 1 }; // the marker
        expectedBatches.insert (expectedBatches.end(), c.batches.begin(), c.batches.end());
        ASSERT_EQ (recorder.sizes(), expectedBatches);

        std::lock_guard guard (recorder.lock);
        // Measured a little after each batch left, so the delay shows up to a few microseconds short.
        for (size_t i = 1; i < recorder.batches.size(); ++i)
        {
            if (i - 1 == c.delayedBatch)
            {
                EXPECT_GE (recorder.batches[i].first - recorder.batches[i - 1].first, 4ms);
            }
        }
    }

    // The hub received every burst packet once, in order.
    ASSERT_TRUE (hub.waitUntil ([&] { return messageCount (client, "CTRL") >= expectedControls; }, 5s));
    std::vector<uint16_t> values;
    for (const auto& message : hub.messagesFrom (client, "CTRL"))
        if (message.controlId == 1)
            values.push_back (message.value);

    std::vector<uint16_t> expected;
    for (const auto& c : cases)
        for (size_t i = 0; i < c.burst; ++i)
            expected.push_back (static_cast<uint16_t> (i));

    EXPECT_EQ (values, expected);
}

//==============================================================================
// Requests for a unit: the link holds the one pending request and sends it itself.

TEST_F (CommunicatorTest, AnUnansweredTargetRequestIsAskedOnceMoreAndThenGivenUp)
{
    LinkTiming timing;
    timing.targetAnswerTimeout = 200ms;
    hub.setTargetAnswer (HubEmulator::TargetAnswer::None);
    ASSERT_TRUE (hub.start());
    startLink (timing);
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));
    const auto client = waitForConnection();

    ASSERT_TRUE (link->requestHardwareTarget ("GRVK000001"));
    ASSERT_TRUE (waitForMessages (client, "HATG", 2));
    EXPECT_TRUE (eventually ([&] { return ! link->isHardwareTargetPending ("GRVK000001"); }, 5s));

    // Given up after the second silence: two requests, the second one timeout after the first.
    std::vector<HubEmulator::ReceivedPacket> asked;
    for (auto& packet : hub.packetsFrom (client))
        if (packet.messages.front().type == "HATG")
            asked.push_back (packet);

    ASSERT_EQ (asked.size(), 2u);
    EXPECT_EQ (asked[0].bytes, asked[1].bytes);
    EXPECT_EQ (asked[0].bytes, WireFormat::encodeHardwareTarget ("GRVK000001").toVector());
    EXPECT_GE (asked[1].time - asked[0].time, 150ms); // the hub's receive times, not the sends
}

TEST_F (CommunicatorTest, ARequestReplacesTheOneBeforeAndAskingAgainAsksAtOnce)
{
    LinkTiming timing;
    timing.targetAnswerTimeout = 60s; // only the calls below ask
    hub.setTargetAnswer (HubEmulator::TargetAnswer::None);
    ASSERT_TRUE (hub.start());

    startLink (timing);
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));
    const auto client = waitForConnection();

    EXPECT_FALSE (link->requestHardwareTarget (std::string (44, 'h')));
    EXPECT_FALSE (link->isHardwareTargetPending (std::string (44, 'h')));

    ASSERT_TRUE (link->requestHardwareTarget ("GRVK000001"));
    ASSERT_TRUE (waitForMessages (client, "HATG", 1));
    ASSERT_TRUE (link->requestHardwareTarget ("GRVK000001"));
    ASSERT_TRUE (waitForMessages (client, "HATG", 2));
    EXPECT_TRUE (link->isHardwareTargetPending ("GRVK000001"));

    ASSERT_TRUE (link->requestHardwareTarget (std::string (43, 'h')));
    ASSERT_TRUE (waitForMessages (client, "HATG", 3));
    EXPECT_FALSE (link->isHardwareTargetPending ("GRVK000001"));
    EXPECT_TRUE (link->isHardwareTargetPending (std::string (43, 'h')));
    EXPECT_EQ (hub.messagesFrom (client, "HATG").back().name, std::string (43, 'h'));

    // Cancelling another unit leaves the request; cancelling this one ends it.
    link->cancelHardwareTarget ("GRVK000001");
    EXPECT_TRUE (link->isHardwareTargetPending (std::string (43, 'h')));
    link->cancelHardwareTarget (std::string (43, 'h'));
    EXPECT_FALSE (link->isHardwareTargetPending (std::string (43, 'h')));

    // The end of the connection ends a request too.
    ASSERT_TRUE (link->requestHardwareTarget ("GRVK000002"));
    hub.closeClient (client);
    ASSERT_TRUE (handler.waitForStateCount (State::NotConnected, 1));
    EXPECT_FALSE (link->isHardwareTargetPending ("GRVK000002"));
}

namespace
{
    // Notes, when an answer to a request reaches the handler, whether the link still held the
    // request then.
    class TargetAnswerProbe : public HubTest::RecordingHandler
    {
    public:
        void handleCommands (std::vector<std::shared_ptr<ICommand>>& commands) override
        {
            for (const auto& command : commands)
                if (command->commandType() == CommandType::HardwareTarget)
                    pendingWhenAnswered.push_back (link->isHardwareTargetPending ("GRVK000001"));

            RecordingHandler::handleCommands (commands);
        }

        MasterCommunicator* link = nullptr;
        std::vector<bool> pendingWhenAnswered; // receive thread; read after it has been seen
    };
} // namespace

TEST_F (CommunicatorTest, AnAnswerEndsTheRequestBeforeTheHandlerSeesIt)
{
    ASSERT_TRUE (hub.start());

    for (auto [answer, text] : { std::pair { HubEmulator::TargetAnswer::Grant, "HATG(GRVK000001,true)" },
                                 std::pair { HubEmulator::TargetAnswer::Refuse, "HATG(GRVK000001,false)" } })
    {
        SCOPED_TRACE (text);
        hub.setTargetAnswer (answer);
        TargetAnswerProbe probe;
        MasterCommunicator probed (&probe);
        probe.link = &probed;
        ASSERT_TRUE (probed.start (address, InstanceName));
        ASSERT_TRUE (probe.waitForStateCount (State::Connected, 1));

        ASSERT_TRUE (probed.requestHardwareTarget ("GRVK000001"));
        ASSERT_TRUE (probe.waitForCommand (text));
        EXPECT_EQ (probe.pendingWhenAnswered, std::vector<bool> { false });
        probed.shutdown();
    }
}

//==============================================================================
TEST_F (CommunicatorTest, ReconnectsAndRegistersAgainAfterTheHubRestarts)
{
    ASSERT_TRUE (hub.start());
    startLink();
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));

    hub.stop();
    ASSERT_TRUE (handler.waitForStateCount (State::NotConnected, 1));
    EXPECT_FALSE (link->isConnected());
    EXPECT_FALSE (link->isRegistered());

    ASSERT_TRUE (hub.start());
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 2, 8s));
    EXPECT_EQ (hub.registrationCount(), 2u);
    EXPECT_EQ (handler.states(), (std::vector<State> { State::Connected, State::NotConnected, State::Connected }));
}

TEST_F (CommunicatorTest, AHandlerExceptionEndsTheConnectionAndTheLinkReconnects)
{
    ASSERT_TRUE (hub.start());
    handler.throwOnNextCommands(); // the unit list that follows the registration answer

    startLink();
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 2, 8s));
    EXPECT_EQ (hub.connectionCount(), 2u);
    EXPECT_EQ (handler.states(), (std::vector<State> { State::Connected, State::NotConnected, State::Connected }));
}

TEST_F (CommunicatorTest, AHubThatGoesAwayWhileWeSendRaisesNoSigpipe)
{
#if ! defined(_WIN32) // Windows has no SIGPIPE; the rest holds there too
    // A host runs with the default disposition, which ends the process on SIGPIPE.
    struct sigaction current
    {
    };
    sigaction (SIGPIPE, nullptr, &current);
    ASSERT_EQ (current.sa_handler, SIG_DFL);
#endif

    ASSERT_TRUE (hub.start());
    startLink();
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));

    // Keeps the queue full throughout, across the reconnection.
    std::jthread pump ([&] (std::stop_token stop) {
        const auto packet = controlPacket (3, 3);
        while (! stop.stop_requested())
            if (! link->queuePacket (packet.data(), packet.size()))
                std::this_thread::yield();
    });

    // With unread data in its buffers the hub's close resets the connection under our sends.
    hub.setReading (false);
    EXPECT_TRUE (eventually ([&] { return link->queuedPacketCount() > 100; }, 10s));
    hub.stop();
    hub.setReading (true);

    ASSERT_TRUE (handler.waitForStateCount (State::NotConnected, 1));
    ASSERT_TRUE (hub.start());
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 2, 8s));
}

//==============================================================================
TEST_F (CommunicatorTest, ShutdownIsPromptWhenRegisteredAndIdle)
{
    ASSERT_TRUE (hub.start());
    startLink();
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));
    expectPromptShutdown();

    // The hub sees the connection end; shutting down reports nothing.
    EXPECT_TRUE (hub.waitUntil ([&] { return hub.connectedClients().empty(); }, 5s));
    EXPECT_EQ (handler.stateCount (State::NotConnected), 0u);
    EXPECT_FALSE (link->isConnected());
}

TEST_F (CommunicatorTest, ShutdownIsPromptWhileWaitingForTheRegistrationAnswer)
{
    ASSERT_TRUE (hub.start());
    hub.setRegistrationAnswer (HubEmulator::RegistrationAnswer::None);
    startLink();
    ASSERT_TRUE (waitForMessages (waitForConnection(), "PLUG", 1));
    expectPromptShutdown();
}

TEST_F (CommunicatorTest, ShutdownIsPromptDuringThePauseAfterAFailedConnect)
{
    // Nobody listens (refused at once), or no IPv4 address at all (never looked up): both are
    // failed attempts followed by the 2 s pause.
    for (const auto& hubAddress : { address, std::string ("hub.invalid") })
    {
        SCOPED_TRACE (hubAddress);
        link = std::make_unique<MasterCommunicator> (&handler);
        ASSERT_TRUE (link->start (hubAddress, InstanceName));
        ASSERT_TRUE (eventually ([&] { return link->connectAttemptCount() >= 1; }, 5s));
        expectPromptShutdown();
        EXPECT_EQ (link->connectAttemptCount(), 1u);
    }
}

TEST_F (CommunicatorTest, ShutdownIsPromptDuringAConnectThatGetsNoAnswer)
{
    // A listener whose accept queue is full drops further connection requests unanswered.
    Poco::Net::ServerSocket silent;
    silent.bind (Poco::Net::SocketAddress (address, HubProtocol::Port), true);
    silent.listen (0);
    std::vector<Poco::Net::StreamSocket> fillers (3);
    for (auto& filler : fillers)
        filler.connectNB (Poco::Net::SocketAddress (address, HubProtocol::Port));

    LinkTiming timing;
    timing.connectTimeout = 10s;
    startLink (timing);

    // No condition to wait for: the link is inside its connect for the next 10 s.
    std::this_thread::sleep_for (200ms);
    EXPECT_EQ (link->connectAttemptCount(), 0u);
    expectPromptShutdown();
}

TEST_F (CommunicatorTest, ShutdownIsPromptWhileASendIsBlocked)
{
    ASSERT_TRUE (hub.start());
    startLink();
    ASSERT_TRUE (handler.waitForStateCount (State::Connected, 1));

    // The hub stops reading; once every buffer is full the queue stops draining.
    hub.setReading (false);
    auto large = WireFormat::encodeControlChange (1, 1).toVector();
    large.resize (PacketQueue::SlotSize); // padded, so that the buffers fill quickly

    const auto fillQueue = [&] {
        for (int i = 0; i < 512; ++i)
            link->queuePacket (large.data(), large.size());

        return link->queuedPacketCount() >= PacketQueue::Capacity;
    };

    ASSERT_TRUE (eventually (fillQueue, 20s));

    expectPromptShutdown();
}
