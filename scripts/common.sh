# Shared by the scripts in this folder: run from the repository root, with the packages installed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT="$(pwd)"
"$ROOT/scripts/install-deps.sh"

JOBS="${JOBS:-$(nproc)}"

# Configures (once) and builds a build folder incrementally: configure_and_build <dir> <cmake args…>
configure_and_build() {
    local dir="$1"
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
    fi
    cmake --build "$dir" -j "$JOBS"
}
