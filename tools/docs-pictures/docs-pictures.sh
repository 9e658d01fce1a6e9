#!/usr/bin/env bash
# The pictures in docs/ are the product's own drawings: this draws them again with the renderers
# of a build folder and either compares them with docs/ or writes them there.
#
#   docs-pictures.sh check   [build folder]   fails when a picture in docs/ differs from today's drawing
#   docs-pictures.sh refresh [build folder]   writes today's drawings into docs/
#
# Which picture is which drawing is listed in docs/pictures.txt; every PNG in docs/ must be there.
# The renderers see only the DejaVu fonts (JUCE_FONT_PATH), the one family the window is drawn
# with, so other fonts on a machine change nothing. A pixel counts as different when its colour
# is more than Fuzz away (ImageMagick's colour distance); one such pixel fails the check.
set -euo pipefail

mode="${1:-}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${2:-$root/build}" && pwd)"
list="$root/docs/pictures.txt"
fuzz="1%" # about 2.5 of 255 on each channel: rounding, never a changed text or shape

if [ "$mode" != check ] && [ "$mode" != refresh ]; then
    echo "usage: docs-pictures.sh check|refresh [build folder]" >&2
    exit 2
fi

# Drawn on an Xvfb screen of their own, whatever display the caller has (its settings, such as a
# scale, stay out of the pictures).
if [ -z "${GROVIK_DOCS_PICTURES_SCREEN:-}" ]; then
    GROVIK_DOCS_PICTURES_SCREEN=1 exec xvfb-run -a -s "-screen 0 2560x1200x24" "$0" "$@"
fi

work="$(mktemp -d /tmp/grovik-docs-pictures-XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
# A HOME of its own: the settings dialog shows the defaults. Only the DejaVu fonts.
export HOME="$work/home" JUCE_FONT_PATH=/usr/share/fonts/truetype/dejavu
"$build/tools/render-editor/render-editor" "$work/editor" > "$work/editor.log"
"$build/tools/render-controls/render-controls" "$work/controls" > "$work/controls.log"

differing="$build/docs-pictures-differing"
rm -rf "$differing"

listed="$work/listed"
: > "$listed"
failures=0
while read -r picture renderer drawing; do
    case "$picture" in '' | '#'*) continue ;; esac
    echo "$picture" >> "$listed"
    drawn="$work/$renderer/$drawing"
    if [ ! -f "$drawn" ]; then
        echo "$picture: the $renderer renderer drew no $drawing" >&2
        failures=$((failures + 1))
        continue
    fi
    if [ "$mode" = refresh ]; then
        mkdir -p "$(dirname "$root/docs/$picture")"
        cp "$drawn" "$root/docs/$picture"
        echo "docs/$picture"
    elif [ ! -f "$root/docs/$picture" ]; then
        echo "docs/$picture is missing" >&2
        failures=$((failures + 1))
    elif ! differing=$(compare -metric AE -fuzz "$fuzz" "$root/docs/$picture" "$drawn" null: 2>&1); then
        # Exit 1: pixels differ; 2: the sizes differ or a file is no picture.
        echo "docs/$picture differs from what the renderer draws today ($differing pixels)" >&2
        mkdir -p "$differing/$(dirname "$picture")"
        cp "$drawn" "$differing/$picture"
        failures=$((failures + 1))
    fi
done < "$list"

# A picture in docs/ that no line names is drawn by nobody.
while IFS= read -r picture; do
    if ! grep -qxF "$picture" "$listed"; then
        echo "docs/$picture is not in docs/pictures.txt: no renderer draws it" >&2
        failures=$((failures + 1))
    fi
done < <(cd "$root/docs" && find . -name '*.png' | sed 's|^\./||' | sort)

if [ "$failures" -gt 0 ]; then
    if [ "$mode" = check ]; then
        echo "Today's drawings of those: $differing/" >&2
        echo "Draw them all into docs/ with: cmake --build $build --target docs_pictures" >&2
    fi
    exit 1
fi
echo "$mode: $(wc -l < "$listed") pictures in docs/ are the renderers' drawings"
