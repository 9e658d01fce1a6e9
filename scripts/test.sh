#!/usr/bin/env bash
# Builds and runs the whole test suite; exits non-zero on any failure. Prints each stage's time
# at the end (also after a failure).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

start=$(date +%s)
stage_times=()
print_stage_times() {
    echo "== Stage times"
    printf '  %s\n' "${stage_times[@]}"
    echo "  total: $(( $(date +%s) - start )) s"
}
trap print_stage_times EXIT

# Runs one stage and notes its time: stage <name> <command…>
stage() {
    local name="$1" stage_start
    shift
    stage_start=$(date +%s)
    echo "== Stage: $name"
    "$@"
    stage_times+=("$name: $(( $(date +%s) - stage_start )) s")
}

# The GUI tests need an X display; every test gets its own temporary HOME.
run_suite() {
    xvfb-run -a -s "-screen 0 2560x1200x24" ctest --test-dir build --output-on-failure -j "$JOBS"
    # CTest shows a passing test's output to nobody: the unit session's histories of one more
    # new seed, with their seed and what they reached (questions, answers, address changes).
    GROVIK_SESSION_HISTORIES=50000 build/tests/recall/recall_tests \
        --gtest_filter='UnitSessionProperties.EveryPromiseHoldsOverTheHistoriesOfANewSeed'
}

stage "format check" scripts/check-format.sh
# Only what the tests run (the target test_programs): the benchmarks and the app are built by
# `cmake --build build` and scripts/run.sh.
build_tests() {
    configure build -DCMAKE_BUILD_TYPE=Release
    cmake --build build -j "$JOBS" --target test_programs
}
stage "build (Release, what the tests run)" build_tests
stage "test suite (with the VST3 and LV2 hosts)" run_suite

# Checks that need builds of their own: the hub link under ThreadSanitizer and its decoder
# fuzzed; the processor's suites under AddressSanitizer; the Windows build under wine.
stage "hub checks (ThreadSanitizer, fuzzing)" scripts/hub-checks.sh
stage "AddressSanitizer checks" scripts/asan-checks.sh
stage "Windows checks (under wine)" scripts/windows-checks.sh

trap - EXIT
print_stage_times
echo "All tests passed in $(( $(date +%s) - start )) s."
