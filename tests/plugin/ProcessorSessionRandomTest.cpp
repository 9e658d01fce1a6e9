// The unit session's promises through the real processors and link against the hub emulator:
// short random histories from fixed seeds (restores with and without "Ask first", picks, host
// changes, dropped connections, units dropping out, knobs turned on the unit, answers, preset
// loads), checked at the emulator after every step: nothing of a project waiting for its answer
// reaches the hub, and values this computer knew a unit held are kept before they are replaced.
// The session's own property test covers thousands of longer histories without threads, the
// selector's marks among them (against the reports the hub sent, which the emulator does not
// record); this one proves the wiring.

#include "hub/WireFormat.h"
#include "plugin/StateBlob.h"
#include "recall/EarlierSettingsFolder.h"
#include "recall/UnitMemoryStore.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxPresetHandler.h"
#include "settings/VnxSettingsConstants.h"
#include "tests/plugin/ProcessorTestSupport.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace ProcessorTestSupport;
using namespace std::chrono_literals;

namespace
{
    const std::vector<std::string> Units { "GRVK000001", "GRVK000002" };

    class SessionHistory
    {
    public:
        explicit SessionHistory (unsigned seed)
            : random (seed)
        {
            HubEmulator::Options options;
            options.address = addressForCurrentTest();
            options.units = Units;
            hub = std::make_unique<HubEmulator> (options);
            started = hub->start();
            useHubAddress (options.address);
            for (auto& p : processors)
            {
                p = std::make_unique<GrovikControlAudioProcessor>();
                startHubLink (*p);
            }
        }

        ~SessionHistory()
        {
            VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::DefaultProjectRecall);
            for (auto& p : processors)
                p.reset();
            hub->stop();
        }

        bool isStarted() const { return started; }
        const std::string& getLog() const { return log; }

        // One random event, then the checks. False (with the reason logged) when a promise broke.
        bool step()
        {
            const auto instance = pick (2);
            auto& p = *processors[(size_t) instance];
            const auto& unit = Units[(size_t) pick (2)];
            const auto before = snapshot();
            const bool askingBefore = p.isWaitingForRecallAnswer();
            bool endsTheQuestion = false;

            std::ostringstream what;
            switch (pick (9))
            {
                case 0:
                case 1:
                {
                    const bool ask = pick (2) == 0;
                    const auto value = (float) pick (256);
                    what << "restore " << instance << " on " << unit << (ask ? " asking" : "") << " with threshold " << value;
                    VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall,
                                                      ask ? VnxSettingsConstants::ProjectRecallAsk : VnxSettingsConstants::ProjectRecallSend);
                    restoreStateNaming (p, unit, value);
                    endsTheQuestion = true;
                    break;
                }
                case 2:
                    what << "pick " << instance << " " << unit;
                    p.hardwareSelectionChanged (unit);
                    endsTheQuestion = true;
                    break;
                case 3:
                {
                    const auto value = (float) pick (256);
                    what << "host sets threshold of " << instance << " to " << value;
                    setPlainValue (p, "21", value);
                    break;
                }
                case 4:
                    what << "hub drops " << instance;
                    for (const auto client : clientsOf (p))
                        hub->closeClient (client);
                    break;
                case 5:
                    what << unit << " drops out and comes back";
                    hub->dropUnit (unit);
                    settle (50ms);
                    hub->restoreUnit (unit);
                    break;
                case 6:
                {
                    const auto value = (uint16_t) pick (256);
                    what << "knob on " << unit << " to " << value;
                    hub->turnKnob (unit, 21, value);
                    break;
                }
                case 7:
                    if (! p.hasRecallQuestion())
                        return true;
                    what << "answer " << instance;
                    p.answerRecallQuestion (pick (2) == 0, pick (2) == 0);
                    endsTheQuestion = true;
                    break;
                case 8:
                    what << "preset load on " << instance;
                    p.getPresetHandler().loadPreset (VnxPresetHandler::InitPresetName);
                    endsTheQuestion = true;
                    break;
            }
            log += what.str() + "\n";
            settleUntilQuiet();

            // P1: while a restore waits for its answer, nothing of the project reaches a unit.
            if (askingBefore && ! endsTheQuestion && p.isWaitingForRecallAnswer() && controlChangesFrom (p) != before.controlChanges[(size_t) instance])
                return broken ("P1: values reached the hub while instance " + std::to_string (instance) + " waited for an answer");

            // P2: real values this computer knew of, replaced by a full state or a state load,
            // were kept as an earlier setting.
            for (size_t u = 0; u < Units.size(); ++u)
            {
                const auto& was = before.unitValues[u];
                const auto now = hub->unit (Units[u])->values;
                int changed = 0;
                for (size_t c = 0; c < now.size(); ++c)
                    changed += now[c] != was[c];
                if (changed > 1 && before.memory[u] && before.memory[u]->values == was && ! keptAsEarlierSetting (Units[u], was))
                    return broken ("P2: " + Units[u] + " lost values this computer knew without keeping them");
            }
            return true;
        }

    private:
        struct Snapshot
        {
            std::array<size_t, 2> controlChanges {};
            std::array<std::array<uint16_t, 22>, 2> unitValues {};
            std::array<std::optional<UnitSnapshot>, 2> memory;
        };

        int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (random); }

        bool broken (const std::string& why)
        {
            log += "BROKEN: " + why + "\n";
            return false;
        }

        UnitMemoryStore memoryStore() const
        {
            const auto folder = VnxApplicationSettings::settingsFile().getParentDirectory().getChildFile (
                juce::String (UnitMemoryStore::FolderName.data(), UnitMemoryStore::FolderName.size()));
            return UnitMemoryStore (folder.getFullPathName().toStdString());
        }

        Snapshot snapshot()
        {
            GrovikUnitRecall::acquire()->waitUntilIdle (2s);
            Snapshot s;
            for (size_t i = 0; i < processors.size(); ++i)
                s.controlChanges[i] = controlChangesFrom (*processors[i]);
            const auto store = memoryStore();
            for (size_t u = 0; u < Units.size(); ++u)
            {
                s.unitValues[u] = hub->unit (Units[u])->values;
                s.memory[u] = store.read (Units[u]);
            }
            return s;
        }

        bool keptAsEarlierSetting (const std::string& unit, const std::array<uint16_t, 22>& values)
        {
            GrovikUnitRecall::acquire()->waitUntilIdle (2s);
            const auto root = VnxPresetHandler::DefaultDirectory().getChildFile ("Earlier settings").getFullPathName().toStdString();
            for (const auto& file : EarlierSettingsFolder (root).list (unit))
            {
                const auto text = juce::File (file.string()).loadFileAsString().toStdString();
                if (EarlierSettingsFolder::presetValues (text) == values)
                    return true;
            }
            return false;
        }

        std::vector<HubEmulator::ClientId> clientsOf (GrovikControlAudioProcessor& p) const
        {
            std::vector<HubEmulator::ClientId> clients;
            for (const auto client : hub->connectedClients())
                if (hub->clientName (client) == p.getInstanceId().toStdString())
                    clients.push_back (client);
            return clients;
        }

        size_t controlChangesFrom (GrovikControlAudioProcessor& p) const
        {
            // Every connection this instance ever had: its client name is its instance ID.
            size_t count = 0;
            for (HubEmulator::ClientId client = 0; client < 64; ++client)
                if (hub->clientName (client) == p.getInstanceId().toStdString())
                    count += hub->messagesFrom (client, "CTRL").size();
            return count;
        }

        // Until the hub has heard nothing new for a while: grants, full states and echoes done.
        void settleUntilQuiet()
        {
            size_t last = SIZE_MAX;
            for (int round = 0; round < 40; ++round)
            {
                settle (60ms);
                size_t packets = 0;
                for (HubEmulator::ClientId client = 0; client < 64; ++client)
                    packets += hub->packetsFrom (client).size() - hub->messagesFrom (client, "PING").size();
                if (packets == last)
                    return;
                last = packets;
            }
        }

        std::mt19937 random;
        std::unique_ptr<HubEmulator> hub;
        bool started = false;
        std::array<std::unique_ptr<GrovikControlAudioProcessor>, 2> processors;
        std::string log;
    };
} // namespace

class ProcessorSessionRandom : public ::testing::TestWithParam<unsigned>
{
};

TEST_P (ProcessorSessionRandom, PromisesHoldAtTheHub)
{
    SessionHistory history (GetParam());
    ASSERT_TRUE (history.isStarted());
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE (history.step()) << "seed " << GetParam() << ":\n"
                                     << history.getLog();
}

INSTANTIATE_TEST_SUITE_P (FixedSeeds, ProcessorSessionRandom, ::testing::Values (1u, 2u, 3u, 4u, 5u, 6u));
