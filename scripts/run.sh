#!/usr/bin/env bash
# Builds the plug-in (Release), installs the VST3 bundle into ~/.vst3 and the LV2 bundle into
# ~/.lv2, starts the hub emulator with two simulated units and opens the Standalone app
# connected to it. Without a display it runs everything under Xvfb and saves screenshots of the
# window while it waits for a unit and after the hub has handed it a unit.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Only what the window and its screenshots need; scripts/test.sh builds the tests, benchmarks
# and the other tools in the same folder.
configure build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$JOBS" --target GrovikControl_Standalone install_vst3 install_lv2 hub-emulator render-editor grovik-hub

# The hub's command-line client, for the user's PATH.
mkdir -p "$HOME/.local/bin"
install -m 755 "$ROOT/build/tools/grovik-hub/grovik-hub" "$HOME/.local/bin/grovik-hub"
echo "Installed grovik-hub into $HOME/.local/bin (try: grovik-hub units)."

app="$ROOT/build/GrovikControl_artefacts/Release/Standalone/Grovik Control"
emulator="$ROOT/build/tools/hub-emulator/hub-emulator"
shots="$ROOT/build/screenshots"
mkdir -p "$shots"

pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT

if [ -n "${DISPLAY:-}" ]; then
    "$emulator" --units GRVK000001,GRVK000002 --meter GRVK000001:30 --quiet < /dev/null &
    pids+=($!)
    echo "Hub emulator on 127.0.0.1:33017 with units GRVK000001 and GRVK000002."
    echo "Starting the Standalone app; close its window to end."
    "$app"
    exit 0
fi

# Waits until a command succeeds, trying again every 0.1 s: wait_for <seconds> <command…>
wait_for() {
    local deadline=$(( SECONDS + $1 ))
    shift
    until "$@" > /dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# No display: a virtual one, a hub (taking console commands through a pipe), the app, and two
# photographs.
display=":$(( 90 + RANDOM % 100 ))"
Xvfb "$display" -screen 0 1600x600x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
if ! wait_for 10 xdpyinfo; then
    echo "Xvfb did not start on $display" >&2
    exit 1
fi

hub_log="$shots/hub-emulator.log"
hub_input="$shots/hub-emulator.in"
rm -f "$hub_input"
mkfifo "$hub_input"
exec 3<> "$hub_input"
rm "$hub_input" # the open descriptor keeps the pipe
"$emulator" --units GRVK000001,GRVK000002 --meter GRVK000001:30 <&3 > "$hub_log" 2>&1 &
pids+=($!)

"$app" > "$shots/standalone.log" 2>&1 &
pids+=($!)

if ! wait_for 30 xdotool search --name '^Grovik Control$'; then
    echo "The Standalone window did not appear; see $shots/standalone.log" >&2
    exit 1
fi
window=$(xdotool search --name '^Grovik Control$' | head -n 1)
if ! wait_for 20 grep -q 'PLUG name=' "$hub_log"; then
    echo "The app did not register with the hub emulator; see $hub_log" >&2
    exit 1
fi
# The first paint can take a moment (the artwork is prepared); a blank window has a colour or two.
painted() { [ "$(import -window "$window" png:- | convert - -format %k info:)" -gt 500 ]; }
if ! wait_for 30 painted; then
    echo "The Standalone window was not painted; see $shots/standalone.log" >&2
    exit 1
fi
sleep 0.5 # the notice posted on registration is drawn
import -window root "$shots/standalone-waiting.png"

# The hub hands the app a unit (as if it had been picked in the selector); the app answers with
# its 22 values and the panel shows the unit selected.
echo "assign GRVK000001" >&3
if ! wait_for 20 grep -q 'CTRL control=21' "$hub_log"; then
    echo "The app did not take the unit the hub handed it; see $hub_log" >&2
    exit 1
fi
sleep 1 # the window hides its overlay and paints
import -window root "$shots/standalone-selected.png"
echo "quit" >&3

# The window at every size and in every overlay state, drawn off screen; drawn again only when
# the program that draws them has been rebuilt.
render_editor="$ROOT/build/tools/render-editor/render-editor"
if [ ! "$shots/editor/.drawn" -nt "$render_editor" ]; then
    "$render_editor" "$shots/editor" > /dev/null
    touch "$shots/editor/.drawn"
fi

echo "Screenshots of the Standalone app under Xvfb:"
echo "  $shots/standalone-waiting.png"
echo "  $shots/standalone-selected.png"
echo "The window at every size and in every overlay state: $shots/editor/"
