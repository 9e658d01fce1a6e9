#!/usr/bin/env bash
# The built LV2 bundle through Debian's LV2 tools, as an LV2 host finds and reads it:
#   check-lv2-tools.sh <bundle> <URI> <JUCE's TTL writer>
# lv2ls lists the plug-in's URI in the bundle's folder; lv2info reads its stereo audio ports and
# its 22 parameters; the TTL files are the same when written under a home whose settings ask for
# the panel's markings in the host (they are written with the default settings).
set -euo pipefail
bundle="$1" uri="$2" ttl_writer="$3"

fail() { echo "FAIL: $*" >&2; exit 1; }

export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"
lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri in $LV2_PATH: $(lv2ls)"

info="$(lv2info "$uri")" || fail "lv2info cannot read $uri"
for symbol in audio_in_1 audio_in_2 audio_out_1 audio_out_2; do
    echo "$info" | grep -q "Symbol: *$symbol\$" || fail "no audio port $symbol:
$info"
done
[ "$(echo "$info" | grep -c 'lv2core#AudioPort')" -eq 4 ] || fail "not 4 audio ports:
$info"

# The plug-in's description as lilv read it: 22 parameters the host may write, each under its
# own URI (the plug-in's, a colon and the ID).
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
lv2info -p "$work/plugin.ttl" "$uri" > /dev/null || fail "lv2info cannot describe $uri"
writable="$(awk '/patch#writable>/ { on = 1 } on { print } on && /;$|\.$/ { exit }' "$work/plugin.ttl" |
    grep -o "<$uri:[0-9]*>" | sort -u | wc -l)"
[ "$writable" -eq 22 ] || fail "lilv reads $writable writable parameters, not 22:
$(cat "$work/plugin.ttl")"

# The TTL files again, from a copy of the bundle's library, under a home that asks for markings.
mkdir -p "$work/home/Vinnex Pro Audio" "$work/bundle"
printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
    '<PROPERTIES><VALUE name="ValuesInHost" val="PanelMarkings"/></PROPERTIES>' \
    > "$work/home/Vinnex Pro Audio/Grovik Control.xml"
cp "$bundle"/*.so "$work/bundle/"
(cd "$work/bundle" && HOME="$work/home" "$ttl_writer" "$work/bundle/$(basename "$bundle"/*.so)" > /dev/null)
for ttl in "$bundle"/*.ttl; do
    cmp -s "$ttl" "$work/bundle/$(basename "$ttl")" || fail "$(basename "$ttl") depends on the settings file:
$(diff "$ttl" "$work/bundle/$(basename "$ttl")" | head -20)"
done
echo "lv2ls and lv2info read $uri; its TTL files do not depend on the settings"
