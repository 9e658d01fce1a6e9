#!/usr/bin/env bash
# Cross-builds the plug-in for 64-bit Windows on this Debian machine: the VST3 bundle, the
# Standalone app and the grovik-hub command-line client. Does all its own set-up (Debian's
# MinGW-w64 and wine, the third-party libraries cross-built into build-windows/prefix); a
# second run builds only what changed.
#
#   scripts/build-windows.sh            the plug-in, the app and the client
#   GROVIK_WINDOWS_TESTS=ON scripts/build-windows.sh   the test suites too
#   GROVIK_WINDOWS_TESTS=ON scripts/build-windows.sh TARGET...   only these (scripts/windows-checks.sh)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$ROOT/scripts/windows-deps.sh"

# The artwork is drawn by the native generator, so the Windows pictures are the same bytes.
configure build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target grovik_artwork_generator -j "$JOBS"

juce_dir=$(dirname "$(ls /usr/lib/*/cmake/JUCE-*/JUCEConfig.cmake | head -n 1)")
tests="${GROVIK_WINDOWS_TESTS:-OFF}"
windows=build-windows/product
configure "$windows" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/MingwW64Toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DJUCE_DIR="$juce_dir" -DGROVIK_BUILD_BENCH=OFF \
    -DGROVIK_NATIVE_ARTWORK_GENERATOR="$ROOT/build/resources/grovik_artwork_generator_artefacts/Release/grovik_artwork_generator"
# A folder configured before with other test settings is told the new one.
cmake "$windows" -DGROVIK_BUILD_TESTS="$tests" > /dev/null
if [ $# -gt 0 ]; then
    cmake --build "$windows" -j "$JOBS" --target "$@"
    exit 0
fi
cmake --build "$windows" -j "$JOBS"

artefacts="$ROOT/$windows/GrovikControl_artefacts/Release"
echo "Windows x64 builds:"
echo "  VST3 bundle:     $artefacts/VST3/Grovik Control.vst3  (copy it into C:\\Program Files\\Common Files\\VST3)"
echo "  Standalone app:  $artefacts/Standalone/Grovik Control.exe"
echo "  Hub client:      $ROOT/$windows/tools/grovik-hub/grovik-hub.exe"
