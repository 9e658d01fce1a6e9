#!/usr/bin/env bash
# Builds the plug-in (Release), installs the VST3 bundle into ~/.vst3 and starts the Standalone
# app. Without a display it runs under Xvfb, saves a screenshot and prints where it is.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

configure_and_build build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target install_vst3

app="$ROOT/build/GrovikControl_artefacts/Release/Standalone/Grovik Control"
shots="$ROOT/build/screenshots"
mkdir -p "$shots"

if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the Standalone app; close its window to end."
    exec "$app"
fi

# No display: a virtual one, long enough to see the window and photograph it.
display=":$(( 90 + RANDOM % 100 ))"
Xvfb "$display" -screen 0 1600x600x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$app_pid" "$xvfb_pid" 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done

"$app" > "$shots/standalone.log" 2>&1 &
app_pid=$!

# Wait for the plug-in's window to be mapped, then give it a moment to paint.
for _ in $(seq 100); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Grovik Control"' && break
    sleep 0.2
done
sleep 2
import -window root "$shots/standalone.png"
echo "The Standalone app ran under Xvfb; screenshot: $shots/standalone.png"
