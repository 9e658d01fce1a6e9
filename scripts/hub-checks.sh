#!/usr/bin/env bash
# Checks of the hub link beyond the main suite:
#  1. the hub tests built with ThreadSanitizer (build-tsan), failing on the first report;
#  2. the packet decoder fuzzed with libFuzzer for about a minute (build-fuzz), failing on any
#     crash or sanitizer report.
# Both build directories are reused, so a second run only rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${GROVIK_JOBS:-2}"
fuzz_seconds="${GROVIK_FUZZ_SECONDS:-60}"

echo "== hub tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGROVIK_HUB_ONLY=ON -DGROVIK_SANITIZER=thread -DGROVIK_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -j "$jobs" --output-on-failure

echo "== decoder fuzzing (${fuzz_seconds} s)"
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$jobs"
mkdir -p build-fuzz/seeds build-fuzz/corpus build-fuzz/artifacts
build-fuzz/hub_decoder_seeds build-fuzz/seeds
build-fuzz/hub_decoder_fuzzer -max_total_time="$fuzz_seconds" -max_len=2048 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/artifacts/ build-fuzz/corpus build-fuzz/seeds

echo "== hub checks passed"
