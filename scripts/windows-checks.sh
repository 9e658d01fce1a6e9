#!/usr/bin/env bash
# The Windows build, tested under wine (after the Linux suites, which built `build`):
#  1. the plug-in, the app, the client and the test suites cross-built (scripts/build-windows.sh);
#  2. the JUCE-free suites, the host test through the built VST3, and the module's import table,
#     run by CTest through wine on a screen of their own with a window manager, against a hub
#     emulator that runs natively;
#  3. state blobs and preset files exchanged with the Linux build, both ways.
# A developer may skip it with GROVIK_SKIP_WINDOWS=1; CI never sets it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

if [ "${GROVIK_SKIP_WINDOWS:-0}" = 1 ]; then
    echo "== Windows checks skipped (GROVIK_SKIP_WINDOWS=1)"
    exit 0
fi

echo "== Windows build"
# Only what the tests run: the suites and the VST3 (not the Standalone app).
GROVIK_WINDOWS_TESTS=ON scripts/build-windows.sh test_programs
cmake --build build --target host_tests hub-emulator -j "$JOBS"

work=$(mktemp -d /tmp/grovik-windows-XXXXXX)
# The stage's programs (the X server, the window manager, wine) get a home of their own; anything
# that changes in the real home folder after this mark is a fault (checked at the end).
real_home="$HOME"
export HOME="$work/home"
mkdir -p "$HOME"
touch "$work/started"
pids=()
cleanup() {
    WINEPREFIX="$work/wine" wineserver -k 2> /dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A screen of its own, with a window manager: without one, wine waits seconds on every window
# it hides.
display=":$(( 90 + RANDOM % 400 ))"
Xvfb "$display" -screen 0 2560x1200x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo -display "$display" > /dev/null 2>&1 && break; sleep 0.1; done
DISPLAY="$display" openbox > "$work/openbox.log" 2>&1 &
pids+=($!)

# A wine prefix of its own: the Windows profile folder the tests write to is inside it. A new
# prefix links the profile's shell folders (Documents, Desktop, Music...) to the Linux home, where
# the tests would write presets and earlier settings: they become real folders in the prefix.
export DISPLAY="$display" WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wineboot --init > "$work/wineboot.log" 2>&1
profile="$WINEPREFIX/drive_c/users/$(id -un)"
# Every link, at any depth (Templates sits under AppData), shallowest first.
find "$profile" -type l | sort | while IFS= read -r link; do
    if [ -L "$link" ]; then
        rm "$link"
        mkdir -p "$link"
    fi
done
if [ -n "$(find "$profile" -type l)" ]; then
    echo "The wine profile still links outside the prefix:" >&2
    find "$profile" -type l >&2
    exit 1
fi

# The hub emulator, natively on Linux, on a loopback address of its own.
hub_address=127.0.23.1
build/tools/hub-emulator/hub-emulator --address "$hub_address" --units GRVK000001,GRVK000002 \
    < /dev/null > "$work/hub.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "listening on" "$work/hub.log" && break; sleep 0.1; done

exchange="$work/exchange"
mkdir -p "$exchange"
echo "== exchange: the Linux build writes"
GROVIK_EXCHANGE_DIR="$exchange" xvfb-run -a -s "-screen 0 2560x1200x24" \
    build/tests/host/host_tests --gtest_filter='Vst3Exchange.*'

echo "== Windows suites under wine"
GROVIK_NATIVE_HUB="$hub_address" GROVIK_NATIVE_HUB_LOG="$(winepath -w "$work/hub.log")" \
    GROVIK_EXCHANGE_DIR="$(winepath -w "$exchange")" \
    ctest --test-dir build-windows/product --output-on-failure -j "$JOBS"

echo "== exchange: the Linux build reads the Windows build's files"
GROVIK_EXCHANGE_DIR="$exchange" xvfb-run -a -s "-screen 0 2560x1200x24" \
    build/tests/host/host_tests --gtest_filter='Vst3Exchange.*'
test -f "$exchange/windows.state" && test -f "$exchange/windows.vpf"

# Nothing outside the build folders changed in the real home folder (the repository may be
# inside it; build tools' caches, which other work on the machine writes, are not looked at).
# Where wine and the tests write when a profile folder still leads into the home is a fault;
# anything else is reported only: on a machine where other work runs, its own files show up.
changed="$(find "$real_home" -xdev \
    \( -path "$ROOT" -o -path "$real_home/.cache" -o -path "${CCACHE_DIR:-$real_home/.ccache}" \) -prune -o \
    -newer "$work/started" -print 2> /dev/null |
    grep -vx "$real_home" || true)"
wine_reaches=(Documents Desktop Music Pictures Videos Downloads Templates .wine .local/share/applications
    .local/share/desktop-directories .local/share/icons .local/share/mime .config/menus)
pattern="$(printf '%s\n' "${wine_reaches[@]}" | sed "s|^|^$real_home/|; s|\$|(/\|\$)|" | paste -sd '|')"
faults="$(printf '%s\n' "$changed" | grep -E "$pattern" || true)"
if [ -n "$faults" ]; then
    echo "The Windows stage wrote into the real home folder:" >&2
    echo "$faults" >&2
    exit 1
fi
if [ -n "$changed" ]; then
    echo "Note: files changed in the home folder while the stage ran (not its own folders):" >&2
    echo "$changed" >&2
fi

echo "== Windows checks passed"
