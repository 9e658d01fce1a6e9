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

# The Windows stage's third-party libraries (scripts/windows-deps.sh) are cross-built from the
# start, in the background at the lowest priority: they take the CPU time the other stages leave
# idle (their tests mostly wait on sockets, timers and windows), and the Windows stage waits for
# whatever is left of them.
windows_deps_pid=""
windows_deps_log="$(mktemp /tmp/grovik-windows-deps-XXXXXX.log)"
if [ "${GROVIK_SKIP_WINDOWS:-0}" != 1 ]; then
    # A session of its own, so that a failure elsewhere ends its compilers too (a kill of its
    # process group). The kernel shares the CPU between sessions before it looks at nice values,
    # so the session's own priority is lowered as well.
    setsid bash -c 'echo 19 > /proc/self/autogroup 2> /dev/null || true; exec nice -n 19 scripts/windows-deps.sh' \
        > "$windows_deps_log" 2>&1 &
    windows_deps_pid=$!
fi
finish() {
    if [ -n "$windows_deps_pid" ]; then
        kill -- -"$windows_deps_pid" 2> /dev/null || true
        wait "$windows_deps_pid" 2> /dev/null || true
    fi
    rm -f "$windows_deps_log"
    print_stage_times
}
trap finish EXIT

# The background libraries finished: waits for them and shows what they printed.
windows_libraries() {
    [ -n "$windows_deps_pid" ] || return 0
    local status=0
    wait "$windows_deps_pid" || status=$?
    windows_deps_pid=""
    cat "$windows_deps_log"
    return "$status"
}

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
stage "Windows libraries (the rest of the background build)" windows_libraries
stage "Windows checks (under wine)" scripts/windows-checks.sh

trap - EXIT
rm -f "$windows_deps_log"
print_stage_times
echo "All tests passed in $(( $(date +%s) - start )) s."
