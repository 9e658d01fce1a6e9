#!/usr/bin/env bash
# The processor's suites (state restore with damaged and random blobs, instance churn against a
# live hub, posted jobs outliving their processor), the recall files and the command-line client
# under AddressSanitizer and UndefinedBehaviorSanitizer, with leak detection.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

suites=(plugin_tests settings_tests recall_tests tools_tests)
# The artwork is drawn by the Release build's generator (the same bytes), not built again here.
configure build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target grovik_artwork_generator -j "$JOBS"
# Unoptimised, with line tables (-g1): all a sanitizer's report needs for file and line. Full
# debug information made the build a third slower, and -O1 takes half as long again to compile
# as -O0 (the framework's largest module: 125 s against 76 s) for tests that run a little faster.
if [ ! -f build-asan/build.ninja ]; then
    cmake -S "$ROOT" -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O0 -g1 -DNDEBUG" \
        -DGROVIK_SANITIZER=address -DGROVIK_BUILD_BENCH=OFF \
        -DGROVIK_NATIVE_ARTWORK_GENERATOR="$ROOT/build/resources/grovik_artwork_generator_artefacts/Release/grovik_artwork_generator"
fi
cmake --build build-asan -j "$JOBS" --target "${suites[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
labels=$(IFS='|'; echo "${suites[*]}")
# The same screen as the main run: a window is opened at the size the screen holds.
xvfb-run -a -s "-screen 0 2560x1200x24" ctest --test-dir build-asan --output-on-failure -j "$JOBS" -L "$labels"
