#!/usr/bin/env bash
# The built VST3's window in a host, one sample per process (vst3_editor_probe):
#   - first open in the worst case (state set, window asked for at once) at 100 % and 400 %;
#   - CPU of the host process while a window stands open: no window, a plain JUCE window, the
#     plug-in's window waiting for the hub (animation), with a unit held, and with the unit's
#     meter readings arriving 30 times a second.
# Usage: bench/plugin/measure-editor.sh [build folder] [samples per size] [idle seconds]
set -euo pipefail
build=${1:-build}
samples=${2:-10}
seconds=${3:-20}
probe="$build/bench/plugin/vst3_editor_probe"
hub="$build/tools/hub-emulator/hub-emulator"
unit=GRVK000001

for percent in 100 400; do
    for _ in $(seq "$samples"); do
        xvfb-run -a "$probe" open "$percent"
    done
done

xvfb-run -a "$probe" idle none "$seconds"
xvfb-run -a "$probe" idle minimal "$seconds"
xvfb-run -a "$probe" idle editor "$seconds" # no hub: "Waiting for Hub" animates

run_with_hub() {
    local address=$1
    shift
    "$hub" --address "$address" --units "$unit" --quiet "$@" </dev/null >/dev/null &
    local pid=$!
    xvfb-run -a "$probe" idle editor "$seconds" "$address" "$unit"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
}
run_with_hub 127.77.0.3
run_with_hub 127.77.0.4 --meter "$unit:30"
