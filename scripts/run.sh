#!/usr/bin/env bash
# Builds the plug-in (Release), installs the VST3 bundle into ~/.vst3, starts the hub emulator
# with two simulated units and opens the Standalone app connected to it. Without a display it
# runs everything under Xvfb and saves screenshots of the window while it waits for a unit and
# after a unit has been selected.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configure_and_build build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target install_vst3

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

# No display: a virtual one, a hub, the app, and two photographs.
display=":$(( 90 + RANDOM % 100 ))"
Xvfb "$display" -screen 0 1600x600x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done

"$emulator" --units GRVK000001,GRVK000002 --meter GRVK000001:30 > "$shots/hub-emulator.log" 2>&1 < /dev/null &
pids+=($!)

"$app" > "$shots/standalone.log" 2>&1 &
pids+=($!)

window=""
for _ in $(seq 100); do
    window=$(xdotool search --name '^Grovik Control$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.2
done
if [ -z "$window" ]; then
    echo "The Standalone window did not appear; see $shots/standalone.log" >&2
    exit 1
fi

# The hub answers at once; give the window a moment to show "Waiting for Hardware".
sleep 3
import -window root "$shots/standalone-waiting.png"

# Pick the first unit in the hardware selector (top bar, 602..782 x 7..27 at 100%, below the
# app's own title bar), then photograph the panel with the unit selected.
eval "$(xdotool getwindowgeometry --shell "$window")"
title_bar=$(( HEIGHT - 194 ))
xdotool mousemove --sync $(( X + 692 )) $(( Y + title_bar + 17 )) click 1
sleep 1
xdotool mousemove --sync $(( X + 692 )) $(( Y + title_bar + 40 )) click 1
sleep 3
import -window root "$shots/standalone-selected.png"

# The window at every size and in every overlay state, drawn off screen.
"$ROOT/build/tools/render-editor/render-editor" "$shots/editor" > /dev/null

echo "Screenshots of the Standalone app under Xvfb:"
echo "  $shots/standalone-waiting.png"
echo "  $shots/standalone-selected.png"
echo "The window at every size and in every overlay state: $shots/editor/"
