/*
 * Measures how long an automated parameter change takes to leave the plugin and reach an emulated
 * hub. The main thread puts one value at a time in an atomic slot; the audio thread takes it,
 * notes the time and sets the parameter; the hub's packet observer notes when the same value
 * arrives. Both times are filed under the value, so the main thread can pair and subtract them.
 * The unit must have a holder before the first change is sent, and the audio thread is joined
 * before the plugin's resources are released.
 */
#include "tests/host/PluginHost.h"
#include "tools/hub-emulator/HubEmulator.h"

#include "tests/support/MessageLoop.h"

#include "bench/plugin/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Host parameter change to the hub's receipt, through the built VST3: a host thread plays
    // 128-sample blocks at 48 kHz (one every 2.7 ms) and automates "Threshold" in some of them.
    void hostChangeToHubReceipt (benchmark::State& state)
    {
        const std::string unit = "GRVK000001";
        HubEmulator::Options options;
        options.address = "127.5.1.1";
        options.units = { unit };
        options.keepHistory = false;
        HubEmulator hub (options);
        if (! hub.start())
        {
            state.SkipWithError ("hub did not start");
            return;
        }
        PluginHost::storeHubAddress (options.address);

        juce::String error;
        auto plugin = PluginHost::loadInstance (error, 48000.0, 128);
        if (plugin == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        const auto project = PluginHost::stateNaming (*plugin, unit, false, "");
        plugin->setStateInformation (project.getData(), (int) project.getSize());
        if (! MessageLoop::runUntil ([&] { return hub.unit (unit)->holder.has_value(); }))
        {
            state.SkipWithError ("unit not taken");
            return;
        }

        std::mutex lock;
        std::map<uint16_t, Clock::time_point> received;
        hub.setPacketObserver ([&] (HubEmulator::ClientId, const HubEmulator::ReceivedPacket& packet) {
            const std::lock_guard guard (lock);
            for (const auto& m : packet.messages)
                if (m.type == "CTRL" && m.controlId == 21)
                    received[m.value] = packet.time;
        });

        auto* threshold = PluginHost::findParameter (*plugin, "Threshold");
        plugin->enableAllBuses();
        plugin->prepareToPlay (48000.0, 128);

        // One slot, where -1 means nothing is pending. The exchange empties it as it reads, so a
        // value is applied in one block only.
        std::atomic<int> requested { -1 };
        std::atomic<bool> stop { false };
        std::map<uint16_t, Clock::time_point> sent;
        std::mutex sentLock;
        std::thread audioThread ([&] {
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;
            auto next = Clock::now();
            while (! stop)
            {
                if (const auto value = requested.exchange (-1); value >= 0)
                {
                    {
                        // Timed before the parameter is set, so the entry exists before the hub
                        // can receive the value. The inner scope frees the lock before the plugin
                        // is called.
                        const std::lock_guard guard (sentLock);
                        sent[(uint16_t) value] = Clock::now();
                    }
                    threshold->setValueNotifyingHost ((float) value / 255.0f);
                }
                plugin->processBlock (buffer, midi);
                // 128 / 48000 s is about 2667 microseconds. Adding to the previous deadline, not
                // to the present time, keeps processing time from stretching the period.
                next += std::chrono::microseconds (2667);
                std::this_thread::sleep_until (next);
            }
        });

        std::vector<double> latenciesMs;
        int value = 0;
        for (auto _ : state)
        {
            // Changes 10 ms apart: each one is isolated, not held back by the 5 ms batching of
            // the one before.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            value = value % 250 + 1;
            if (value == 127)
                ++value; // the default: setting it would change nothing
            requested = value;
            // The message thread keeps running, as in a host, while the change travels.
            const auto arrived = MessageLoop::runUntil ([&] {
                const std::lock_guard guard (lock);
                return received.count ((uint16_t) value) > 0;
            });
            // Taking both locks here cannot deadlock: the observer takes only the first and the
            // audio thread only the second.
            const std::lock_guard a (lock), b (sentLock);
            // A change that did not arrive adds no latency, so "received" then falls below the
            // number of iterations.
            if (! arrived || sent.count ((uint16_t) value) == 0)
            {
                received.erase ((uint16_t) value);
                continue;
            }
            latenciesMs.push_back (std::chrono::duration<double, std::milli> (received[(uint16_t) value] - sent[(uint16_t) value]).count());
            sent.erase ((uint16_t) value);
            received.erase ((uint16_t) value);
            received.erase ((uint16_t) value);
        }

        stop = true;
        audioThread.join();
        // The observer refers to locals declared after the hub, which are destroyed before it, so
        // it is detached first.
        hub.setPacketObserver ({});
        plugin->releaseResources();

        if (! latenciesMs.empty())
        {
            state.counters["p50_ms"] = BenchSupport::percentile (latenciesMs, 0.50);
            state.counters["p99_ms"] = BenchSupport::percentile (latenciesMs, 0.99);
            state.counters["max_ms"] = BenchSupport::percentile (latenciesMs, 1.0);
            state.counters["received"] = (double) latenciesMs.size();
        }
    }
    // Values run from 1 to 250 without 127, so the 250th iteration sends 1 again; erasing each
    // pair keeps an old time from answering for the new one.
    BENCHMARK (hostChangeToHubReceipt)->Iterations (400)->Unit (benchmark::kMillisecond);
} // namespace
