#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what the repository's .clang-format makes of it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

differing=()
while IFS= read -r file; do
    clang-format --dry-run --Werror "$file" > /dev/null 2>&1 || differing+=("$file")
done < <(git ls-files '*.cpp' '*.h')

if [ ${#differing[@]} -ne 0 ]; then
    echo "These files differ from .clang-format (run clang-format -i on them):" >&2
    printf '  %s\n' "${differing[@]}" >&2
    exit 1
fi
