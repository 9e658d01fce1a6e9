#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Only missing packages are installed, so running it again is cheap.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
    # framework and networking
    juce-modules-source libpoco-dev
    # the embedded artwork's compression
    libzstd-dev
    # what JUCE's Linux GUI and audio code compiles against
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
    libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev libgl-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev librapidcheck-dev
    # the LV2 tools an LV2 host's bundle check is made with (lv2ls, lv2info)
    lilv-utils
    # headless display, screenshots and the one font every panel is drawn with
    xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core
)

# One query for all of them, as this runs before every build (it fails when one is unknown).
installed=" $({ dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' "${packages[@]}" 2>/dev/null || true; } | awk '/^ii/ { print $2 }' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
    [[ "$installed" == *" $p "* ]] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
