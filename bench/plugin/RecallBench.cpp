/*
 * Measures the delay between answering the recall question and the hub receiving the resulting
 * batch, against an emulated hub on a loopback address. The project state is built once; each
 * round then stores a differing last-seen snapshot, restores the project into a new processor and
 * waits until the question is open and the unit is held. Only the answer and the wait for the
 * batch are timed.
 */
#include "plugin/GrovikUnitRecall.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tests/support/MessageLoop.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
    const std::string Unit = "GRVK000001";

    std::filesystem::path unitsFolder()
    {
        const auto folder = VnxApplicationSettings::settingsFile().getParentDirectory().getChildFile (GrovikUnitRecall::UnitsFolderName);
        return folder.getFullPathName().toStdString();
    }

    // A project naming the unit, with Threshold at this step.
    juce::MemoryBlock project (int threshold)
    {
        GrovikControlAudioProcessor scratch;
        // The parameter takes a normalised value, so step 50 is set as 50 / 255, about 0.196.
        scratch.getParameterState().getParameter ("21")->setValueNotifyingHost ((float) threshold / 255.0f);
        juce::MemoryBlock block;
        juce::MemoryOutputStream stream (block, false);
        StateBlob::write (stream, scratch.getParameterState().copyState(), Unit, false, "");
        // The stream writes into the block and trims it to the bytes written on flush; without
        // this the returned block could carry spare capacity at its end.
        stream.flush();
        return block;
    }

    // Counts this client's packets of exactly 22 messages; shorter or longer ones add nothing.
    size_t batches (const HubEmulator& hub, HubEmulator::ClientId client)
    {
        size_t count = 0;
        for (const auto& packet : hub.packetsFrom (client))
            count += packet.messages.size() == 22;
        return count;
    }

    // From the user's answer to "Ask" to the unit's full state at the hub: "Send project" (0) or
    // "Keep unit" (1). Each round opens the project in a fresh instance, with the unit last
    // seen holding other values, and waits for the question.
    void answerToBatch (benchmark::State& state)
    {
        HubEmulator::Options options;
        options.address = "127.5.0.9";
        options.units = { Unit };
        HubEmulator hub (options);
        if (! hub.start())
        {
            state.SkipWithError ("hub did not start");
            return;
        }
        VnxApplicationSettings::setValue (VnxSettingsConstants::MasterIpAddress, options.address);
        VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::ProjectRecallAsk);
        const auto opened = project (50);
        const bool sendProject = state.range (0) == 0;

        for (auto _ : state)
        {
            UnitSnapshot lastSeen;
            // Differs from the project's 50 for the same control, so there is something to ask
            // about.
            lastSeen.values[21] = 200;
            lastSeen.timeMs = GrovikUnitRecall::nowMs();
            UnitMemoryStore (unitsFolder()).write (Unit, lastSeen);

            auto processor = std::make_unique<GrovikControlAudioProcessor>();
            processor->setStateInformation (opened.getData(), (int) opened.getSize());
            // Both conditions are needed: the holder is dereferenced right after the wait.
            if (! MessageLoop::runUntil ([&] { return processor->hasRecallQuestion() && hub.unit (Unit)->holder.has_value(); }))
            {
                state.SkipWithError ("no question");
                break;
            }
            const auto client = *hub.unit (Unit)->holder;

            const auto start = std::chrono::steady_clock::now();
            processor->answerRecallQuestion (sendProject);
            const auto arrived = hub.waitUntil ([&] { return batches (hub, client) == 1; }, std::chrono::seconds (5));
            // Taken before the check, in seconds as manual timing expects.
            state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            if (! arrived)
            {
                // SkipWithError does not leave the loop by itself, hence the break.
                state.SkipWithError ("no batch");
                break;
            }
            processor.reset();
        }

        // Reached after a failed round too, so later benchmarks in this process don't inherit
        // "Ask".
        VnxApplicationSettings::setValue (VnxSettingsConstants::ProjectRecall, VnxSettingsConstants::DefaultProjectRecall);
        hub.stop();
    }
    BENCHMARK (answerToBatch)->ArgName ("keepUnit")->Arg (0)->Arg (1)->Iterations (20)->UseManualTime()->Unit (benchmark::kMicrosecond);
} // namespace
