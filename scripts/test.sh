#!/usr/bin/env bash
# Builds and runs the whole test suite; exits non-zero on any failure.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

start=$(date +%s)
scripts/check-format.sh
configure_and_build build -DCMAKE_BUILD_TYPE=Release

# The GUI tests need an X display; every test gets its own temporary HOME.
xvfb-run -a -s "-screen 0 2560x1200x24" ctest --test-dir build --output-on-failure -j "$JOBS"

# Checks that need builds of their own: the hub link under ThreadSanitizer and its decoder
# fuzzed; the processor's suites under AddressSanitizer; the Windows build under wine.
scripts/hub-checks.sh
scripts/asan-checks.sh
scripts/windows-checks.sh

echo "All tests passed in $(( $(date +%s) - start )) s."
