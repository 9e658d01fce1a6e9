/*
 * Measures what linking plug-in instances costs, once as latency and once as time on the calling
 * thread. The first benchmark gives each instance its own unit at an emulated hub, has a separate
 * thread change one parameter on the first instance, and takes the arrival times from a packet
 * observer while the benchmark thread runs the message loop. The observer and the audio thread
 * share state with the benchmark thread through a mutex and atomics, so both are stopped before
 * that state goes away. The second times the parameter call alone, without a hub.
 */
#include "plugin/PluginProcessor.h"
#include "settings/VnxApplicationSettings.h"
#include "settings/VnxSettingsConstants.h"
#include "tests/support/MessageLoop.h"
#include "tools/hub-emulator/HubEmulator.h"

#include "bench/plugin/BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Linked units: a change automated on the leader (from a thread of its own, as a host's audio
    // thread does) to its receipt by every follower's unit at the hub, with 2 or 8 instances of
    // one process in one group, each holding a unit of its own.
    void leaderChangeToFollowerUnits (benchmark::State& state)
    {
        const auto count = (size_t) state.range (0);
        HubEmulator::Options options;
        options.address = "127.5.2.1";
        options.units.clear();
        for (size_t i = 0; i < count; ++i)
            options.units.push_back ("LINK00000" + std::to_string (i + 1));
        options.keepHistory = false;
        HubEmulator hub (options);
        if (! BenchSupport::startHub (state, hub, options.address))
            return;

        std::vector<std::unique_ptr<GrovikControlAudioProcessor>> instances;
        std::vector<HubEmulator::ClientId> followers;
        for (const auto& unit : options.units)
        {
            auto& processor = *instances.emplace_back (std::make_unique<GrovikControlAudioProcessor>());
            juce::MemoryBlock ignored;
            processor.getStateInformation (ignored);
            if (! MessageLoop::runUntil ([&] { return processor.getAvailableHardware().count (unit) == 1; }))
            {
                state.SkipWithError ("no registration");
                return;
            }
            // The first instance is the leader. Instances are brought up one at a time, so the
            // last client in the hub's list is taken to be the one that has just registered.
            if (instances.size() > 1)
                followers.push_back (hub.connectedClients().back());
            processor.hardwareSelectionChanged (unit);
            if (! MessageLoop::runUntil ([&] { return processor.isHardwareTargetConfirmed(); }))
            {
                state.SkipWithError ("unit not granted");
                return;
            }
            processor.setLinkGroup (1);
        }

        std::mutex lock;
        std::map<HubEmulator::ClientId, std::map<uint16_t, Clock::time_point>> received;
        const std::set<HubEmulator::ClientId> followerSet (followers.begin(), followers.end());
        hub.setPacketObserver ([&] (HubEmulator::ClientId client, const HubEmulator::ReceivedPacket& packet) {
            if (followerSet.count (client) == 0)
                return;
            const std::lock_guard guard (lock);
            for (const auto& m : packet.messages)
                if (m.type == "CTRL" && m.controlId == 21)
                    received[client][m.value] = packet.time;
        });

        auto* threshold = instances.front()->getParameterState().getParameter ("21");
        // A mailbox with one place, where -1 means empty. The audio thread takes a value out with
        // exchange, so each request is applied once.
        std::atomic<int> requested { -1 };
        std::atomic<bool> stop { false };
        std::atomic<int64_t> sentAt { 0 };
        std::thread audioThread ([&] {
            auto next = Clock::now();
            while (! stop)
            {
                if (const auto value = requested.exchange (-1); value >= 0)
                {
                    // Stored before the change is made, so the send time is in place before any
                    // follower can receive it. Waiting for the next block is not part of the
                    // latency.
                    sentAt = Clock::now().time_since_epoch().count();
                    threshold->setValueNotifyingHost ((float) value / 255.0f);
                }
                next += std::chrono::microseconds (2667); // 128-sample blocks at 48 kHz
                std::this_thread::sleep_until (next);
            }
        });

        std::vector<double> latenciesMs;
        int value = 0;
        for (auto _ : state)
        {
            // Changes 10 ms apart: each one isolated, as a hand on a knob is.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            // Runs through 1 to 250 and starts again, leaving out 127, so successive values differ
            // and each one is a real change.
            value = value % 250 + 1;
            if (value == 127)
                ++value; // the default: setting it would change nothing
            requested = value;
            const auto key = (uint16_t) value;
            const auto arrived = MessageLoop::runUntil ([&] {
                const std::lock_guard guard (lock);
                // The wait ends when every follower has the value, but each latency is computed
                // from that follower's own receive time.
                return std::all_of (followers.begin(), followers.end(), [&] (auto client) { return received[client].count (key) > 0; });
            });
            const std::lock_guard guard (lock);
            const Clock::time_point sent { Clock::duration (sentAt.load()) };
            for (const auto client : followers)
            {
                if (arrived)
                    latenciesMs.push_back (std::chrono::duration<double, std::milli> (received[client][key] - sent).count());
                // With 400 iterations the values repeat, so a receipt left in the map would be
                // taken for the arrival of a later change.
                received[client].erase (key);
            }
        }

        // The audio thread uses a parameter owned by the first instance, so it is joined before
        // the instances are destroyed. The observer, which refers to local variables, is removed
        // before they go.
        stop = true;
        audioThread.join();
        hub.setPacketObserver ({});
        instances.clear();

        // The shared percentile function needs at least one value. A change that did not reach all
        // followers in time adds no latencies; with 8 instances a full run gives 7 * 400 = 2800.
        if (! latenciesMs.empty())
        {
            state.counters["p50_ms"] = BenchSupport::percentile (latenciesMs, 0.50);
            state.counters["p99_ms"] = BenchSupport::percentile (latenciesMs, 0.99);
            state.counters["max_ms"] = BenchSupport::percentile (latenciesMs, 1.0);
            state.counters["received"] = (double) latenciesMs.size();
        }
    }
    // The cost of one automated parameter change on the caller's thread (the host's audio
    // thread), alone (0) and linked to another instance (1): the link adds queueing the change.
    // No hub; what is queued is delivered outside the timing every thousand changes.
    void parameterChangeOnTheAudioThread (benchmark::State& state)
    {
        GrovikControlAudioProcessor leader, follower;
        if (state.range (0) != 0)
        {
            leader.setLinkGroup (1);
            follower.setLinkGroup (1);
        }
        auto* threshold = leader.getParameterState().getParameter ("21");
        int step = 0;
        for (auto _ : state)
        {
            // Steps through 256 positions from 0 to 1, so each call passes a value different from
            // the one before.
            threshold->setValueNotifyingHost ((float) (step % 256) / 255.0f);
            if (++step % 1000 == 0)
            {
                state.PauseTiming();
                LinkRelay::process().drain();
                state.ResumeTiming();
            }
        }
    }
    BENCHMARK (parameterChangeOnTheAudioThread)->Arg (0)->Arg (1)->Unit (benchmark::kNanosecond);

    BENCHMARK (leaderChangeToFollowerUnits)->Arg (2)->Arg (8)->Iterations (400)->Unit (benchmark::kMillisecond);
} // namespace
