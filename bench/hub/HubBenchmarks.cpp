// Benchmarks of the hub link against the in-process hub emulator on loopback. Each benchmark
// runs once and reports its figures as counters (times in microseconds unless named otherwise).
// They use the loopback addresses 127.0.0.248 to 127.0.0.254, which no test uses.

#include "hub/VnxPluginBridge.h"
#include "tools/hub-emulator/HubEmulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

//==============================================================================
// Allocation counting: every allocation is counted on the thread that makes it.
namespace
{
    // The counters are per thread, so a benchmark that reads them sees its own thread's
    // allocations and not those of the link's or the hub's threads. Neither is lowered when memory
    // is freed, so code takes a reading before and after and uses the difference.
    thread_local uint64_t allocationsOnThisThread = 0;
    thread_local uint64_t bytesAllocatedOnThisThread = 0;

    // Shared body of the replaced operators new. A size of 0 is raised to 1 for the allocator,
    // because operator new must return a distinct non-null pointer even then, while the byte
    // counter still adds the 0 that was asked for. Alignments up to that of max_align_t are met by
    // malloc already; larger ones go to posix_memalign, which reports failure by its return value.
    // Failure is thrown as bad_alloc.
    void* allocate (size_t size, size_t alignment)
    {
        ++allocationsOnThisThread;
        bytesAllocatedOnThisThread += size;
        void* memory = nullptr;

        if (alignment <= alignof (std::max_align_t))
            memory = std::malloc (size == 0 ? 1 : size);
        else if (posix_memalign (&memory, alignment, size == 0 ? 1 : size) != 0)
            memory = nullptr;

        if (memory == nullptr)
            throw std::bad_alloc();

        return memory;
    }
} // namespace

// Replacing these global operators covers the whole program. The library's array and nothrow forms
// call them by default, so a std::vector or a new[] is counted too. Memory from malloc and from
// posix_memalign may both go to free, so the matching deletes need not know which path served the
// request.
void* operator new (size_t size) { return allocate (size, 0); }
void* operator new (size_t size, std::align_val_t alignment) { return allocate (size, static_cast<size_t> (alignment)); }
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, size_t) noexcept { std::free (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { std::free (memory); }
void operator delete (void* memory, size_t, std::align_val_t) noexcept { std::free (memory); }

//==============================================================================
namespace
{
    class SilentHandler : public VnxCommunicationMessageHandler
    {
    public:
        void handleCommands (std::vector<std::shared_ptr<ICommand>>&) override {}
        void connectionStateChanged (const VnxConnectionState&) override {}
    };

    // History is switched off at the hub: the benchmarks take their figures from a packet observer
    // or from the unit's current values.
    HubEmulator::Options benchHub (const std::string& address)
    {
        HubEmulator::Options options;
        options.address = address;
        options.keepHistory = false;
        return options;
    }

    // Gives a 32-digit, zero-padded hexadecimal name that starts from 1, so instance 0 ends in 01
    // and instance 31 ends in 20. With the terminator that is 33 characters, which fits the
    // 40-byte buffer.
    std::string instanceName (int n)
    {
        char name[40];
        std::snprintf (name, sizeof (name), "%032x", n + 1);
        return name;
    }

    // Polls about every 100 us. The condition is tested before the clock, so one that turns true
    // during the last sleep still counts as met, and one that is true at the start returns without
    // sleeping. The condition runs on the calling thread.
    bool waitFor (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        while (! condition())
        {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for (100us);
        }
        return true;
    }

    // Sorts its own copy, so the caller's order is kept, and rounds the index down. With 500
    // values, 0.99 gives 494.01 and so index 494, and 0.999 gives 498.501 and so index 498, the
    // second largest. A fraction of 1.0 gives the maximum, and an empty list gives 0.
    double percentile (std::vector<double> values, double fraction)
    {
        if (values.empty())
            return 0;
        std::sort (values.begin(), values.end());
        const auto index = static_cast<size_t> (fraction * static_cast<double> (values.size() - 1));
        return values[index];
    }

    void spinUntil (Clock::time_point when)
    {
        while (Clock::now() < when)
        {
        }
    }

    // Sleeps until 100 us before the time and spins the rest, so that a late wake-up from the
    // sleep is mostly absorbed by the spin. Times less than 200 us away are spun in full. A time
    // already past returns at once, so a caller that adds a fixed period to its schedule catches
    // up after a delay instead of drifting.
    void sleepUntil (Clock::time_point when)
    {
        if (when - Clock::now() > 200us)
            std::this_thread::sleep_until (when - 100us);
        spinUntil (when);
    }

    // CPU time in nanoseconds of this process's threads with the given name.
    uint64_t threadCpuNanoseconds (const std::vector<std::string>& names)
    {
        uint64_t total = 0;
        DIR* tasks = opendir ("/proc/self/task");
        if (tasks == nullptr)
            return 0;

        // The entries are this process's thread IDs; those starting with a dot are the directory's
        // own and its parent's. The time of every thread whose name matches is added, so several
        // links in one process are summed.
        while (auto* entry = readdir (tasks))
        {
            if (entry->d_name[0] == '.')
                continue;

            const std::string base = std::string ("/proc/self/task/") + entry->d_name;
            std::string comm;
            std::getline (std::ifstream (base + "/comm") >> std::ws, comm);

            if (std::find (names.begin(), names.end(), comm) == names.end())
                continue;

            // The first field of schedstat is the time spent on the CPU in nanoseconds. It stays 0
            // if the file cannot be read, for instance when the thread has just ended. Ended
            // threads drop out of the total, so the difference of two readings only means
            // something while the same threads live.
            uint64_t onCpu = 0;
            std::ifstream (base + "/schedstat") >> onCpu;
            total += onCpu;
        }

        closedir (tasks);
        return total;
    }

    // Hosts run their audio threads with a real-time policy; the caller-side figures are taken
    // the same way where the system allows it (1), else at normal priority (0).
    double makeThisThreadRealtime()
    {
        // The call fails without the privilege for real-time scheduling and leaves the thread as
        // it was, which the returned 0 makes visible in the results. New threads inherit the
        // policy by default, so the benchmarks call this only after their link or helper thread
        // has been started.
        sched_param parameters {};
        parameters.sched_priority = 10;
        return pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameters) == 0 ? 1.0 : 0.0;
    }

    void makeThisThreadNormal()
    {
        // The priority stays 0 because SCHED_OTHER accepts no other value.
        sched_param parameters {};
        pthread_setschedparam (pthread_self(), SCHED_OTHER, &parameters);
    }

    const std::vector<std::string> linkThreadNames { "grovik-tx", "grovik-rx" };

    // Records when the hub received each control change, by control ID and value.
    class ReceiptLog
    {
    public:
        // One flat table with a row of valuesPerControl entries for each control ID from 0 to 22.
        // With 500 values per control, control 5 and value 499 are at 5 * 500 + 499 = 2999. The
        // size is fixed here, since a vector of atomics cannot grow.
        explicit ReceiptLog (size_t valuesPerControl)
            : perControl (valuesPerControl)
            , times (23 * valuesPerControl)
        {
        }

        // Messages outside the table are ignored. The entries are atomic so that a benchmark can
        // poll at() while packets are being recorded. If the same control and value arrive again,
        // the later time replaces the earlier, so a benchmark should send each pair once.
        void record (const HubEmulator::ReceivedPacket& packet)
        {
            for (const auto& message : packet.messages)
                if (message.type == "CTRL" && message.controlId < 23 && message.value < perControl)
                    times[message.controlId * perControl + message.value].store (packet.time.time_since_epoch().count());
        }

        // An entry of 0 ticks means that nothing was received. Unlike record, this does not check
        // the range: the ID must be below 23 and the value below the size given at construction.
        std::optional<Clock::time_point> at (uint8_t controlId, uint16_t value) const
        {
            const auto ticks = times[controlId * perControl + value].load();
            if (ticks == 0)
                return std::nullopt;
            return Clock::time_point (Clock::duration (ticks));
        }

    private:
        size_t perControl;
        std::vector<std::atomic<Clock::rep>> times;
    };

    struct RegisteredLink
    {
        // Brings up the hub first, then the bridge, and waits up to 5 s for the registration.
        // Failure does not throw: it leaves ok false, and each benchmark has to test that before
        // it measures.
        explicit RegisteredLink (const std::string& address)
            : hub (benchHub (address))
        {
            hub.start();
            bridge.start (address, instanceName (0));
            ok = waitFor ([&] { return bridge.isRegistered(); }, 5s);
        }

        // The bridge is shut down while the hub is still running, the reverse of the start.
        ~RegisteredLink()
        {
            bridge.shutdown();
            hub.stop();
        }

        // The order of these members matters: the bridge holds a pointer to the handler, so the
        // handler is declared before it and destroyed after it.
        HubEmulator hub;
        SilentHandler handler;
        VnxPluginBridge bridge { &handler };
        bool ok = false;
    };
} // namespace

//==============================================================================
// The caller's cost the way a host calls it: bursts of all 22 parameters every 1.33 ms (one
// audio block of automation). A call that has to wake the sleeping transmit thread pays for one
// futex system call; the others only copy 28 bytes into a slot.
static void SendControlChangedCallerCost (benchmark::State& state)
{
    RegisteredLink link ("127.0.0.250");
    if (! link.ok)
        return state.SkipWithError ("no registration");

    constexpr int rounds = 2000;
    constexpr auto period = std::chrono::microseconds (1330);
    // Room for all 2000 * 22 = 44,000 samples is reserved up front, so that adding one never stops
    // the caller to move the list.
    std::vector<double> nanoseconds;
    nanoseconds.reserve (rounds * 22);
    const auto droppedBefore = link.bridge.getCommunicator().droppedPacketCount();
    const auto wakesBefore = link.bridge.getCommunicator().transmitWakeCount();
    uint64_t allocations = 0;
    const auto realtime = makeThisThreadRealtime();
    const auto started = Clock::now();

    for (auto _ : state)
    {
        // The schedule is absolute: each round is due one period after the previous due time, not
        // after the end of the previous burst, so the time spent in the calls does not stretch the
        // period.
        auto next = Clock::now();

        for (int round = 0; round < rounds; ++round)
        {
            next += period;
            sleepUntil (next);

            for (uint8_t id = 0; id < 22; ++id)
            {
                // The allocation count is read outside the two clock readings, so it is not timed,
                // and push_back comes after both, so it is in neither figure. The round number is
                // the value sent, which makes each burst a change for every control.
                const auto allocationsBefore = allocationsOnThisThread;
                const auto start = Clock::now();
                link.bridge.sendControlChanged (id, static_cast<unsigned short> (round));
                const auto end = Clock::now();
                allocations += allocationsOnThisThread - allocationsBefore;
                nanoseconds.push_back (static_cast<double> ((end - start).count()));
            }
        }
    }

    const auto seconds = std::chrono::duration<double> (Clock::now() - started).count();
    makeThisThreadNormal();
    state.counters["realtime_caller"] = realtime;
    state.counters["caller_wakes_per_s"] = static_cast<double> (link.bridge.getCommunicator().transmitWakeCount() - wakesBefore) / seconds;
    state.counters["calls"] = static_cast<double> (nanoseconds.size());
    state.counters["p50_ns"] = percentile (nanoseconds, 0.50);
    state.counters["p90_ns"] = percentile (nanoseconds, 0.90);
    state.counters["p99_ns"] = percentile (nanoseconds, 0.99);
    state.counters["p999_ns"] = percentile (nanoseconds, 0.999);
    state.counters["allocations"] = static_cast<double> (allocations);
    state.counters["dropped"] = static_cast<double> (link.bridge.getCommunicator().droppedPacketCount() - droppedBefore);
}
// One iteration is enough, since the body runs its own 2000 paced rounds. The time the library
// prints is the length of the whole run, about 2.7 s; the counters hold the results.
BENCHMARK (SendControlChangedCallerCost)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// What one wake of a sleeping thread costs the waker on this machine, the link aside: the
// price a call pays when it has to wake the transmit thread.
static void WakeOfASleepingThread (benchmark::State& state)
{
    WakeSignal signal;
    std::atomic<bool> done { false };
    // The sleeper waits again after each wake until done is set. The timeout of 1 s means it looks
    // at done now and then even without a notification.
    std::thread sleeper ([&] {
        while (! done)
            signal.waitFor (1s);
    });

    constexpr int wakes = 2000;
    std::vector<double> nanoseconds;
    const auto realtime = makeThisThreadRealtime();

    for (auto _ : state)
    {
        for (int i = 0; i < wakes; ++i)
        {
            std::this_thread::sleep_for (500us); // the sleeper is asleep again
            const auto start = Clock::now();
            signal.notify();
            nanoseconds.push_back (static_cast<double> ((Clock::now() - start).count()));
        }
    }

    makeThisThreadNormal();
    // The flag is set before the notification, so that the woken sleeper finds it and leaves its
    // loop. The other way round it could go back to waiting and hold up the join for as long as a
    // whole timeout.
    done = true;
    signal.notify();
    sleeper.join();

    state.counters["realtime_caller"] = realtime;
    state.counters["p50_ns"] = percentile (nanoseconds, 0.50);
    state.counters["p99_ns"] = percentile (nanoseconds, 0.99);
}
BENCHMARK (WakeOfASleepingThread)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// Measures single changes of one control, from just before the call to the time the hub stamped on
// the packet. The next change is not sent until the previous one has arrived, so changes do not
// queue behind each other. The caller's own cost is recorded beside the latency.
static void IsolatedChangeLatency (benchmark::State& state)
{
    RegisteredLink link ("127.0.0.251");
    if (! link.ok)
        return state.SkipWithError ("no registration");

    constexpr int changes = 500;
    // The loop counter is the value sent, from 0 to 499, so each value occurs once and identifies
    // its change in the log.
    ReceiptLog receipts (changes);
    link.hub.setPacketObserver ([&] (HubEmulator::ClientId, const HubEmulator::ReceivedPacket& packet) { receipts.record (packet); });

    std::vector<double> micros, callerNanoseconds;
    const auto wakesBefore = link.bridge.getCommunicator().transmitWakeCount();
    const auto realtime = makeThisThreadRealtime();
    const auto started = Clock::now();

    for (auto _ : state)
    {
        auto next = Clock::now();
        for (int i = 0; i < changes; ++i)
        {
            next += 10ms; // more than the batch delay apart: each one a change of its own
            sleepUntil (next);
            const auto sent = Clock::now();
            link.bridge.sendControlChanged (5, static_cast<unsigned short> (i));
            callerNanoseconds.push_back (static_cast<double> ((Clock::now() - sent).count()));

            // Polling adds nothing to the latency: the log holds the packet's own receive time,
            // taken from the same kind of clock as sent.
            if (! waitFor ([&] { return receipts.at (5, static_cast<uint16_t> (i)).has_value(); }, 1s))
                return state.SkipWithError ("a change did not arrive");

            micros.push_back (std::chrono::duration<double, std::micro> (*receipts.at (5, static_cast<uint16_t> (i)) - sent).count());
        }
    }

    const auto seconds = std::chrono::duration<double> (Clock::now() - started).count();
    makeThisThreadNormal();
    link.hub.setPacketObserver ({});
    state.counters["realtime_caller"] = realtime;
    state.counters["p50_us"] = percentile (micros, 0.50);
    state.counters["p99_us"] = percentile (micros, 0.99);
    state.counters["max_us"] = percentile (micros, 1.0);
    state.counters["caller_p50_ns"] = percentile (callerNanoseconds, 0.50);
    state.counters["caller_p99_ns"] = percentile (callerNanoseconds, 0.99);
    state.counters["caller_p999_ns"] = percentile (callerNanoseconds, 0.999);
    state.counters["caller_wakes_per_s"] = static_cast<double> (link.bridge.getCommunicator().transmitWakeCount() - wakesBefore) / seconds;
}
BENCHMARK (IsolatedChangeLatency)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// Measures latency under load: all 22 controls change every 1.33 ms, and nothing waits for
// arrivals between rounds. Send times are kept per round and matched with the log once the storm
// is over, so the matching does not disturb the sending.
static void AutomationStormLatency (benchmark::State& state)
{
    RegisteredLink link ("127.0.0.252");
    if (! link.ok)
        return state.SkipWithError ("no registration");

    constexpr auto period = std::chrono::microseconds (1330);
    // 7519 rounds of 1.33 ms. The round number is the value sent and stays within 16 bits, so it
    // also identifies the round in the log.
    constexpr int rounds = 7519; // 10 s
    ReceiptLog receipts (rounds);
    link.hub.setPacketObserver ([&] (HubEmulator::ClientId, const HubEmulator::ReceivedPacket& packet) { receipts.record (packet); });
    std::vector<Clock::time_point> sentAt (rounds);
    const auto droppedBefore = link.bridge.getCommunicator().droppedPacketCount();
    const auto transmitCpuBefore = threadCpuNanoseconds ({ "grovik-tx" });
    const auto stormStart = Clock::now();

    for (auto _ : state)
    {
        auto next = Clock::now();
        for (int round = 0; round < rounds; ++round)
        {
            next += period;
            sleepUntil (next);
            // One time stands for the whole burst, so the latency of control 21 includes the 21
            // calls made before its own.
            sentAt[static_cast<size_t> (round)] = Clock::now();

            for (uint8_t id = 0; id < 22; ++id)
                link.bridge.sendControlChanged (id, static_cast<unsigned short> (round));
        }
    }

    // The transmit thread runs at a high priority beside the host's audio thread: what it takes
    // while automation runs is part of the price of the latency.
    const auto transmitCpu = threadCpuNanoseconds ({ "grovik-tx" }) - transmitCpuBefore;
    // Taken before the wait for stragglers below, so that idle waiting does not dilute the CPU
    // share. 250 ms of CPU time in a 10 s storm gives 2.5 percent.
    const auto stormNanoseconds = static_cast<double> ((Clock::now() - stormStart).count());

    // Gives the last packets up to 2 s to arrive. Running out of time is no error here: what has
    // not come is counted as missing below.
    waitFor ([&] { return receipts.at (21, rounds - 1).has_value(); }, 2s);
    // The observer refers to receipts, which is declared after the link and so is destroyed before
    // the hub; it must be detached first.
    link.hub.setPacketObserver ({});

    std::vector<double> micros;
    size_t missing = 0;
    for (int round = 0; round < rounds; ++round)
        for (uint8_t id = 0; id < 22; ++id)
        {
            // Changes without a receipt are counted apart and do not enter the percentiles, so the
            // latencies have to be read together with missing.
            if (auto received = receipts.at (id, static_cast<uint16_t> (round)))
                micros.push_back (std::chrono::duration<double, std::micro> (*received - sentAt[static_cast<size_t> (round)]).count());
            else
                ++missing;
        }

    state.counters["packets"] = rounds * 22.0;
    state.counters["dropped"] = static_cast<double> (link.bridge.getCommunicator().droppedPacketCount() - droppedBefore);
    state.counters["missing"] = static_cast<double> (missing);
    state.counters["p50_us"] = percentile (micros, 0.50);
    state.counters["p99_us"] = percentile (micros, 0.99);
    state.counters["max_us"] = percentile (micros, 1.0);
    state.counters["tx_cpu_ms"] = static_cast<double> (transmitCpu) / 1e6;
    state.counters["tx_cpu_percent_of_core"] = 100.0 * static_cast<double> (transmitCpu) / stormNanoseconds;
}
BENCHMARK (AutomationStormLatency)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// Measures what a registered link costs while no parameter changes: the CPU time its named threads
// use in 10 s of wall time. 50 ms would be reported as 0.5 percent.
static void IdleLinkCpu (benchmark::State& state)
{
    RegisteredLink link ("127.0.0.253");
    if (! link.ok)
        return state.SkipWithError ("no registration");

    constexpr auto window = 10s;
    double percentOfCore = 0;

    for (auto _ : state)
    {
        const auto cpuBefore = threadCpuNanoseconds (linkThreadNames);
        const auto start = Clock::now();
        std::this_thread::sleep_for (window);
        const auto cpu = threadCpuNanoseconds (linkThreadNames) - cpuBefore;
        percentOfCore = 100.0 * static_cast<double> (cpu) / static_cast<double> ((Clock::now() - start).count());
    }

    state.counters["cpu_percent_of_core"] = percentOfCore;
}
BENCHMARK (IdleLinkCpu)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// Measures 32 links in one process against one hub: first the time from the first start until all
// are registered, then the CPU time of all their threads together over 10 idle seconds.
static void ThirtyTwoInstances (benchmark::State& state)
{
    constexpr int instances = 32;
    const std::string address = "127.0.0.254";
    HubEmulator hub (benchHub (address));
    hub.start();

    // Each bridge keeps a pointer to its handler. Holding the handlers by unique_ptr keeps those
    // addresses fixed while the vector grows, and declaring them before the bridges makes them
    // outlive them.
    std::vector<std::unique_ptr<SilentHandler>> handlers;
    std::vector<std::unique_ptr<VnxPluginBridge>> bridges;
    for (int i = 0; i < instances; ++i)
    {
        handlers.push_back (std::make_unique<SilentHandler>());
        bridges.push_back (std::make_unique<VnxPluginBridge> (handlers.back().get()));
    }

    double registrationMs = 0, percentOfCore = 0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (int i = 0; i < instances; ++i)
            bridges[static_cast<size_t> (i)]->start (address, instanceName (i));

        const bool all = waitFor ([&] { return std::all_of (bridges.begin(), bridges.end(), [] (auto& b) { return b->isRegistered(); }); }, 10s);
        registrationMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();

        if (! all)
            return state.SkipWithError ("not all registered");

        const auto cpuBefore = threadCpuNanoseconds (linkThreadNames);
        const auto idleStart = Clock::now();
        std::this_thread::sleep_for (10s);
        const auto cpu = threadCpuNanoseconds (linkThreadNames) - cpuBefore;
        percentOfCore = 100.0 * static_cast<double> (cpu) / static_cast<double> ((Clock::now() - idleStart).count());
    }

    for (auto& bridge : bridges)
        bridge->shutdown();
    hub.stop();

    state.counters["all_registered_ms"] = registrationMs;
    state.counters["total_idle_cpu_percent_of_core"] = percentOfCore;
}
BENCHMARK (ThirtyTwoInstances)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// Memory one plug-in instance's link holds: the bridge object itself and what its construction
// allocates (the transmit queue among it). No thread runs.
static void LinkMemoryPerInstance (benchmark::State& state)
{
    SilentHandler handler;
    uint64_t bytes = 0;

    for (auto _ : state)
    {
        const auto before = bytesAllocatedOnThisThread;
        auto bridge = std::make_unique<VnxPluginBridge> (&handler);
        bytes = bytesAllocatedOnThisThread - before;
        benchmark::DoNotOptimize (bridge.get());
    }

    state.counters["bridge_object_bytes"] = static_cast<double> (sizeof (VnxPluginBridge));
    state.counters["allocated_bytes"] = static_cast<double> (bytes);
    state.counters["total_KiB"] = static_cast<double> (bytes + sizeof (VnxPluginBridge)) / 1024.0;
}
BENCHMARK (LinkMemoryPerInstance)->Iterations (1)->Unit (benchmark::kMillisecond);

// The hub stops reading while all 22 parameters are automated (a change every 1.33 ms per
// parameter); then the automation stops and the hub reads again. Reported: how long until the
// hub's 22 values equal the last values sent (median and worst of the repeats), or the
// timeout of 10 s when they never do. Arguments: stall length in seconds, repeats.
static void RecoveryAfterStall (benchmark::State& state)
{
    RegisteredLink link ("127.0.0.248");
    if (! link.ok)
        return state.SkipWithError ("no registration");

    const std::string unitId = "GRVK000001";
    link.bridge.setHardwareTarget (unitId);
    // The comparison below reads this unit's values at the hub, so the stalls start only once the
    // hub shows a holder for the unit.
    if (! link.hub.waitUntil ([&] { auto unit = link.hub.unit (unitId); return unit && unit->holder.has_value(); }, 5s))
        return state.SkipWithError ("no target");

    const auto stall = std::chrono::seconds (state.range (0));
    const auto repeats = static_cast<int> (state.range (1));
    constexpr auto timeout = 10s;
    std::vector<double> recoveryMs;
    int unrecovered = 0;
    std::array<uint16_t, 22> sent {};
    uint16_t counter = 0;
    const auto droppedBefore = link.bridge.getCommunicator().droppedPacketCount();

    for (auto _ : state)
    {
        for (int r = 0; r < repeats; ++r)
        {
            link.hub.setReading (false);
            const auto stallEnd = Clock::now() + stall;
            auto next = Clock::now();

            while (Clock::now() < stallEnd)
            {
                next += std::chrono::microseconds (1330);
                sleepUntil (next);
                // The counter may wrap during a run: 65536 is a multiple of 256, so the sequence
                // of values continues without a jump.
                ++counter;

                for (uint8_t id = 0; id < 22; ++id)
                {
                    // The offsets run from 0 to 147, so the 22 values of a round all differ and a
                    // value that landed on the wrong control would not pass as equal. With counter
                    // 300, control 3 gets (300 + 21) % 256 = 65. Each control also changes in
                    // every round.
                    sent[id] = static_cast<uint16_t> ((counter + id * 7) % 256);
                    link.bridge.sendControlChanged (id, sent[id]);
                }
            }

            const auto resumed = Clock::now();
            link.hub.setReading (true);

            // Only the final state counts: intermediate values lost during the stall do not matter
            // as long as the last one of every control is there. The unit is looked up afresh on
            // each call and may be absent, which counts as not equal.
            const auto equal = [&] {
                const auto unit = link.hub.unit (unitId);
                return unit && std::equal (sent.begin(), sent.end(), unit->values.begin());
            };

            if (link.hub.waitUntil (equal, timeout))
                recoveryMs.push_back (std::chrono::duration<double, std::milli> (Clock::now() - resumed).count());
            else
            {
                // A timeout enters the list as 10,000 ms, so the median and the worst show it too.
                // The next repeat goes on with the same link.
                ++unrecovered;
                recoveryMs.push_back (std::chrono::duration<double, std::milli> (timeout).count());
            }
        }
    }

    state.counters["stall_s"] = static_cast<double> (stall.count());
    state.counters["median_ms"] = percentile (recoveryMs, 0.5);
    state.counters["worst_ms"] = percentile (recoveryMs, 1.0);
    state.counters["never_recovered"] = unrecovered;
    state.counters["dropped_per_stall"] = static_cast<double> (link.bridge.getCommunicator().droppedPacketCount() - droppedBefore) / repeats;
}
// Ten stalls of 10 s and three of 30 s. The median rounds down to index 4 of 10 in the first case
// and is the middle one of 3 in the second.
BENCHMARK (RecoveryAfterStall)->Args ({ 10, 10 })->Args ({ 30, 3 })->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// This defines main, so the file cannot be linked into a program that has a main of its own.
BENCHMARK_MAIN();
