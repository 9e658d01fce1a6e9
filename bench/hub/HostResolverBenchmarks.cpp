#include "hub/HostResolver.h"

#include <benchmark/benchmark.h>

// What looking the hub's name up costs each connection attempt: a helper thread started for
// the lookup, the system's resolver answering "localhost" from the hosts file, and the answer
// handed back to the waiting thread.
static void ResolveLocalhostPerAttempt (benchmark::State& state)
{
    HostResolver resolver;

    for (auto _ : state)
    {
        const auto answer = resolver.resolve ("localhost", std::chrono::seconds (5));

        if (answer.status != HostResolver::Status::Resolved)
            state.SkipWithError ("localhost did not resolve");
    }
}
BENCHMARK (ResolveLocalhostPerAttempt)->Unit (benchmark::kMicrosecond)->UseRealTime();

// The same lookup made directly on the caller's thread, for comparison.
static void SystemLookupOfLocalhost (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (HostResolver::systemLookup ("localhost"));
}
BENCHMARK (SystemLookupOfLocalhost)->Unit (benchmark::kMicrosecond)->UseRealTime();
