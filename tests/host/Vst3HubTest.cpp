#include "hub/WireFormat.h"
#include "plugin/ParameterTable.h"
#include "settings/VnxPresetHandler.h"
#include "tests/host/PluginHost.h"
#include "tests/support/MessageLoop.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace
{
    const std::string Unit = "GRVK000001";

    // A hub with one unit, and the built plug-in restored from a project naming it: returns once
    // the unit is granted and its full state has arrived.
    struct HeldUnit
    {
        std::unique_ptr<HubEmulator> hub;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
        HubEmulator::ClientId client {};
    };

    void takeUnitThroughARestore (const std::string& address, HeldUnit& held)
    {
        HubEmulator::Options options;
        options.address = address;
        options.units = { Unit };
        held.hub = std::make_unique<HubEmulator> (options);
        ASSERT_TRUE (held.hub->start());
        PluginHost::storeHubAddress (options.address);

        juce::String error;
        held.plugin = PluginHost::loadInstance (error);
        ASSERT_NE (held.plugin, nullptr) << error;

        auto& hub = *held.hub;
        const auto project = PluginHost::stateNaming (*held.plugin, Unit, false, "");
        held.plugin->setStateInformation (project.getData(), (int) project.getSize());
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub.unit (Unit)->holder.has_value(); }));
        held.client = *hub.unit (Unit)->holder;
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub.messagesFrom (held.client, "CTRL").size() == 22; }));
    }

    // Another client of the hub holding a unit, as another computer's DAW would, until closed.
    class OtherClient
    {
    public:
        OtherClient (const std::string& address, const std::string& unit)
            : socket (Poco::Net::SocketAddress (address, HubProtocol::Port))
        {
            const auto registration = WireFormat::encodeRegistration ("other studio", 7);
            const auto request = WireFormat::encodeHardwareTarget (unit);
            socket.sendBytes (registration.data(), (int) registration.size());
            socket.sendBytes (request.data(), (int) request.size());
        }

        void close() { socket.close(); }

    private:
        Poco::Net::StreamSocket socket;
    };

    // How many messages of a type came before the first one that ends the count.
    size_t countBefore (const std::vector<HubMessage>& messages, const std::string& type, const std::function<bool (const HubMessage&)>& end)
    {
        size_t count = 0;
        for (const auto& message : messages)
        {
            if (end (message))
                break;
            count += message.type == type ? 1 : 0;
        }
        return count;
    }

    // A project restored on an instance that holds another unit, whose own unit another client
    // holds; with takenOverMeanwhile a third client takes that unit over during the hold.
    struct RestoreOnAnotherUnitCase
    {
        const char* recall; // "ProjectRecall"
        bool takenOverMeanwhile;
        const char* address;
        std::string unitHeld;
        std::string unitNamed;
    };

    std::string caseName (const RestoreOnAnotherUnitCase& c)
    {
        return std::string (c.recall) + (c.takenOverMeanwhile ? "TakenOverMeanwhile" : "");
    }

    void PrintTo (const RestoreOnAnotherUnitCase& c, std::ostream* out)
    {
        *out << caseName (c);
    }
} // namespace

// The whole road through the shipped binary: a host restores a project naming a unit, the
// plug-in takes the unit, and automation played on the host's audio thread reaches the hub.
TEST (Vst3HostWithHub, RestoredUnitIsTakenAndAutomationReachesTheHub)
{
    HubEmulator::Options options;
    options.address = "127.3.1.1";
    options.units = { Unit, "GRVK000002" };
    HubEmulator hub (options);
    ASSERT_TRUE (hub.start());
    PluginHost::storeHubAddress (options.address);

    juce::String error;
    auto plugin = PluginHost::loadInstance (error);
    ASSERT_NE (plugin, nullptr) << error; // JUCE's host asks for the state while loading, which starts the link

    const auto project = PluginHost::stateNaming (*plugin, Unit, false, "");
    plugin->setStateInformation (project.getData(), (int) project.getSize());

    ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub.unit (Unit)->holder.has_value(); }));
    const auto client = *hub.unit (Unit)->holder;
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub.messagesFrom (client, "CTRL").size() == 22; }));

    // The host's audio thread: automation changes are applied inside processBlock.
    auto* threshold = PluginHost::findParameter (*plugin, "Threshold");
    ASSERT_NE (threshold, nullptr);
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    std::atomic<bool> stop { false };
    std::thread audioThread ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; ! stop; ++block)
        {
            if (block == 3)
                threshold->setValueNotifyingHost (200.0f / 255.0f);
            buffer.clear();
            plugin->processBlock (buffer, midi);
            std::this_thread::sleep_for (1ms); // blocks of about 10 ms, played faster
        }
    });

    const auto received = hub.waitUntil ([&] {
        for (const auto& m : hub.messagesFrom (client, "CTRL"))
            if (m.controlId == 21 && m.value == 200)
                return true;
        return false;
    },
                                         5s);
    stop = true;
    audioThread.join();
    plugin->releaseResources();

    EXPECT_TRUE (received);
    EXPECT_EQ (hub.unit (Unit)->values[21], 200);
    plugin.reset();
    hub.stop();
}

// A hub that stops reading while the host automates every parameter makes the plug-in drop
// changes; once the hub reads again it holds the host's values within a second.
TEST (Vst3HostWithHub, AStalledHubHoldsTheHostsValuesSoonAfterItReadsAgain)
{
    HeldUnit held;
    ASSERT_NO_FATAL_FAILURE (takeUnitThroughARestore ("127.3.1.2", held));
    auto& hub = *held.hub;
    auto& plugin = held.plugin;

    const auto& parameters = plugin->getParameters();
    ASSERT_GE (parameters.size(), GrovikParameters::Count);
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    // Every parameter moves to another step in every block: far more changes than the socket's
    // buffers and the plug-in's queue can hold while the hub does not read.
    hub.setReading (false);
    std::array<uint16_t, 22> expected {};
    std::thread audioThread ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 15000; ++block)
        {
            for (int i = 0; i < 22; ++i)
            {
                const auto maximum = GrovikParameters::Table[(size_t) i].maximum; // the wrapper reports stepped ones as continuous
                const auto step = (block * 7 + i) % (maximum + 1);
                parameters[i]->setValueNotifyingHost ((float) step / (float) maximum);
                expected[(size_t) i] = (uint16_t) step;
            }
            buffer.clear();
            plugin->processBlock (buffer, midi);
        }
    });
    audioThread.join();

    hub.setReading (true);
    EXPECT_TRUE (hub.waitUntil ([&] { return hub.unit (Unit)->values == expected; }, 1s));
    plugin->releaseResources();
    plugin.reset();
    hub.stop();
}

// A host's undo or A/B compare hands the plug-in the state it already has: the unit it holds is
// neither asked for again nor sent a second full state.
TEST (Vst3HostWithHub, RestoringTheHeldUnitAgainSendsNoSecondRequestOrBatch)
{
    HeldUnit held;
    ASSERT_NO_FATAL_FAILURE (takeUnitThroughARestore ("127.3.1.3", held));
    auto& hub = *held.hub;
    auto& plugin = held.plugin;
    const auto client = held.client;

    for (int i = 0; i < 3; ++i)
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200); // time for anything that would follow

    EXPECT_EQ (hub.messagesFrom (client, "HATG").size(), 1u);
    EXPECT_EQ (hub.messagesFrom (client, "CTRL").size(), 22u);
    plugin.reset();
    hub.stop();
}

// A hub that sends one unusual packet during a session: the ordinary control change it sends a
// moment later, in a segment of its own, still reaches the parameter.
TEST (Vst3HostWithHub, AnOddPacketNeverHidesTheNextControlChange)
{
    HeldUnit held;
    ASSERT_NO_FATAL_FAILURE (takeUnitThroughARestore ("127.3.1.4", held));
    auto& hub = *held.hub;

    const auto packetOf = [] (const std::function<void (PacketWriter&)>& build) {
        PacketWriter writer;
        build (writer);
        return writer.finish().toVector();
    };

    // A control message of another message version.
    const auto otherVersion = packetOf ([] (PacketWriter& w) {
        const uint8_t payload[] = { 15, 1, 0 };
        w.addRawMessage ("CTRL", 2, payload);
    });

    // A header that announces two messages and carries one.
    auto underCounted = packetOf ([] (PacketWriter& w) { w.addControlChange (3, 1); });
    underCounted[5] = 2;

    // 120 messages, more than one read holds, then a unit with a 255-byte name.
    std::vector<uint8_t> oversized (HubProtocol::HeaderSize, 0);
    oversized[0] = 0x23;
    oversized[1] = 0x3D;
    oversized[2] = 1;
    oversized[3] = (uint8_t) ((120 * 10) & 0xff);
    oversized[4] = (uint8_t) ((120 * 10) >> 8);
    oversized[5] = 120;
    for (int i = 0; i < 120; ++i)
    {
        const auto message = packetOf ([] (PacketWriter& w) { w.addControlChange (2, 1); });
        oversized.insert (oversized.end(), message.begin() + HubProtocol::HeaderSize, message.end());
    }
    const auto longName = packetOf ([] (PacketWriter& w) { w.addAvailableHardware (std::string (255, 'x'), 1); });
    oversized.insert (oversized.end(), longName.begin(), longName.end());

    const std::vector<std::vector<uint8_t>> oddPackets { otherVersion, underCounted, oversized };

    for (size_t round = 0; round < oddPackets.size(); ++round)
    {
        SCOPED_TRACE (round);
        const auto step = (uint16_t) round; // crossover, stepped 0 to 3, starts at 3
        ASSERT_TRUE (hub.sendTo (held.client, oddPackets[round]));

        // A segment of its own, as a hub sends it a moment later.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        ASSERT_TRUE (hub.sendTo (held.client, WireFormat::encodeControlChange (15, step)));

        // The parameter took it: the plug-in echoes every change from the unit back once.
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return hub.unit (Unit)->values[15] == step; }));
    }

    held.plugin.reset();
    hub.stop();
}

// What a unit held stays within reach when another project takes it: a fresh instance restoring
// a project on the unit keeps the unit's last settings as an earlier setting, a preset with all
// 22 of its values.
TEST (Vst3HostWithHub, AProjectRestoredOnAUnitKeepsWhatTheUnitHeldBefore)
{
    const auto earlierSettings = VnxPresetHandler::DefaultDirectory().getChildFile ("Earlier settings").getChildFile (Unit);
    earlierSettings.deleteRecursively();

    HeldUnit held;
    ASSERT_NO_FATAL_FAILURE (takeUnitThroughARestore ("127.3.1.5", held));
    auto& hub = *held.hub;
    ASSERT_TRUE (hub.turnKnob (Unit, 21, 200));
    ASSERT_TRUE (hub.turnKnob (Unit, 14, 9));
    ASSERT_TRUE (hub.waitUntil ([&] { return hub.messagesFrom (held.client, "CTRL").size() == 24; }, 5s)); // both echoed
    const auto before = hub.unit (Unit)->values;
    held.plugin.reset(); // the host closes the project

    juce::String error;
    auto plugin = PluginHost::loadInstance (error);
    ASSERT_NE (plugin, nullptr) << error;
    const auto project = PluginHost::stateNaming (*plugin, Unit, false, ""); // the defaults
    plugin->setStateInformation (project.getData(), (int) project.getSize());
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub.unit (Unit)->values[21] == 127; }));

    juce::Array<juce::File> kept;
    ASSERT_TRUE (MessageLoop::runUntil ([&] {
        kept = earlierSettings.findChildFiles (juce::File::findFiles, false, "*.vpf");
        return kept.size() == 1;
    }));
    EXPECT_TRUE (kept[0].getFileName().endsWith (" before project restore.vpf")) << kept[0].getFileName();

    const auto preset = juce::parseXML (kept[0]);
    ASSERT_NE (preset, nullptr);
    std::array<uint16_t, 22> values {};
    int found = 0;
    for (auto* parameter : preset->getChildIterator())
    {
        const auto id = parameter->getIntAttribute ("id", -1);
        if (id >= 0 && id < 22)
        {
            values[(size_t) id] = (uint16_t) parameter->getDoubleAttribute ("value");
            ++found;
        }
    }
    EXPECT_EQ (found, 22);
    EXPECT_EQ (values, before);
    plugin.reset();
    hub.stop();
}

// "Ask first" through the shipped binary, with no window open: a project restored on a unit
// whose last known settings differ sends nothing, and neither a dropped hub connection nor the
// unit dropping out and coming back lets any of it through; the unit is held again each time.
class Vst3AskFirst : public ::testing::TestWithParam<bool> // true: the hub drops the connection
{
};

TEST_P (Vst3AskFirst, NothingOfTheProjectReachesTheUnitUntilAnAnswer)
{
    const bool dropConnection = GetParam();
    HeldUnit held;
    ASSERT_NO_FATAL_FAILURE (takeUnitThroughARestore (dropConnection ? "127.3.1.6" : "127.3.1.7", held));
    auto& hub = *held.hub;

    // The unit is set by hand; the plug-in remembers what it holds when the project closes.
    ASSERT_TRUE (hub.turnKnob (Unit, 21, 200));
    ASSERT_TRUE (hub.waitUntil ([&] { return hub.messagesFrom (held.client, "CTRL").size() == 23; }, 5s));
    held.plugin.reset();
    const auto unitBefore = hub.unit (Unit)->values;

    PluginHost::storeSettings ({ { "MasterIpAddress", "127.3.1." + juce::String (dropConnection ? 6 : 7) }, { "ProjectRecall", "Ask" } });
    juce::String error;
    auto plugin = PluginHost::loadInstance (error);
    ASSERT_NE (plugin, nullptr) << error;
    const auto project = PluginHost::stateNaming (*plugin, Unit, false, ""); // the defaults: 21 is 127
    plugin->setStateInformation (project.getData(), (int) project.getSize());

    // Held, and a few keep-alives later still nothing sent: the question stands.
    const auto heldAgainQuietly = [&] (size_t grants) {
        HubEmulator::ClientId client {};
        if (! MessageLoop::runUntil ([&] {
                const auto clients = hub.connectedClients();
                if (clients.empty())
                    return false;
                client = clients.back();
                return hub.messagesFrom (client, "HATG").size() >= grants && hub.unit (Unit)->holder == client;
            }))
            return std::optional<HubEmulator::ClientId>();
        const auto pings = hub.messagesFrom (client, "PING").size();
        EXPECT_TRUE (MessageLoop::runUntil ([&] { return hub.messagesFrom (client, "PING").size() >= pings + 2; }));
        return std::optional<HubEmulator::ClientId> (client);
    };
    auto client = heldAgainQuietly (1);
    ASSERT_TRUE (client.has_value());
    EXPECT_TRUE (hub.messagesFrom (*client, "CTRL").empty());
    EXPECT_EQ (hub.unit (Unit)->values, unitBefore);

    if (dropConnection)
    {
        hub.closeClient (*client);
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub.connectedClients().size() == 1 && hub.connectedClients().back() != *client; }));
        client = heldAgainQuietly (1);
    }
    else
    {
        ASSERT_TRUE (hub.dropUnit (Unit));
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return ! hub.unit (Unit)->holder.has_value(); }));
        ASSERT_TRUE (hub.restoreUnit (Unit));
        client = heldAgainQuietly (2);
    }
    ASSERT_TRUE (client.has_value());
    EXPECT_TRUE (hub.messagesFrom (*client, "CTRL").empty());
    EXPECT_EQ (hub.unit (Unit)->values, unitBefore);
    plugin.reset();
    hub.stop();
}

INSTANTIATE_TEST_SUITE_P (Vst3HostWithHub, Vst3AskFirst, ::testing::Values (true, false),
                          [] (const ::testing::TestParamInfo<bool>& info) { return info.param ? "HubDropsTheConnection" : "UnitDropsOutAndComesBack"; });

// A project naming another unit, restored while the instance holds one: nothing of it reaches
// the unit held. The project's unit is claimed by another client (and, in one case, taken over by
// a third meanwhile) until those clients go; only its grant lets the project out, and it goes to
// that unit. In "Ask first" the unit has no memory here, so its grant sends the project without
// a question.
class Vst3RestoreNamingAnotherUnit : public ::testing::TestWithParam<RestoreOnAnotherUnitCase>
{
};

TEST_P (Vst3RestoreNamingAnotherUnit, NothingOfTheProjectReachesTheUnitHeldAndItsOwnUnitGetsItAtItsGrant)
{
    const auto& param = GetParam();
    HubEmulator::Options options;
    options.address = param.address;
    options.units = { param.unitHeld, param.unitNamed };
    HubEmulator hub (options);
    ASSERT_TRUE (hub.start());
    PluginHost::storeSettings ({ { "MasterIpAddress", param.address }, { "ProjectRecall", param.recall } });

    juce::String error;
    auto plugin = PluginHost::loadInstance (error);
    ASSERT_NE (plugin, nullptr) << error;

    // The instance takes the unit held through a project of defaults; the project to come is
    // the same defaults, naming the other unit.
    const auto projectOnHeld = PluginHost::stateNaming (*plugin, param.unitHeld, false, "");
    const auto projectOnNamed = PluginHost::stateNaming (*plugin, param.unitNamed, false, "");
    plugin->setStateInformation (projectOnHeld.getData(), (int) projectOnHeld.getSize());
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub.unit (param.unitHeld)->holder.has_value(); }));
    const auto client = *hub.unit (param.unitHeld)->holder;
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub.messagesFrom (client, "CTRL").size() == 22; }));
    const auto project = hub.unit (param.unitHeld)->values;

    // The unit held moves away from the project by hand; the parameters follow and echo it.
    ASSERT_TRUE (hub.turnKnob (param.unitHeld, 21, 200));
    ASSERT_TRUE (hub.turnKnob (param.unitHeld, 14, 9));
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub.messagesFrom (client, "CTRL").size() == 24; }));
    const auto unitHeldValues = hub.unit (param.unitHeld)->values;
    ASSERT_NE (unitHeldValues, project);

    const auto heldByAnother = [&] {
        const auto named = hub.unit (param.unitNamed);
        return named->holder.has_value() && *named->holder != client;
    };
    OtherClient other (param.address, param.unitNamed);
    ASSERT_TRUE (MessageLoop::runUntil (heldByAnother));
    ASSERT_NE (hub.unit (param.unitNamed)->values, project);
    // The instance has seen the hub's "claimed" report before the project arrives: a request made
    // on an older view would take the unit over, as any request for a held unit does.
    const auto pingsBeforeRestore = hub.messagesFrom (client, "PING").size();
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub.messagesFrom (client, "PING").size() >= pingsBeforeRestore + 2; }));

    plugin->setStateInformation (projectOnNamed.getData(), (int) projectOnNamed.getSize());

    // The hub reports the named unit claimed once more: it stays the project's.
    std::optional<OtherClient> third;
    if (param.takenOverMeanwhile)
    {
        const auto holder = hub.unit (param.unitNamed)->holder;
        third.emplace (param.address, param.unitNamed);
        ASSERT_TRUE (MessageLoop::runUntil ([&] { return heldByAnother() && hub.unit (param.unitNamed)->holder != holder; }));
    }

    // A few keep-alives later the unit held has had nothing, and the named one is still claimed.
    const auto pings = hub.messagesFrom (client, "PING").size();
    ASSERT_TRUE (MessageLoop::runUntil ([&] { return hub.messagesFrom (client, "PING").size() >= pings + 2; }));
    EXPECT_EQ (hub.messagesFrom (client, "CTRL").size(), 24u);
    EXPECT_EQ (hub.unit (param.unitHeld)->values, unitHeldValues);
    EXPECT_EQ (hub.unit (param.unitHeld)->holder, client);
    EXPECT_TRUE (heldByAnother());

    // The other clients go: the named unit is offered, asked for, granted, and gets the project.
    other.close();
    if (third)
        third->close();
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return hub.unit (param.unitNamed)->holder == client; }));
    EXPECT_TRUE (MessageLoop::runUntil ([&] { return hub.unit (param.unitNamed)->values == project; }));

    const auto isRequestForNamed = [&] (const HubMessage& m) { return m.type == "HATG" && m.name == param.unitNamed; };
    EXPECT_EQ (countBefore (hub.messagesFrom (client), "CTRL", isRequestForNamed), 24u);
    EXPECT_EQ (hub.unit (param.unitHeld)->values, unitHeldValues);
    plugin.reset();
    hub.stop();
}

INSTANTIATE_TEST_SUITE_P (Vst3HostWithHub, Vst3RestoreNamingAnotherUnit,
                          ::testing::Values (RestoreOnAnotherUnitCase { "Send", false, "127.3.1.8", "GRVK000011", "GRVK000012" },
                                             RestoreOnAnotherUnitCase { "Ask", false, "127.3.1.9", "GRVK000021", "GRVK000022" },
                                             RestoreOnAnotherUnitCase { "Send", true, "127.3.1.10", "GRVK000031", "GRVK000032" },
                                             RestoreOnAnotherUnitCase { "Ask", true, "127.3.1.11", "GRVK000041", "GRVK000042" }),
                          [] (const ::testing::TestParamInfo<RestoreOnAnotherUnitCase>& info) { return caseName (info.param); });
