#!/usr/bin/env bash
# Times grovik-hub against a local hub emulator: the median wall time of 10 process runs of
# `units` and of `send`. Usage: scripts/time-grovik-hub.sh [BUILD_FOLDER] (default build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
tool="$build/tools/grovik-hub/grovik-hub"
emulator="$build/tools/hub-emulator/hub-emulator"
address=127.0.0.240
work="$(mktemp -d)"
"$emulator" --address "$address" --quiet < /dev/null > /dev/null 2>&1 &
emulator_pid=$!
trap 'kill "$emulator_pid" 2> /dev/null || true; rm -rf "$work"' EXIT
sleep 0.3

{
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<Parameters version="1.2.2">'
    for id in $(seq 0 21); do echo "  <PARAM id=\"$id\" value=\"1.0\"/>"; done
    echo '</Parameters>'
} > "$work/preset.vpf"

median_ms() {
    local times=()
    for _ in $(seq 10); do
        local start end
        start=$(date +%s%N)
        HOME="$work" "$@" > /dev/null
        end=$(date +%s%N)
        times+=($(( (end - start) / 1000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f ms\n", (a[5] + a[6]) / 2000 }'
}

echo "units (default quiet time 200 ms): $(median_ms "$tool" --hub "$address" units)"
echo "units --quiet-time 1:              $(median_ms "$tool" --hub "$address" units --quiet-time 1)"
echo "send (22 values):                  $(median_ms "$tool" --hub "$address" send GRVK000001 "$work/preset.vpf")"
