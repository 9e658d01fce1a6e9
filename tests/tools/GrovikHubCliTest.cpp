/*
 * Runs the grovik-hub tool against an emulated hub in the test process and judges it by exit code,
 * printed text, the values the emulator stored and the files left in a temporary home. The fixture
 * starts the emulator with three units, and a plug-in-like link can take one of them so that
 * commands meet a held unit. Where the hub itself must fail, MisbehavingHub takes over the
 * emulator's address and port, so the emulator has to be stopped first. Most commands run as a
 * child process; the last test calls the tool in process, because it has to supply the name lookup
 * and the interrupt flag.
 */
#include "tools/grovik-hub/GrovikHubCli.h"
#include "hub/MasterCommunicator.h"
#include "plugin/ParameterTable.h"
#include "recall/EarlierSettingsFolder.h"
#include "recall/UnitMemoryStore.h"
#include "settings/Utf8Path.h"
#include "tests/hub/HubTestSupport.h"
#include "tests/support/Wine.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/grovik-hub/ExitCodes.h"
#include "tools/grovik-hub/UserFolders.h"
#include "tools/hub-emulator/HubEmulator.h"
#include "tools/hub-emulator/HubMessages.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#if defined(_WIN32)
#include <Poco/Net/Net.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using ToolTest::run;

namespace
{
#if defined(_WIN32)
    using Socket = SOCKET;
    // Winsock's SOCKET is unsigned, so a failed call is recognised by comparing with this value; a
    // test for less than zero would not hold there.
    const Socket NoSocket = INVALID_SOCKET;
    constexpr int SHUT_RDWR = SD_BOTH;
    constexpr int MSG_NOSIGNAL = 0; // no SIGPIPE there
    int closeSocket (Socket socket) { return ::closesocket (socket); }
    // Gives WSAPoll the POSIX name and argument order, so that misbehave needs no platform branch
    // of its own.
    int poll (pollfd* fds, unsigned long count, int timeoutMs) { return ::WSAPoll (fds, count, timeoutMs); }
#else
    using Socket = int;
    constexpr Socket NoSocket = -1;
    int closeSocket (Socket socket) { return ::close (socket); }
#endif

    using Values = std::array<uint16_t, HubProtocol::ParameterCount>;

    // The array index becomes the control's id, so 201 at index 21 is written as id 21 with value
    // 201.0. All 22 controls are written, zeros included, which makes the preset replace the
    // unit's whole state.
    std::string presetText (const Values& values)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Parameters version=\"1.2.2\">\r\n";

        for (size_t id = 0; id < values.size(); ++id)
            text += "  <PARAM id=\"" + std::to_string (id) + "\" value=\"" + std::to_string (values[id]) + ".0\"/>\r\n";

        return text + "</Parameters>\r\n";
    }

    // Draws each value from 0 up to and including that control's maximum, so the result is a
    // preset the tool has to accept. The generator is passed by reference and moves on, so
    // successive calls give different presets.
    Values randomValues (std::mt19937& random)
    {
        Values values {};

        for (size_t id = 0; id < values.size(); ++id)
            values[id] = static_cast<uint16_t> (std::uniform_int_distribution<int> (0, GrovikParameters::Table[id].maximum) (random));

        return values;
    }

    // A hub for one client that answers its registration with one free unit, and then, asked
    // for the unit, misbehaves as told.
    class MisbehavingHub
    {
    public:
        // A failing case is traced by the number of its enumerator, from 0 for
        // ResetsWithoutReading to 3 for Refuses, so reordering them changes what the trace means.
        enum class Misdeed
        {
            ResetsWithoutReading, // grants, then resets the connection once the values wait unread
            LosesTheUnit,         // grants and reports the unit lost ("CTHL") at once
            RefusesAfterGranting, // grants, then answers the request again with a refusal
            Refuses               // refuses the request
        };

        // The socket is bound and listening before the thread starts, so a client may connect as
        // soon as the constructor returns. If bind or listen fails no thread is started, and the
        // test learns of it through isListening.
        MisbehavingHub (const std::string& address, std::string unitId, Misdeed misdeed)
            : unit (std::move (unitId))
            , what (misdeed)
        {
#if defined(_WIN32)
            // Winsock must be started before the first socket call; the destructor makes the
            // matching call once the sockets are closed.
            Poco::Net::initializeNetwork();
#endif
            listener = ::socket (AF_INET, SOCK_STREAM, 0);
            // One hub follows another on the same address and port within a test. On POSIX systems
            // the remains of a connection closed just before could otherwise make bind fail.
            const int on = 1;
            ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*> (&on), sizeof (on));

            sockaddr_in where {};
            where.sin_family = AF_INET;
            where.sin_port = htons (HubProtocol::Port);
            ::inet_pton (AF_INET, address.c_str(), &where.sin_addr);
            // Listen is tried only after bind has worked. One client is served in the life of the
            // object, so a backlog of 1 is enough.
            listening = ::bind (listener, reinterpret_cast<sockaddr*> (&where), sizeof (where)) == 0 && ::listen (listener, 1) == 0;

            if (listening)
                thread = std::thread ([this] { serve(); });
        }

        // The order matters: first the calls that serve may be blocked in are woken, then the
        // thread is joined, and then what is left of the sockets is closed. Joining first could
        // wait for ever on an accept that no client answers.
        ~MisbehavingHub()
        {
#if defined(_WIN32)
            closeSocket (std::exchange (listener, NoSocket)); // wakes accept, where shutdown does not
#else
            ::shutdown (listener, SHUT_RDWR); // wakes accept
#endif
            // The connection is shut down here but not closed: serve owns the descriptor and
            // closes it on its way out, and the join below waits for that.
            if (const auto fd = client.load(); fd != NoSocket)
                ::shutdown (fd, SHUT_RDWR); // wakes a read
            // When bind or listen failed the thread was never started, and joining such a thread
            // would throw.
            if (thread.joinable())
                thread.join();
            // On Windows the listener was already exchanged for NoSocket above. Elsewhere it is
            // closed only now, when the thread no longer uses it, so its number cannot be given to
            // another file while accept still holds it.
            if (listener != NoSocket)
                closeSocket (listener);
#if defined(_WIN32)
            Poco::Net::uninitializeNetwork();
#endif
        }

        bool isListening() const { return listening; }

    private:
        // Runs on the hub's own thread: accepts one client, answers its messages until it asks for
        // the unit, then hands the connection to misbehave. A client that leaves before asking
        // skips that step.
        void serve()
        {
            // Comes back with an error when the destructor wakes it without a client having
            // connected, and the thread then ends.
            const auto fd = ::accept (listener, nullptr, nullptr);
            if (fd == NoSocket)
                return;
            client = fd;

            // TCP carries bytes without message bounds, so one recv may bring part of a packet or
            // several. The parser lives outside the loop to keep an unfinished packet for the next
            // round.
            HubStreamParser parser;
            std::array<uint8_t, 1024> buffer;
            // Looked at only between reads, so messages that arrived in the same read as the
            // request are still answered before the hub misbehaves.
            bool asked = false;

            while (! asked)
            {
                const auto got = ::recv (fd, reinterpret_cast<char*> (buffer.data()), static_cast<int> (buffer.size()), 0);
                // Zero means the client closed the connection and a negative result is an error;
                // both leave asked false.
                if (got <= 0)
                    break;

                parser.feed (buffer.data(), static_cast<size_t> (got), [&] (std::span<const uint8_t> packet) {
                    for (const auto& message : HubStreamParser::parseMessages (packet))
                    {
                        // Each message gets a packet of its own. Types that match neither branch,
                        // such as a keep-alive, leave the packet empty, and nothing is sent for
                        // them.
                        PacketWriter answer;

                        if (message.type == "PLUG")
                        {
                            // The registration is answered with the client's own name and code,
                            // and the unit is listed in the same packet, so the client learns of
                            // both together.
                            answer.addRegistration (message.name, message.registrationCode);
                            answer.addAvailableHardware (unit, 1);
                        }
                        else if (message.type == "HATG" && message.name == unit)
                        {
                            asked = true;
                            // 1 grants and 0 refuses. Three of the four misdeeds therefore begin
                            // with a true grant, and the client goes on to send its values.
                            answer.addHardwareTarget (unit, what == Misdeed::Refuses ? 0 : 1);
                        }

                        if (answer.messageCount() > 0)
                            sendAll (fd, answer.finish());
                    }
                });
            }

            if (asked)
                misbehave (fd);

            // Cleared before the close, so that a destructor running later finds NoSocket and
            // leaves a number alone that the system may have given out again.
            client = NoSocket;
            closeSocket (fd);
        }

        // Called once, after the request was answered. LosesTheUnit and RefusesAfterGranting send
        // one more packet; Refuses has already done its deed and sends nothing further.
        void misbehave (Socket fd)
        {
            PacketWriter after;

            if (what == Misdeed::LosesTheUnit)
                after.addConnectionLost (unit, 0);
            else if (what == Misdeed::RefusesAfterGranting)
                after.addHardwareTarget (unit, 0);

            if (after.messageCount() > 0)
                sendAll (fd, after.finish());

            if (what == Misdeed::ResetsWithoutReading)
            {
                // Closing with unread bytes resets the connection; no linger makes sure of it.
                pollfd waiting { fd, POLLIN, 0 };
                // Waits up to 10 seconds for the values to arrive but does not read them.
                // Returning earlier would close a connection with nothing unread in it.
                poll (&waiting, 1, 10000);
                // Linger switched on with a time of 0 makes the close drop the connection at once.
                // The close itself is done by serve, after this method returns.
                const linger none { 1, 0 };
                ::setsockopt (fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*> (&none), sizeof (none));
                return;
            }

            // Otherwise everything is read, and the connection closed in order once the client has.
            std::array<uint8_t, 1024> buffer;
            // Reads until the client closes or an error comes. If the hub closed first with values
            // unread, the client could see a reset in place of the answer this case is about.
            while (::recv (fd, reinterpret_cast<char*> (buffer.data()), static_cast<int> (buffer.size()), 0) > 0)
            {
            }
        }

        // Send may take fewer bytes than offered, so the loop goes on from where it stopped: of 40
        // bytes with 25 taken, the next call offers the 15 from offset 25.
        static void sendAll (Socket fd, const EncodedPacket& packet)
        {
            for (size_t sent = 0; sent < packet.size();)
            {
                // Without this flag, writing to a connection the client has closed would raise
                // SIGPIPE on POSIX systems and end the whole test process.
                const auto result = ::send (fd, reinterpret_cast<const char*> (packet.data() + sent), static_cast<int> (packet.size() - sent), MSG_NOSIGNAL);
                // A client that has gone is no failure here; the test judges the tool by its exit
                // code.
                if (result <= 0)
                    return;
                sent += static_cast<size_t> (result);
            }
        }

        const std::string unit;
        const Misdeed what;
        Socket listener = NoSocket;
        // Set before the thread starts and not changed afterwards, so it can be read without a
        // lock.
        bool listening = false;
        // Atomic because the serving thread writes it while the destructor reads it from the
        // test's thread.
        std::atomic<Socket> client { NoSocket };
        std::thread thread;
    };

    // An emulator on the test's own address, the tool's HOME, and a plug-in-like link that can
    // hold a unit.
    class GrovikHubCliTest : public ::testing::Test
    {
    protected:
        // A fatal failure here keeps the test body from running, but TearDown still runs, so it
        // must cope with a hub that did not start.
        void SetUp() override
        {
            HubEmulator::Options options;
            options.address = address;
            options.units = { "GRVK000001", "GRVK000002", "GRVK000003" };
            hub = std::make_unique<HubEmulator> (options);
            ASSERT_TRUE (hub->start());
        }

        // The link is shut down first, so it ends from its own side and does not see its hub
        // vanish. Some tests never start the link or have already stopped the hub, so both calls
        // must bear that.
        void TearDown() override
        {
            plugin.shutdown();
            hub->stop();
        }

        // The plug-in instance takes the unit, as a user's choice in its window does.
        void pluginHolds (const std::string& unit)
        {
            // A failed ASSERT leaves only this helper, and the calling test carries on. Each step
            // waits for the one before: connected, then asked, then granted. On return the hub
            // therefore counts the plug-in as the holder.
            ASSERT_TRUE (plugin.start (address, "0123456789abcdef0123456789abcdef"));
            ASSERT_TRUE (pluginHandler.waitForStateCount (VnxConnectionState::Connected, 1));
            const auto request = WireFormat::encodeHardwareTarget (unit);
            ASSERT_TRUE (plugin.queuePacket (request.data(), request.size()));
            ASSERT_TRUE (pluginHandler.waitForCommand ("HATG(" + unit + ",true)"));
        }

        std::vector<std::string> withHub (std::vector<std::string> arguments) const
        {
            // Options for the hub go before the command: "units" alone becomes "--hub", the
            // address, "units". The list is taken by value, so a caller looping over commands
            // keeps its own unchanged.
            arguments.insert (arguments.begin(), { "--hub", address });
            return arguments;
        }

        // The unit must be one the emulator knows, as the result is dereferenced without a check.
        // The values are returned as a copy, which later packets cannot change.
        Values storedValues (const std::string& unit) const { return hub->unit (unit)->values; }

        // The units' memory where the plug-in keeps it: beside its settings file.
        static UnitMemoryStore unitMemory (const ToolTest::TemporaryFolder& in)
        {
#if defined(__APPLE__)
            // On macOS applications keep their settings below Library/Application Support in the
            // home; on the other platforms the tests place the folder directly in the home they
            // give the tool.
            return UnitMemoryStore (Utf8Path::fromUtf8 (in.file ("Library/Application Support/Vinnex Pro Audio/Grovik Control Units")));
#else
            return UnitMemoryStore (Utf8Path::fromUtf8 (in.file ("Vinnex Pro Audio/Grovik Control Units")));
#endif
        }

        UnitMemoryStore unitMemory() const { return unitMemory (home); }

        // Takes the address as a parameter, since the emulator's differs from the ones a user
        // would have: the location must say Remote for the file to name a hub by address.
        static std::string settingsText (const std::string& hubAddress)
        {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"HubLocation\" val=\"Remote\"/>\n"
                   "  <VALUE name=\"masteripaddress\" val=\"" +
                   hubAddress + "\"/>\n</PROPERTIES>\n";
        }

        // Uses the system clock and not a steady one, because the result is compared with times
        // that another process stamped into the unit memory, in milliseconds since 1970.
        static std::int64_t nowMs()
        {
            return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::system_clock::now().time_since_epoch()).count();
        }

        const std::string address = ToolTest::testAddress();
        ToolTest::TemporaryFolder home;
        std::unique_ptr<HubEmulator> hub;
        // Declared before the link that points to it. Members are destroyed in reverse order, so
        // the link is gone before its handler.
        HubTest::RecordingHandler pluginHandler;
        MasterCommunicator plugin { &pluginHandler };
    };
} // namespace

// The tool must run beside the test here, since the removal has to happen while it is still
// listening; that is why it is started as a Process and finished later.
TEST_F (GrovikHubCliTest, UnitsListsAvailableHeldAndRemovedUnits)
{
    pluginHolds ("GRVK000002");

    // The hub reports a removal while the tool listens: the list is complete only after a quiet
    // time, here longer than the keep-alive interval. The tool's first keep-alive comes after the
    // hub's answer to its registration has gone out, and the removal after that.
    ToolTest::Process units (withHub ({ "units", "--quiet-time", "2500" }), home.path());
    // The plug-in connected first and is client 1, so the tool is client 2.
    ASSERT_TRUE (hub->waitUntil ([this] { return ! hub->messagesFrom (2, "PING").empty(); }, 5s));
    hub->removeUnit ("GRVK000003");

    const auto table = units.finish();
    EXPECT_EQ (table.exitCode, ExitCodes::Done) << table.err;
    EXPECT_EQ (table.out, "UNIT        STATE\n"
                          "GRVK000001  available\n"
                          "GRVK000002  held by another client\n"
                          "GRVK000003  removed\n");

    // This second run registers after the removal, so the hub no longer lists GRVK000003 at all.
    // The state "removed" is for units that go while the tool listens.
    const auto json = run (withHub ({ "units", "--json" }), home.path());
    EXPECT_EQ (json.exitCode, ExitCodes::Done) << json.err;
    EXPECT_EQ (json.out, "[\n"
                         "  {\"unit\": \"GRVK000001\", \"state\": \"available\"},\n"
                         "  {\"unit\": \"GRVK000002\", \"state\": \"held\"}\n"
                         "]\n");
}

// The command is given without withHub, so the settings file is the one place the address can come
// from. Seeing the emulator's unit in the output shows that it was read from there.
TEST_F (GrovikHubCliTest, HubDefaultsToTheAddressInThePluginSettings)
{
    ToolTest::writeFile (home.file ("Vinnex Pro Audio/Grovik Control.xml"), settingsText (address));

    const auto result = run ({ "units" }, home.path());
    EXPECT_EQ (result.exitCode, ExitCodes::Done) << result.err;
    EXPECT_NE (result.out.find ("GRVK000001  available"), std::string::npos);
}

TEST_F (GrovikHubCliTest, SendPutsThePresetIntoTheUnit)
{
    // The position is the control's id: the 4 at index 17 is Release at 100 ms, and the 201 at
    // index 21 is Threshold at 11.60 dB. Both rows are looked for below.
    const Values values { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 2, 5, 4, 3, 12, 1, 5, 4, 11, 2, 7, 201 };
    const auto preset = home.file ("Bright.vpf");
    ToolTest::writeFile (preset, presetText (values));

    const auto dryRun = run (withHub ({ "send", "GRVK000001", preset, "--dry-run" }), home.path());
    EXPECT_EQ (dryRun.exitCode, ExitCodes::Done) << dryRun.err;
    EXPECT_NE (dryRun.out.find ("would send 22 value(s) to GRVK000001:"), std::string::npos);
    EXPECT_NE (dryRun.out.find ("  21  Threshold                  201  11.60 dB\n"), std::string::npos) << dryRun.out;
    // Must stay ahead of the real send: the count of 0 shows that a dry run does not even connect.
    EXPECT_EQ (hub->connectionCount(), 0u);

    const auto result = run (withHub ({ "send", "GRVK000001", preset }), home.path());
    EXPECT_EQ (result.exitCode, ExitCodes::Done) << result.err;
    // An empty error stream also shows that no warning was printed about the unit memory.
    EXPECT_EQ (result.err, "");
    EXPECT_NE (result.out.find ("sent 22 value(s) to GRVK000001:"), std::string::npos);
    EXPECT_NE (result.out.find ("  17  Release                      4  100 ms\n"), std::string::npos) << result.out;
    EXPECT_EQ (storedValues ("GRVK000001"), values);

    // One batch of 22 control messages.
    const auto batches = hub->messagesFrom (1, "CTRL");
    // The tool is client 1 because the dry run never connected. The preset holds zeros where the
    // unit already had zeros, so 22 messages show that unchanged controls are sent as well.
    EXPECT_EQ (batches.size(), 22u);
}

// Values lost as the process closes its connection would depend on timing, and a single run could
// miss that. All runs go to the same unit, so each preset must replace what the one before left.
TEST_F (GrovikHubCliTest, SendOverManyRunsAlwaysLeavesThePresetsValues)
{
    // A fixed seed gives the same presets in each test run, so a failure can be repeated. The run
    // number in the trace tells which of the 20 it was.
    std::mt19937 random (1234);
    const auto preset = home.file ("Random.vpf");

    for (int runNumber = 0; runNumber < 20; ++runNumber)
    {
        SCOPED_TRACE (runNumber);
        const auto values = randomValues (random);
        ToolTest::writeFile (preset, presetText (values));

        const auto result = run (withHub ({ "send", "GRVK000002", preset }), home.path());
        ASSERT_EQ (result.exitCode, ExitCodes::Done) << result.err;
        // Read once the process has gone: everything it sent had arrived by then.
        ASSERT_EQ (storedValues ("GRVK000002"), values);
    }
}

TEST_F (GrovikHubCliTest, AHeldUnitIsRefusedUnlessTaken)
{
    pluginHolds ("GRVK000001");
    // No entry is 0, while the emulator's unit starts with zeros throughout. A refused send that
    // still changed even one control would therefore show.
    const Values values { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 5, 5, 5, 12, 3, 5, 5, 12, 3, 7, 255 };
    const auto preset = home.file ("Loud.vpf");
    ToolTest::writeFile (preset, presetText (values));

    const auto refused = run (withHub ({ "send", "GRVK000001", preset }), home.path());
    EXPECT_EQ (refused.exitCode, ExitCodes::UnitRefused);
    EXPECT_NE (refused.err.find ("held by another client; --take takes it over"), std::string::npos) << refused.err;
    // The plug-in connected first, so client 1 still being the holder means the refused command
    // took nothing away from it.
    EXPECT_EQ (hub->unit ("GRVK000001")->holder, HubEmulator::ClientId { 1 });
    EXPECT_EQ (storedValues ("GRVK000001"), Values {});

    const auto taken = run (withHub ({ "send", "GRVK000001", preset, "--take" }), home.path());
    EXPECT_EQ (taken.exitCode, ExitCodes::Done) << taken.err;
    EXPECT_EQ (storedValues ("GRVK000001"), values);

    // The plug-in instance that held it is told it was taken over.
    EXPECT_TRUE (pluginHandler.waitForCommand ("CTHL(GRVK000001,1)"));
}

// The first set shows which spellings reach the unit, the loop which ones are refused, and the
// last set that panel markings give the same kind of values. The expected values build up across
// all three.
TEST_F (GrovikHubCliTest, SetTakesNamesAndIdsAndChecksRangesBeforeConnecting)
{
    const auto result = run (withHub ({ "set", "GRVK000003", "threshold=128", "14=9", "Bandpass Low Frequency=3", "SATURATION 2ND=2" }), home.path());
    EXPECT_EQ (result.exitCode, ExitCodes::Done) << result.err;
    EXPECT_NE (result.out.find ("  21  Threshold                  128  0.20 dB\n"), std::string::npos) << result.out;

    // Starts from zeros because set sends just the controls it is given: "threshold" is id 21,
    // "Bandpass Low Frequency" id 12 and "SATURATION 2ND" id 10.
    auto expected = Values {};
    expected[21] = 128;
    expected[14] = 9;
    expected[12] = 3;
    expected[10] = 2;
    EXPECT_EQ (storedValues ("GRVK000003"), expected);

    // Taken after the good command, so that the comparison below covers the refused ones alone.
    const auto connections = hub->connectionCount();

    // Covers values beyond either end, ids and names that do not exist, missing parts and unknown
    // markings. A bare number is a raw value: "Release=30" is refused although "Release=30ms" is
    // accepted, and "Ratio=1.5" although the panel shows 1.5 : 1.
    for (const auto& wrong : { "Threshold=256", "21=-1", "14=13", "Ratio=1.5", "Ratio=", "22=1", "Volume=3", "=3", "Threshold", "Release=30", "Release=30 Hz",
                               "Release=fast", "Hard Bypass=yes", "Saturation 2nd=Medium" })
    {
        SCOPED_TRACE (wrong);
        // A valid assignment stands before the wrong one. Attack, id 16, must still be 0
        // afterwards, which shows that one bad argument stops the whole command.
        const auto refused = run (withHub ({ "set", "GRVK000003", "Attack=1", wrong }), home.path());
        EXPECT_EQ (refused.exitCode, ExitCodes::BadArguments);
        EXPECT_FALSE (refused.err.empty());
    }

    EXPECT_EQ (hub->connectionCount(), connections);
    EXPECT_EQ (storedValues ("GRVK000003"), expected);

    // The panel's markings, with or without a space, in any case, a comma for the point.
    const auto marked = run (withHub ({ "set", "GRVK000003", "Release=30ms", "Threshold=-8,5dB", "Hard Bypass=On", "Saturation 2nd=low", "Attack=0.75 MS" }), home.path());
    EXPECT_EQ (marked.exitCode, ExitCodes::Done) << marked.err;
    EXPECT_NE (marked.out.find ("  17  Release                      2  30 ms\n"), std::string::npos) << marked.out;
    // Carries on from the first set: 30 ms is value 2 and -8.5 dB is 96. Ids 12 and 14 were not
    // named this time and must keep their 3 and 9.
    expected[17] = 2;
    expected[21] = 96;
    expected[0] = 1;
    expected[10] = 1;
    expected[16] = 1;
    EXPECT_EQ (storedValues ("GRVK000003"), expected);
}

TEST_F (GrovikHubCliTest, WatchShowsTheGrantKnobsAndMeterOfATakenUnit)
{
    // The memory of the unit follows what watch sees while it holds the unit.
    const UnitSnapshot known { { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 1, 3, 17 }, 1000 };
    // Must be written before watch starts. A turned knob tells one value, and the other 21 in the
    // updated memory can come only from here.
    ASSERT_EQ (unitMemory().write ("GRVK000001", known), UnitMemoryStore::WriteResult::Written);

    // Watch runs until it is interrupted, so it is started as a Process and its output is waited
    // for step by step.
    ToolTest::Process watch (withHub ({ "watch", "GRVK000001", "--take" }), home.path());
    ASSERT_TRUE (watch.waitForOutput ("  available GRVK000001\n")) << watch.output();
    ASSERT_TRUE (watch.waitForOutput ("  granted GRVK000001\n")) << watch.output();

    // Taken before the knob is turned, to give the lowest time the updated memory may carry. The
    // 1000 written above lies far below it, so a memory that kept its old time would fail.
    const auto turned = nowMs();
    hub->turnKnob ("GRVK000001", 14, 7);
    ASSERT_TRUE (watch.waitForOutput ("  control GRVK000001 14 Bandpass Gain 7 (0.5 dB)\n")) << watch.output();

    // Each line starts with the local time, to the millisecond.
    const auto firstLine = watch.output().substr (0, watch.output().find ('\n'));
    EXPECT_TRUE (std::regex_match (firstLine, std::regex (R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  available GRVK000001)"))) << firstLine;

    hub->startMeter ("GRVK000001", 200);
    ASSERT_TRUE (watch.waitForOutput ("meter GRVK000001 ")) << watch.output();
    hub->stopMeter ("GRVK000001");

    // Availability of other units is not this watch's business; a take-over is.
    hub->removeUnit ("GRVK000002");
    // The request that takes a free unit also takes one that another client holds. The tool sees
    // it as a loss, shown as "reclaimed".
    pluginHolds ("GRVK000001");
    ASSERT_TRUE (watch.waitForOutput ("  lost GRVK000001 reclaimed\n")) << watch.output();

    const auto remembered = unitMemory().read ("GRVK000001");
    ASSERT_TRUE (remembered);
    // Control 14 was 5 in the memory and is 7 after the turn; everything else must be as it was
    // written.
    auto expected = known.values;
    expected[14] = 7;
    EXPECT_EQ (remembered->values, expected);
    EXPECT_GE (remembered->timeMs, turned);
    const auto shown = run ({ "show", "GRVK000001" }, home.path());
    EXPECT_NE (shown.out.find ("  14  Bandpass Gain                7  0.5 dB\n"), std::string::npos) << shown.out;

#if defined(_WIN32)
    // The skip comes after the checks above, so on Windows they still run and a failure among them
    // still counts.
    GTEST_SKIP() << "no Ctrl-C for a child without a console: how an interrupted watch ends is not checked";
#else
    watch.interrupt();
    const auto result = watch.finish();
    // Interrupting is the normal way to end a watch, so the code is Done here and not Interrupted,
    // as it is for a command cut off during its lookup.
    EXPECT_EQ (result.exitCode, ExitCodes::Done) << result.err;
    // GRVK000002 was removed from the hub during the watch, so its absence shows that events of
    // other units are left out.
    EXPECT_EQ (result.out.find ("GRVK000002"), std::string::npos);
#endif
}

TEST_F (GrovikHubCliTest, WatchWithoutTakeShowsOnlyAvailabilityAsJson)
{
    ToolTest::Process watch (withHub ({ "watch", "--json" }), home.path());
    // Waits for the last of the three units, so that the first listing is out before the plug-in
    // changes a state.
    ASSERT_TRUE (watch.waitForOutput ("\"event\": \"availability\", \"unit\": \"GRVK000003\", \"state\": \"available\"}\n")) << watch.output();
    // The JSON time is UTC, with a T and a closing Z, while the plain output shows local time.
    EXPECT_TRUE (std::regex_search (watch.output(), std::regex (R"(^\{"time": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", "event": )"))) << watch.output();

    pluginHolds ("GRVK000001");
    ASSERT_TRUE (watch.waitForOutput ("\"event\": \"availability\", \"unit\": \"GRVK000001\", \"state\": \"held\"}\n")) << watch.output();
    hub->turnKnob ("GRVK000001", 14, 7); // goes to the holder only

#if defined(_WIN32)
    GTEST_SKIP() << "no Ctrl-C for a child without a console: how an interrupted watch ends is not checked";
#else
    watch.interrupt();
    const auto result = watch.finish();
    EXPECT_EQ (result.exitCode, ExitCodes::Done) << result.err;
    // The tool did not take the unit, so the knob turned above went to the plug-in and must leave
    // no trace here.
    EXPECT_EQ (result.out.find ("control"), std::string::npos);
#endif
}

// Tells three failures apart: a hub that lacks the unit, no hub at all, and a hub that accepts but
// stays silent. The last two share an exit code and differ in their message.
TEST_F (GrovikHubCliTest, ExitCodesForAMissingHubAndAnUnknownUnit)
{
    const auto unknown = run (withHub ({ "set", "GRVK000404", "Attack=1" }), home.path());
    EXPECT_EQ (unknown.exitCode, ExitCodes::UnitUnknown);
    EXPECT_NE (unknown.err.find ("does not offer unit GRVK000404"), std::string::npos) << unknown.err;

    hub->stop();
    const auto missing = run (withHub ({ "units", "--timeout", "2" }), home.path());
    EXPECT_EQ (missing.exitCode, ExitCodes::HubUnreachable);
    EXPECT_NE (missing.err.find ("cannot reach the hub at " + address + ", port 33017"), std::string::npos) << missing.err;

    // A hub that accepts the connection but never answers the registration.
    hub->setRegistrationAnswer (HubEmulator::RegistrationAnswer::None);
    // The same emulator is started again on the same address, now silent, which is why the answer
    // had to be changed while it was stopped.
    ASSERT_TRUE (hub->start());
    // The limit may be a fraction of a second; a short one keeps the test quick, as the tool has
    // to wait it out in full.
    const auto silent = run (withHub ({ "units", "--timeout", "0.3" }), home.path());
    EXPECT_EQ (silent.exitCode, ExitCodes::HubUnreachable);
    EXPECT_NE (silent.err.find ("did not answer within 0.3 s"), std::string::npos) << silent.err;
}

TEST_F (GrovikHubCliTest, HostilePresetFilesGiveTheBadFileCodeAndNeverHang)
{
    const auto folder = home.file ("presets");
    std::filesystem::create_directories (Utf8Path::fromUtf8 (folder));
    const auto valid = presetText (Values {});
    std::string overTheBound = valid;

    // Adds whole comment lines of 49 bytes until the text passes 65,536, so it ends between 65,537
    // and 65,585 bytes. It stays well-formed with valid values, which leaves its size as the one
    // reason to refuse it.
    while (overTheBound.size() <= 64 * 1024)
        overTheBound.insert (overTheBound.find ("</Parameters>"), "<!-- padding padding padding padding padding -->\n");

    // Each makes its thing at the path it is given, false when it cannot be made here.
    const auto file = [] (const std::string& text) { return [text] (const std::string& p) { ToolTest::writeFile (p, text); return true; }; };
#if defined(_WIN32)
    const std::string device = "\\\\.\\NUL";
#else
    // This device never ends, so a reader that waits for the end of the file would not return.
    const std::string device = "/dev/zero";
#endif
    // Pairs a name for the trace with a function that makes the entry. The functions run inside
    // the loop, just before the command, and one that returns false has its case passed over.
    std::vector<std::pair<std::string, std::function<bool (const std::string&)>>> hostile {
        { "missing", [] (const std::string&) { return true; } },
        { "4 GB file", [] (const std::string& p) {
             // resize_file needs a file that exists, so an empty one is made first.
             ToolTest::writeFile (p, "");
             std::error_code error;
             // Sets the length to 4,294,967,296 bytes without writing them, which many file
             // systems store without using the space. One that cannot hold such a file gives an
             // error, and the case is passed over.
             std::filesystem::resize_file (Utf8Path::fromUtf8 (p), std::uintmax_t { 4 } << 30, error);
             return ! error;
         } },
        { "one byte over the bound", file (overTheBound) },
        { "link to a device", [&] (const std::string& p) { return ToolTest::makeLink (device, p); } },
        { "link to itself", [] (const std::string& p) { return ToolTest::makeLink (p, p); } },
        { "folder", [] (const std::string& p) { return std::filesystem::create_directory (Utf8Path::fromUtf8 (p)); } },
        { "garbled XML", file (valid.substr (0, valid.size() / 2)) },
        { "not XML", file ("threshold=128\n") },
        { "the settings file", file ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"HubLocation\" val=\"Local\"/>\n</PROPERTIES>\n") },
        { "another root", file ("<Preset><PARAM id=\"21\" value=\"1\"/></Preset>") },
        { "no control of ours", file ("<Parameters><PARAM id=\"22\" value=\"1\"/><PARAM id=\"01\" value=\"1\"/></Parameters>") },
    };
#if ! defined(_WIN32) // neither a fifo nor a mode that takes reading away from the owner there
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here.
    hostile.emplace_back ("named pipe", [] (const std::string& p) { return ::mkfifo (p.c_str(), 0600) == 0; });
    // Root can read a file whatever its mode, so the case says nothing when the tests run as root
    // and is passed over.
    hostile.emplace_back ("unreadable", [&] (const std::string& p) { ToolTest::writeFile (p, valid); return ::geteuid() != 0 && ::chmod (p.c_str(), 0) == 0; });
#endif

    int number = 0;

    for (const auto& [kind, make] : hostile)
    {
        SCOPED_TRACE (kind);
        // Each case gets a path of its own, so no entry has to be cleared away before the next one
        // is made.
        const auto path = folder + "/hostile" + std::to_string (number++) + ".vpf";

        if (! make (path))
            continue;

        // The 10 second limit turns a command that hangs into a failure of this case and keeps the
        // rest of the tests running.
        const auto result = run (withHub ({ "send", "GRVK000001", path }), home.path(), 10s);
        EXPECT_EQ (result.exitCode, ExitCodes::BadFile) << result.err;
        EXPECT_NE (result.err.find ("cannot use preset"), std::string::npos) << result.err;
    }

    // A device named as the preset itself; on Windows also by the names that open one anywhere.
#if defined(_WIN32)
    const std::string devices[] = { device, "NUL", "CON", folder + "\\NUL" };
#else
    const std::string devices[] = { device, "/dev/null" };
#endif
    for (const auto& path : devices)
    {
        SCOPED_TRACE (path);
        const auto result = run (withHub ({ "send", "GRVK000001", path }), home.path(), 10s);
        EXPECT_EQ (result.exitCode, ExitCodes::BadFile) << result.err;
    }

    // Checked before connecting.
    EXPECT_EQ (hub->connectionCount(), 0u);
}

TEST_F (GrovikHubCliTest, BadArgumentsGiveTheUsageCode)
{
    // These are run without withHub, since several cases carry a --hub of their own. The file
    // a.vpf does not exist, yet the code must be BadArguments and not BadFile: the arguments are
    // judged before a preset is opened.
    const std::vector<std::vector<std::string>> wrong {
        {},
        { "list" },
        { "units", "GRVK000001" },
        { "units", "--take" },
        { "units", "--timeout", "soon" },
        { "units", "--timeout", "0" },
        { "units", "--hub" },
        { "--hub", "studio hub", "units" },
        { "--hub", "300.1.1.1", "units" },
        { "--hub", "1.2.3", "units" },
        { "send", "GRVK000001" },
        { "send", "GRVK000001", "a.vpf", "--json" },
        { "watch", "--take" },
        { "watch", "GRVK000001", "GRVK000002" },
        { "units", "--frobnicate" },
        { "show" },
        { "show", "GRVK000001", "GRVK000002" },
        { "params", "21" },
        { "send", "GRVK000001", "a.vpf", "--known" },
    };

    for (const auto& arguments : wrong)
    {
        SCOPED_TRACE (::testing::PrintToString (arguments));
        const auto result = run (arguments, home.path());
        EXPECT_EQ (result.exitCode, ExitCodes::BadArguments);
        // Complaints about arguments go to the error stream alone, so a script reading the output
        // gets nothing it could mistake for a result.
        EXPECT_EQ (result.out, "");
        EXPECT_FALSE (result.err.empty());
    }

    EXPECT_EQ (hub->connectionCount(), 0u);

    for (const std::string command : { "units", "send", "set", "watch" })
    {
        const auto help = run ({ command, "--help" }, home.path());
        EXPECT_EQ (help.exitCode, ExitCodes::Done);
        // rfind from position 0 can match only at the very start, so a result of 0 means that the
        // text begins with the usage line.
        EXPECT_EQ (help.out.rfind ("usage: grovik-hub [--hub HOST] " + command, 0), 0u) << help.out;
    }
}

// Goes through the ways a send can end without values reaching the unit, and checks after them
// that no memory was made; the successful send comes last.
TEST_F (GrovikHubCliTest, SendKeepsTheUnitMemoryOnlyOnceTheValuesHaveLeft)
{
    const Values values { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 2, 5, 4, 3, 12, 1, 5, 4, 11, 2, 7, 201 };
    const auto preset = home.file ("Bright.vpf");
    ToolTest::writeFile (preset, presetText (values));
    const auto memory = unitMemory();

    EXPECT_EQ (run (withHub ({ "send", "GRVK000001", preset, "--dry-run" }), home.path()).exitCode, ExitCodes::Done);
    EXPECT_FALSE (memory.read ("GRVK000001"));

    // Not granted: nothing reached the unit, so nothing is remembered.
    pluginHolds ("GRVK000001");
    // The plug-in holds the unit by now and --take is missing, so the hub is reached but the
    // values are not sent.
    EXPECT_EQ (run (withHub ({ "send", "GRVK000001", preset }), home.path()).exitCode, ExitCodes::UnitRefused);
    EXPECT_EQ (run (withHub ({ "send", "GRVK000404", preset }), home.path()).exitCode, ExitCodes::UnitUnknown);
    EXPECT_FALSE (memory.read ("GRVK000001"));
    EXPECT_FALSE (memory.read ("GRVK000404"));

    // The times before and after enclose the whole run, so the stamp in the memory must lie
    // between them. Equal times are allowed, as both clocks count whole milliseconds.
    const auto before = nowMs();
    const auto result = run (withHub ({ "send", "GRVK000001", preset, "--take" }), home.path());
    const auto after = nowMs();
    ASSERT_EQ (result.exitCode, ExitCodes::Done) << result.err;
    EXPECT_EQ (result.err, "");

    const auto remembered = memory.read ("GRVK000001");
    ASSERT_TRUE (remembered);
    EXPECT_EQ (remembered->values, values);
    EXPECT_EQ (storedValues ("GRVK000001"), values);
    EXPECT_GE (remembered->timeMs, before);
    EXPECT_LE (remembered->timeMs, after);
}

TEST_F (GrovikHubCliTest, SetUpdatesAnExistingUnitMemoryAndWritesNoneWithout)
{
    const auto memory = unitMemory();

    // Without a memory the other 21 values are unknown: nothing is written.
    const auto unknown = run (withHub ({ "set", "GRVK000002", "Threshold=128" }), home.path());
    EXPECT_EQ (unknown.exitCode, ExitCodes::Done) << unknown.err;
    EXPECT_EQ (storedValues ("GRVK000002")[21], 128);
    // Looks for the file itself: read also gives nothing for a file it cannot make sense of, and
    // would hide one that had been written.
    EXPECT_FALSE (std::filesystem::exists (memory.fileFor ("GRVK000002")));

    const UnitSnapshot earlier { { 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 2, 5, 4, 3, 12, 1, 5, 4, 11, 2, 7, 201 }, 1000 };
    ASSERT_EQ (memory.write ("GRVK000002", earlier), UnitMemoryStore::WriteResult::Written);

    // This and the next two commands must leave the memory alone, each for a different reason: a
    // dry run, one unknown control beside a good one, and a held unit.
    EXPECT_EQ (run (withHub ({ "set", "GRVK000002", "Threshold=9", "--dry-run" }), home.path()).exitCode, ExitCodes::Done);
    EXPECT_EQ (run (withHub ({ "set", "GRVK000002", "Threshold=9", "Volume=3" }), home.path()).exitCode, ExitCodes::BadArguments);
    pluginHolds ("GRVK000002");
    EXPECT_EQ (run (withHub ({ "set", "GRVK000002", "Threshold=9" }), home.path()).exitCode, ExitCodes::UnitRefused);
    // Compares the whole snapshot, so a new time stamp on unchanged values would fail as well.
    EXPECT_EQ (memory.read ("GRVK000002"), earlier);

    const auto before = nowMs();
    const auto result = run (withHub ({ "set", "GRVK000002", "threshold=9", "14=0", "--take" }), home.path());
    ASSERT_EQ (result.exitCode, ExitCodes::Done) << result.err;
    EXPECT_EQ (result.err, "");

    // Threshold goes from 201 to 9 and control 14 from 12 to 0; the other 20 values must come from
    // the earlier memory.
    auto expected = earlier.values;
    expected[21] = 9;
    expected[14] = 0;
    const auto remembered = memory.read ("GRVK000002");
    ASSERT_TRUE (remembered);
    EXPECT_EQ (remembered->values, expected);
    EXPECT_GE (remembered->timeMs, before);
}

TEST_F (GrovikHubCliTest, AHostileEntryAtTheUnitMemoryIsLeftAlone)
{
    const Values values { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 2, 5, 4, 3, 12, 1, 5, 4, 11, 2, 7, 201 };
    const auto preset = home.file ("Bright.vpf");
    ToolTest::writeFile (preset, presetText (values));

    const auto memory = unitMemory();
    // No memory has been written in this home yet, so the folder has to be made before something
    // can be placed in it.
    std::filesystem::create_directories (memory.getFolder());
    const auto path = Utf8Path::toUtf8 (memory.fileFor ("GRVK000003"));
    const auto elsewhere = home.file ("elsewhere.unit");
    const auto nowhere = home.file ("nowhere");
    // A valid memory for the very unit the commands address. A tool that followed the link would
    // find something to update, and the file's text would change.
    const auto someoneElses = UnitMemoryStore::format ("GRVK000003", { {}, 1000 });

    const std::vector<std::pair<std::string, std::function<bool()>>> hostile {
        { "folder", [&] { return std::filesystem::create_directory (Utf8Path::fromUtf8 (path)); } },
        { "link to a memory file", [&] { ToolTest::writeFile (elsewhere, someoneElses); return ToolTest::makeLink (elsewhere, path); } },
        { "dangling link", [&] { return ToolTest::makeLink (nowhere, path); } },
    };

    for (const auto& [kind, make] : hostile)
    {
        SCOPED_TRACE (kind);
        std::error_code ignored;
        // Clears the target of an earlier case, so that its existence below tells whether the
        // present case made one.
        std::filesystem::remove (Utf8Path::fromUtf8 (elsewhere), ignored);
        if (! make())
        {
            // A maker may fail only where the platform can lack links. Anywhere else the failure
            // stops the test, so that a case cannot drop out unnoticed.
            ASSERT_TRUE (ToolTest::MayLackLinks);
            continue;
        }
        const auto entry = ToolTest::entryKind (path);

        for (const std::vector<std::string>& command : { std::vector<std::string> { "send", "GRVK000003", preset },
                                                         std::vector<std::string> { "set", "GRVK000003", "Threshold=3" } })
        {
            SCOPED_TRACE (command[0]);
            const auto result = run (withHub (command), home.path());
            // The unit memory is a by-product: the unit still gets its values, and the command
            // still counts as done, when the memory cannot be kept.
            EXPECT_EQ (result.exitCode, ExitCodes::Done) << result.err;
            EXPECT_EQ (storedValues ("GRVK000003")[21], command[0] == "send" ? 201 : 3);

            // Left as it was, and what a link points at is untouched.
            EXPECT_EQ (ToolTest::entryKind (path), entry);
            // Writing through the dangling link would create its target, so the target must still
            // not exist.
            EXPECT_EQ (ToolTest::entryKind (nowhere), "none");
            if (ToolTest::entryKind (elsewhere) != "none")
            {
                EXPECT_EQ (ToolTest::readFile (elsewhere), someoneElses);
            }
            // The warning is looked for after send alone; what set prints on the error stream is
            // not checked.
            if (command[0] == "send")
            {
                EXPECT_NE (result.err.find ("warning: the memory of unit GRVK000003 was not updated"), std::string::npos) << result.err;
            }
        }

        // Removes a link itself and not what it points at. A folder must be empty to be removed
        // this way, so one that the tool had put a file into would make this throw.
        std::filesystem::remove (Utf8Path::fromUtf8 (path));
    }
}

TEST_F (GrovikHubCliTest, SendAndSetClaimNothingWhenTheHubDoesNotTakeTheValues)
{
    using Misdeed = MisbehavingHub::Misdeed;
    hub->stop(); // the misbehaving hubs take its address

    const Values values { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 2, 5, 4, 3, 12, 1, 5, 4, 11, 2, 7, 201 };
    const auto preset = home.file ("Bright.vpf");
    ToolTest::writeFile (preset, presetText (values));

    const auto memory = unitMemory();
    const UnitSnapshot known { { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 1, 3, 17 }, 1000 };
    ASSERT_EQ (memory.write ("GRVK000001", known), UnitMemoryStore::WriteResult::Written);

    // A loss after the grant and a refusal after it have codes of their own. A refusal counts the
    // same whether it comes at once or after a grant.
    const std::vector<std::pair<Misdeed, int>> cases {
        { Misdeed::ResetsWithoutReading, ExitCodes::LinkLost },
        { Misdeed::LosesTheUnit, ExitCodes::UnitLost },
        { Misdeed::RefusesAfterGranting, ExitCodes::UnitRefused },
        { Misdeed::Refuses, ExitCodes::UnitRefused },
    };

    for (const auto& [misdeed, code] : cases)
    {
        if (misdeed == Misdeed::ResetsWithoutReading && runningUnderWine())
            continue;

        for (const std::vector<std::string>& command : { std::vector<std::string> { "send", "GRVK000001", preset },
                                                         std::vector<std::string> { "set", "GRVK000001", "Threshold=99" } })
        {
            SCOPED_TRACE (command[0] + " against misdeed " + std::to_string (static_cast<int> (misdeed)));
            // Made anew for each command and destroyed at the end of the round, which frees the
            // address for the next one.
            MisbehavingHub misbehaving (address, "GRVK000001", misdeed);
            ASSERT_TRUE (misbehaving.isListening());

            const auto result = run (withHub (command), home.path());
            EXPECT_EQ (result.exitCode, code) << result.err;
            // Nothing may be claimed as sent, even though the values may already have been handed
            // to the connection.
            EXPECT_EQ (result.out, "");
            // The snapshot must be the one written above, time included, since the tool cannot
            // know what the unit holds now.
            EXPECT_EQ (memory.read ("GRVK000001"), known);
        }
    }

    if (runningUnderWine())
        GTEST_SKIP() << "wine closes a connection in order where Windows resets it: the reset was not tried";
}

TEST_F (GrovikHubCliTest, SendAndSetKeepTheKnownValuesAsAnEarlierSettingInThePluginsPresetFolder)
{
#if defined(_WIN32)
    // A home that is not the user's profile has its Documents folder inside.
    const auto documents = home.file ("Documents");
#else
    // The documents folder as the desktop names it, where the plug-in finds its presets.
    const auto documents = home.file ("Dokumente");
    // Made by hand, because the folder named in the desktop's file counts only while it exists.
    std::filesystem::create_directories (documents);
    // The $HOME in this file stands for the home given to the tool, so the tool has to expand it
    // itself to find the folder.
    ToolTest::writeFile (home.file (".config/user-dirs.dirs"), "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
#endif
    const EarlierSettingsFolder earlier (Utf8Path::fromUtf8 (documents + "/Vinnex Pro Audio/Grovik Control") / EarlierSettingsFolder::FolderName);

    const Values values { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 2, 5, 4, 3, 12, 1, 5, 4, 11, 2, 7, 201 };
    const auto preset = home.file ("Bright.vpf");
    ToolTest::writeFile (preset, presetText (values));

    // Nothing known, nothing kept.
    ASSERT_EQ (run (withHub ({ "send", "GRVK000001", preset }), home.path()).exitCode, ExitCodes::Done);
    EXPECT_TRUE (earlier.list ("GRVK000001").empty());

    const auto memory = unitMemory();
    const UnitSnapshot known { { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 1, 3, 17 }, nowMs() };
    ASSERT_EQ (memory.write ("GRVK000001", known), UnitMemoryStore::WriteResult::Written);

    const auto sent = run (withHub ({ "send", "GRVK000001", preset }), home.path());
    ASSERT_EQ (sent.exitCode, ExitCodes::Done) << sent.err;
    EXPECT_EQ (sent.err, "");
    EXPECT_EQ (memory.read ("GRVK000001")->values, values);

    // Sending the same values again replaces nothing; a set that changes one control keeps the
    // preset's values.
    ASSERT_EQ (run (withHub ({ "send", "GRVK000001", preset }), home.path()).exitCode, ExitCodes::Done);
    // Threshold already is 201 from the preset, so this set changes nothing and must keep nothing.
    ASSERT_EQ (run (withHub ({ "set", "GRVK000001", "Threshold=201" }), home.path()).exitCode, ExitCodes::Done);
    ASSERT_EQ (run (withHub ({ "set", "GRVK000001", "Threshold=9" }), home.path()).exitCode, ExitCodes::Done);

    // Of the four commands since the memory was written, two replaced different values: the first
    // send and the last set. The older of the two is expected first.
    const auto kept = earlier.list ("GRVK000001");
    ASSERT_EQ (kept.size(), 2u);
    const std::vector<std::pair<std::string, Values>> expected { { "grovik-hub send", known.values }, { "grovik-hub set", values } };

    for (size_t i = 0; i < kept.size(); ++i)
    {
        SCOPED_TRACE (kept[i].filename().string());
        // The file's name tells which command caused it to be kept, and its content is a preset
        // with the values from before that command.
        const auto name = EarlierSettingsFolder::parseName (kept[i].filename().string());
        ASSERT_TRUE (name);
        EXPECT_EQ (name->cause, expected[i].first);
        EXPECT_EQ (EarlierSettingsFolder::presetValues (ToolTest::readFile (Utf8Path::toUtf8 (kept[i]))), expected[i].second);
    }

#if ! defined(_WIN32)
    // The documents folder is the desktop's only while it exists.
    std::filesystem::remove_all (home.file ("Dokumente"));
#endif
    // With the named folder gone, the presets are looked for in Documents inside the home. On
    // Windows that was the place from the start.
    EXPECT_EQ (UserFolders::presets (home.path()), Utf8Path::fromUtf8 (home.file ("Documents/Vinnex Pro Audio/Grovik Control")));
}

// A user name that is not ASCII ("J\xC3\xB6rg") is in every path the tool takes: its home, the
// settings that name the hub, a preset given by path, the unit memory and the earlier settings.
TEST_F (GrovikHubCliTest, AHomeWhoseNameIsNotAsciiHoldsEverything)
{
    const ToolTest::TemporaryFolder jorg ("grovik-hub-test-J\xC3\xB6rg");
    // The address is given through this file and not by --hub, so the settings too must be found
    // below the non-ASCII home.
    ToolTest::writeFile (jorg.file ("Vinnex Pro Audio/Grovik Control.xml"), settingsText (address));
    const auto preset = jorg.file ("Pr\xC3\xA9sets/Bright.vpf");
    const Values values { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 2, 5, 4, 3, 12, 1, 5, 4, 11, 2, 7, 201 };
    ToolTest::writeFile (preset, presetText (values));

    const auto memory = unitMemory (jorg);
    const UnitSnapshot known { { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 1, 3, 17 }, nowMs() };
    ASSERT_EQ (memory.write ("GRVK000001", known), UnitMemoryStore::WriteResult::Written);

    const auto sent = run ({ "send", "GRVK000001", preset }, jorg.path());
    ASSERT_EQ (sent.exitCode, ExitCodes::Done) << sent.err;
    EXPECT_EQ (sent.err, "");
    EXPECT_EQ (storedValues ("GRVK000001"), values);
    EXPECT_EQ (memory.read ("GRVK000001")->values, values);

    // Built from what UserFolders gives for this home, and the next line pins that folder down, so
    // the tool and the test cannot agree on a wrong one.
    const EarlierSettingsFolder earlier (UserFolders::presets (jorg.path()) / EarlierSettingsFolder::FolderName);
    EXPECT_EQ (UserFolders::presets (jorg.path()), Utf8Path::fromUtf8 (jorg.file ("Documents/Vinnex Pro Audio/Grovik Control")));
    const auto kept = earlier.list ("GRVK000001");
    ASSERT_EQ (kept.size(), 1u);
    EXPECT_EQ (EarlierSettingsFolder::presetValues (ToolTest::readFile (Utf8Path::toUtf8 (kept[0]))), known.values);

    const auto shown = run ({ "show", "GRVK000001" }, jorg.path());
    EXPECT_EQ (shown.exitCode, ExitCodes::Done) << shown.err;
}

TEST_F (GrovikHubCliTest, UnitsKnownShowAndParamsTellWhatThisComputerKnows)
{
    const auto memory = unitMemory();
    // All values are zero here; this unit is also on the hub, and only its time matters below.
    UnitSnapshot listed { {}, 1'700'000'000'000 };     // 2023-11-14T22:13:20Z
    UnitSnapshot droppedOut { {}, 1'600'000'000'000 }; // 2020-09-13T12:26:40Z
    // These three give the rows looked for below: 1 at id 10 is Low, 6 at id 14 is 0.0 dB and 2 at
    // id 19 is 2 : 1.
    droppedOut.values[10] = 1;
    droppedOut.values[14] = 6;
    droppedOut.values[19] = 2;
    ASSERT_EQ (memory.write ("GRVK000001", listed), UnitMemoryStore::WriteResult::Written);
    ASSERT_EQ (memory.write ("GRVK000009", droppedOut), UnitMemoryStore::WriteResult::Written);
    // Its name is that of a memory file but its content is not, so the name alone must not make
    // the unit known.
    ToolTest::writeFile (Utf8Path::toUtf8 (memory.getFolder() / "GRVK000010.unit"), "not a memory\n"); // not known

    // Without --known, only what the hub lists, as before.
    const auto plain = run (withHub ({ "units", "--json" }), home.path());
    EXPECT_EQ (plain.out.find ("GRVK000009"), std::string::npos) << plain.out;

    const auto json = run (withHub ({ "units", "--known", "--json" }), home.path());
    EXPECT_EQ (json.exitCode, ExitCodes::Done) << json.err;
    // The three states of knowledge side by side: listed and remembered, listed without a memory
    // and so without lastSeen, and remembered but unknown to the hub.
    EXPECT_EQ (json.out, "[\n"
                         "  {\"unit\": \"GRVK000001\", \"state\": \"available\", \"lastSeen\": \"2023-11-14T22:13:20Z\"},\n"
                         "  {\"unit\": \"GRVK000002\", \"state\": \"available\"},\n"
                         "  {\"unit\": \"GRVK000003\", \"state\": \"available\"},\n"
                         "  {\"unit\": \"GRVK000009\", \"state\": \"unlisted\", \"lastSeen\": \"2020-09-13T12:26:40Z\"}\n"
                         "]\n");

    const auto table = run (withHub ({ "units", "--known" }), home.path());
    EXPECT_NE (table.out.find ("GRVK000009  not listed by the hub"), std::string::npos) << table.out;
    EXPECT_EQ (table.out.find ("GRVK000010"), std::string::npos) << table.out;

    // show and params need no hub.
    hub->stop();
    const auto shown = run ({ "show", "GRVK000009" }, home.path());
    EXPECT_EQ (shown.exitCode, ExitCodes::Done) << shown.err;
    // The time is shown in local time, and 12:26 UTC on the 13th may already be the 14th further
    // east. The text is therefore compared only up to the first digit of the day.
    EXPECT_EQ (shown.out.rfind ("GRVK000009 as last seen on this computer, 2020-09-1", 0), 0u) << shown.out;
    for (const auto* line : { "  10  Saturation 2nd               1  Low\n", "  14  Bandpass Gain                6  0.0 dB\n", "  19  Ratio                        2  2 : 1\n" })
        EXPECT_NE (shown.out.find (line), std::string::npos) << line;

    const auto shownJson = run ({ "show", "GRVK000009", "--json" }, home.path());
    EXPECT_EQ (shownJson.out.rfind ("{\"unit\": \"GRVK000009\", \"lastSeen\": \"2020-09-13T12:26:40Z\", \"lastSeenMs\": 1600000000000, \"values\": [\n", 0), 0u) << shownJson.out;
    EXPECT_NE (shownJson.out.find ("  {\"id\": 19, \"name\": \"Ratio\", \"value\": 2, \"marking\": \"2 : 1\"}"), std::string::npos) << shownJson.out;

    const auto unknown = run ({ "show", "GRVK000010" }, home.path());
    EXPECT_EQ (unknown.exitCode, ExitCodes::UnitUnknown);
    EXPECT_EQ (unknown.out, "");

    const auto params = run ({ "params", "--json" }, home.path());
    EXPECT_EQ (params.exitCode, ExitCodes::Done);
    EXPECT_NE (params.out.find ("{\"id\": 19, \"name\": \"Ratio\", \"minimum\": 0, \"maximum\": 3, \"default\": 0, \"markings\": [\"1.25 : 1\", \"1.5 : 1\", \"2 : 1\", \"4 : 1\"]}"),
               std::string::npos)
        << params.out;
    // The three runs of units connected once each, so show and params added nothing to the count.
    EXPECT_EQ (hub->connectionCount(), 3u);
}

// The grant succeeds and the values arrive, yet the command must not report success, because the
// hub withdraws the unit before the connection has ended in order.
TEST_F (GrovikHubCliTest, AUnitRemovedAfterTheGrantIsLostAndNothingIsRemembered)
{
    const auto preset = home.file ("Bright.vpf");
    const Values values { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 2, 5, 4, 3, 12, 1, 5, 4, 11, 2, 7, 201 };
    ToolTest::writeFile (preset, presetText (values));

    // The hub removes the unit as the values arrive, before it closes the connection.
    hub->setPacketObserver ([this] (HubEmulator::ClientId, const HubEmulator::ReceivedPacket& packet) {
        for (const auto& message : packet.messages)
            if (message.type == "CTRL")
            {
                hub->removeUnit ("GRVK000001");
                return;
            }
    });

    const auto removed = run (withHub ({ "send", "GRVK000001", preset }), home.path());
    // Cleared before the next send, whose control messages would otherwise set off the removal
    // again.
    hub->setPacketObserver ({});

    EXPECT_EQ (removed.exitCode, ExitCodes::UnitLost) << removed.err;
    EXPECT_NE (removed.err.find ("removed after granting it"), std::string::npos) << removed.err;
    EXPECT_FALSE (unitMemory().read ("GRVK000001"));

    // The next command to another unit goes through.
    const auto good = run (withHub ({ "send", "GRVK000002", preset }), home.path());
    EXPECT_EQ (good.exitCode, ExitCodes::Done) << good.err;
    EXPECT_EQ (storedValues ("GRVK000002"), values);
}

TEST_F (GrovikHubCliTest, JsonKeepsANonAsciiUnitIdAsUtf8ThatSendAcceptsBack)
{
    // The escape takes exactly four digits, so the 001 after it belongs to the id. In UTF-8 the
    // letter has two bytes, which makes the id 10 bytes long, as the others are.
    const std::string unit = "GRVK0\u00E9001"; // "é" in the middle
    ASSERT_TRUE (hub->addUnit (unit));

    const auto listed = run (withHub ({ "units", "--json" }), home.path());
    ASSERT_EQ (listed.exitCode, ExitCodes::Done) << listed.err;
    const auto quoted = "\"unit\": \"" + unit + "\"";
    const auto at = listed.out.find (quoted);
    ASSERT_NE (at, std::string::npos) << listed.out;

    // The value starts 9 characters into the match, after the quoted key, the colon, the space and
    // the opening quote. The length counts bytes, so both bytes of the letter are cut out
    // together.
    const auto fedBack = listed.out.substr (at + 9, unit.size());
    const auto set = run (withHub ({ "set", fedBack, "Release=100 ms" }), home.path());
    EXPECT_EQ (set.exitCode, ExitCodes::Done) << set.err;
    EXPECT_EQ (storedValues (unit)[17], 4);
    EXPECT_NE (set.out.find ("to " + unit + ":"), std::string::npos) << set.out;
}

// Ctrl-C while the name service has not answered ends the command at once with 130, without
// waiting for the lookup or the timeout; the lookup finishes on its own later, and the next
// command with the same name goes through.
TEST_F (GrovikHubCliTest, CtrlCDuringAHostNameLookupEndsTheCommandAtOnce)
{
    // Holds the lookup back until the test lets it go. Both flags are guarded by the mutex:
    // entered tells the test that the lookup has begun, and open lets it return.
    struct Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
    };
    // Shared, because the interrupted command ends while its lookup still waits. The lookup's own
    // copy keeps the gate alive for as long as it needs it.
    const auto gate = std::make_shared<Gate>();
    const auto hubAddress = Poco::Net::IPAddress (address);
    const HostResolver::Lookup slowNameService = [gate, hubAddress] (const std::string&) -> std::optional<Poco::Net::IPAddress> {
        std::unique_lock guard (gate->lock);
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait (guard, [&] { return gate->open; });
        return hubAddress;
    };

    std::atomic<bool> interrupted { false };
    std::ostringstream out, err;
    // Runs in this process on another thread, so the test can pass its own lookup and set the
    // flag. The timeout of 60 seconds is far beyond the 10 waited below, so it cannot be what ends
    // the command.
    auto command = std::async (std::launch::async, [&] {
        return GrovikHubCli::run ({ "--hub", "studio-hub", "--timeout", "60", "units" }, home.path(), out, err, interrupted, slowNameService);
    });
    {
        std::unique_lock guard (gate->lock);
        // Interrupting before the lookup has begun would test something else, so the test waits
        // for it. The wait gives up the lock meanwhile, which lets the lookup set its flag.
        ASSERT_TRUE (gate->changed.wait_for (guard, 10s, [&] { return gate->entered; }));
    }

    interrupted = true; // what the client's Ctrl-C handler sets
    // The answer is kept and checked only after the gate is open. Leaving the test at this point
    // would destroy the future, which waits for its command, and a command stuck in the lookup
    // would then never end.
    const auto ended = command.wait_for (10s) == std::future_status::ready;
    {
        const std::lock_guard guard (gate->lock);
        gate->open = true;
    }
    gate->changed.notify_all();
    ASSERT_TRUE (ended) << "the command waited for the lookup";
    EXPECT_EQ (command.get(), ExitCodes::Interrupted);
    EXPECT_NE (err.str().find ("interrupted"), std::string::npos) << err.str();

    std::atomic<bool> notInterrupted { false };
    std::ostringstream goodOut, goodErr;
    // Uses the same lookup, and the gate has stayed open, so it answers at once. The flag and the
    // streams are fresh, since the old flag is still set.
    const auto good = GrovikHubCli::run ({ "--hub", "studio-hub", "units" }, home.path(), goodOut, goodErr, notInterrupted, slowNameService);
    EXPECT_EQ (good, ExitCodes::Done) << goodErr.str();
    EXPECT_NE (goodOut.str().find ("GRVK000001"), std::string::npos) << goodOut.str();
}
