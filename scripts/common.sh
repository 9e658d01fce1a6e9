# Shared by the scripts in this folder: run from the repository root, with the packages installed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT="$(pwd)"
"$ROOT/scripts/install-deps.sh"

JOBS="${JOBS:-$(nproc)}"

# Configures a build folder the first time: configure <dir> <cmake args…>. After that the build
# itself re-runs CMake when a CMakeLists.txt changed, so an unchanged tree is not configured again.
configure() {
    local dir="$1"
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
    fi
}

# Configures (once) and builds every target of a build folder: configure_and_build <dir> <cmake args…>
configure_and_build() {
    configure "$@"
    cmake --build "$1" -j "$JOBS"
}
