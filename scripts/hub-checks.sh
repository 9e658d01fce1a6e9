#!/usr/bin/env bash
# Checks of the hub link beyond the main suite:
#  1. the hub tests built with ThreadSanitizer (build-tsan), failing on the first report;
#  2. the packet decoder fuzzed with libFuzzer for about a minute (build-fuzz), its input split
#     into reads, failing on any crash or sanitizer report.
# Both build folders are configured once and then rebuilt incrementally.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

fuzz_seconds="${GROVIK_FUZZ_SECONDS:-60}"

echo "== hub tests under ThreadSanitizer"
# Line tables (-g1) are all a report needs for file and line.
configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DGROVIK_HUB_ONLY=ON -DGROVIK_SANITIZER=thread -DGROVIK_BUILD_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -j "$JOBS" --output-on-failure

echo "== decoder fuzzing (${fuzz_seconds} s)"
# The fuzz targets are a project of their own (clang, no POCO or JUCE).
if [ ! -f build-fuzz/build.ninja ]; then
    cmake -S "$ROOT/fuzz" -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++
fi
cmake --build build-fuzz -j "$JOBS"
mkdir -p build-fuzz/seeds build-fuzz/corpus build-fuzz/artifacts
build-fuzz/hub_decoder_seeds build-fuzz/seeds
build-fuzz/hub_decoder_fuzzer -max_total_time="$fuzz_seconds" -max_len=2048 -print_final_stats=1 \
    -artifact_prefix=build-fuzz/artifacts/ build-fuzz/corpus build-fuzz/seeds

echo "== hub checks passed"
