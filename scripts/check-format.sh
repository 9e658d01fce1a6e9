#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what the repository's .clang-format makes of it.
# clang-format reads many files per run, on every core: one process per file made this stage
# wait minutes for process starts on a busy machine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

report="$(git ls-files -z '*.cpp' '*.h' |
    xargs -0 -P "$(nproc)" -n 32 clang-format --dry-run --Werror 2>&1 || true)"
differing="$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)"

if [ -n "$differing" ]; then
    echo "These files differ from .clang-format (run clang-format -i on them):" >&2
    printf '%s\n' "$differing" | sed 's/^/  /' >&2
    exit 1
fi
if printf '%s\n' "$report" | grep -q .; then
    echo "clang-format could not check every file:" >&2
    printf '%s\n' "$report" >&2
    exit 1
fi
