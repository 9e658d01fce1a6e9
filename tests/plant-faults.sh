#!/usr/bin/env bash
# Plants single faults from a list, one at a time, each on a clean copy of its file; builds the
# recall and processor tests and runs them, and reports for each fault the first test that
# failed ("caught by ...") or "SURVIVED". A developer's tool, not a CI stage.
#
#   tests/plant-faults.sh [--build-dir DIR] [--list FILE] [--timeout SECONDS] [--no-baseline] [--check] [NAME...]
#
# NAME...        only the faults with these names (default: every fault of the list)
# --build-dir    the build folder (default: build; configured as Release with Ninja if new)
# --list         the fault list (default: tests/planted-faults.txt)
# --timeout      for each test executable (default: 300); a run that takes longer counts as caught
# --no-baseline  skips the first run on the clean tree, which shows that the tests pass unplanted;
#                a test that fails there is left out of the runs with a fault, and listed
# --check        only plants each fault, shows its diff and puts it back: no build, no tests
#
# The list holds entries of this form; text and replacement are taken line for line (blank
# lines at their start and end are left out), and the text must occur exactly once in the file:
#
#   @@ the fault's name
#   any lines here describe it
#   @ file recall/UnitSession.cpp
#   @ text
#   the exact lines of the file
#   @ replacement
#   the lines planted in their place (none: the text is removed)
#
# The files of the list must have no uncommitted changes: the script refuses to start
# otherwise. Each file is put back after its fault, also when the run is interrupted. Logs go to
# DIR/planted-faults/.

set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
buildDir="$root/build"
list="$root/tests/planted-faults.txt"
timeoutSeconds=300
baseline=1
checkOnly=0
only=()

while [[ $# -gt 0 ]]; do
    case "$1" in
        --build-dir) buildDir="$(realpath -m "$2")"; shift 2 ;;
        --list) list="$(realpath -m "$2")"; shift 2 ;;
        --timeout) timeoutSeconds="$2"; shift 2 ;;
        --no-baseline) baseline=0; shift ;;
        --check) checkOnly=1; shift ;;
        -h|--help) sed -n '2,/^$/s/^# \{0,1\}//p' "$0"; exit 0 ;;
        -*) echo "unknown option: $1" >&2; exit 2 ;;
        *) only+=("$1"); shift ;;
    esac
done

[[ -f "$list" ]] || { echo "no fault list at $list" >&2; exit 2; }

#------------------------------------------------------------------------------
# The list

names=()
files=()
texts=()
replacements=()

trimTrailingBlankLines()
{
    local value="$1"
    while [[ "$value" == *$'\n' ]]; do value="${value%$'\n'}"; done
    printf '%s' "$value"
}

readList()
{
    local line section="" name="" file="" text="" replacement=""
    finishEntry()
    {
        [[ -n "$name" ]] || return 0
        names+=("$name")
        files+=("$file")
        texts+=("$(trimTrailingBlankLines "$text")")
        replacements+=("$(trimTrailingBlankLines "$replacement")")
    }
    while IFS= read -r line || [[ -n "$line" ]]; do
        case "$line" in
            "@@ "*) finishEntry; name="${line#@@ }"; file=""; text=""; replacement=""; section="" ;;
            "@ file "*) file="${line#@ file }"; section="" ;;
            "@ text") section=text ;;
            "@ replacement") section=replacement ;;
            *)
                case "$section" in
                    text) text+="${text:+$'\n'}$line" ;;
                    replacement) replacement+="${replacement:+$'\n'}$line" ;;
                esac
                ;;
        esac
    done < "$list"
    finishEntry
}
readList

selected=()
for i in "${!names[@]}"; do
    if [[ ${#only[@]} -eq 0 ]]; then
        selected+=("$i")
        continue
    fi
    for wanted in "${only[@]}"; do
        [[ "${names[$i]}" == "$wanted" ]] && selected+=("$i")
    done
done
[[ ${#selected[@]} -gt 0 ]] || { echo "no fault of the list is selected" >&2; exit 2; }

# Every fault's file is clean: a fault is planted on the committed text, and put back to it.
mapfile -t touched < <(for i in "${selected[@]}"; do echo "${files[$i]}"; done | sort -u)
for file in "${touched[@]}"; do
    [[ -f "$root/$file" ]] || { echo "no file $file (fault list $list)" >&2; exit 2; }
done
dirty="$(git -C "$root" status --porcelain -- "${touched[@]}")"
if [[ -n "$dirty" ]]; then
    echo "refusing to plant faults: these files have uncommitted changes:" >&2
    echo "$dirty" >&2
    exit 2
fi

#------------------------------------------------------------------------------
# Planting, and putting back

plantedFile=""
backup="$(mktemp)"

putBack()
{
    if [[ -n "$plantedFile" ]]; then
        cp "$backup" "$plantedFile"
        plantedFile=""
    fi
}

cleanUp()
{
    putBack
    rm -f "$backup"
}
trap cleanUp EXIT
trap 'cleanUp; echo "interrupted: every file is back as it was" >&2; exit 130' INT TERM HUP

# Plants fault $1; fails, with the reason in notPlanted, when its text is not there exactly once.
notPlanted=""
plant()
{
    local i="$1" path="$root/${files[$1]}" content prefix suffix
    content="$(cat "$path"; printf x)"
    content="${content%x}"
    if [[ "$content" != *"${texts[$i]}"* ]]; then
        notPlanted="text not found"
        return 1
    fi
    prefix="${content%%"${texts[$i]}"*}"
    suffix="${content#*"${texts[$i]}"}"
    if [[ "$suffix" == *"${texts[$i]}"* ]]; then
        notPlanted="text found more than once"
        return 1
    fi
    cp "$path" "$backup"
    plantedFile="$path"
    printf '%s%s%s' "$prefix" "${replacements[$i]}" "$suffix" > "$path"
}

#------------------------------------------------------------------------------
# Building and running

logDir="$buildDir/planted-faults"
mkdir -p "$logDir"

if [[ ! -f "$buildDir/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$buildDir" -G Ninja -DCMAKE_BUILD_TYPE=Release > "$logDir/configure.log" 2>&1 \
        || { echo "configuring $buildDir failed: $logDir/configure.log" >&2; exit 1; }
fi

suites=(recall_tests plugin_tests)
declare -A executables=([recall_tests]="$buildDir/tests/recall/recall_tests" [plugin_tests]="$buildDir/tests/plugin/plugin_tests")
declare -A needsScreen=([plugin_tests]=1)

declare -A leftOut=() # per suite: the tests that fail on the clean tree, as a filter

# The tests of a suite that failed in a run's log, one a line.
failedTests()
{
    grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+' "$1" | sed -E 's/^\[  FAILED  \] ([^ ,]+).*/\1/' | sort -u || true
}

runSuite()
{
    local suite="$1" log="$2" failFast="$3"
    local command=(timeout --kill-after=10 "$timeoutSeconds" "${executables[$suite]}" --gtest_color=no)
    if [[ "$failFast" == failFast ]]; then
        command+=(--gtest_fail_fast)
    fi
    if [[ -n "${leftOut[$suite]:-}" ]]; then
        command+=("--gtest_filter=-${leftOut[$suite]}")
    fi
    if [[ -n "${needsScreen[$suite]:-}" ]]; then
        command=(xvfb-run -a -s "-screen 0 2560x1200x24" "${command[@]}")
    fi
    "${command[@]}" > "$log" 2>&1
}

# Builds and runs the suites in order until one fails, and prints what failed: "caught by" the
# first test that failed, or "NOT BUILT"; nothing when every suite passed. A suite whose build
# has nothing to do is not affected by the fault and passes as on the clean tree.
buildAndRun()
{
    local log="$1" suite runLog status failed lastStarted
    for suite in "${suites[@]}"; do
        runLog="${log%.log}.$suite.log"
        if cmake --build "$buildDir" --target "$suite" -- -n 2>/dev/null | grep -q 'no work to do'; then
            continue
        fi
        if ! cmake --build "$buildDir" --target "$suite" > "${log%.log}.$suite.build.log" 2>&1; then
            echo "NOT BUILT (${log%.log}.$suite.build.log)"
            return 0
        fi

        status=0
        runSuite "$suite" "$runLog" failFast || status=$?
        [[ $status -eq 0 ]] && continue

        failed="$(failedTests "$runLog" | head -1)"
        lastStarted="$(grep -E '^\[ RUN      \]' "$runLog" | tail -1 | sed 's/^\[ RUN      \] //' || true)"
        if [[ -n "$failed" ]]; then
            echo "caught by $suite $failed"
        elif [[ $status -eq 124 || $status -eq 137 ]]; then
            echo "caught by $suite (timed out in $lastStarted)"
        else
            echo "caught by $suite (exit $status in $lastStarted)"
        fi
        return 0
    done
}

# The clean tree: it must build; a test that fails or hangs on it is left out of every run that
# follows (and listed), since it would catch every fault.
if [[ $baseline -eq 1 && $checkOnly -eq 0 ]]; then
    echo "baseline: building and running the tests on the clean tree" >&2
    for suite in "${suites[@]}"; do
        cmake --build "$buildDir" --target "$suite" > "$logDir/baseline.$suite.build.log" 2>&1 \
            || { echo "the clean tree does not build: $logDir/baseline.$suite.build.log" >&2; exit 1; }
        while true; do
            runSuite "$suite" "$logDir/baseline.$suite.log" all || true
            failing="$(failedTests "$logDir/baseline.$suite.log")"
            if grep -q '^\[==========\] .* ran\.' "$logDir/baseline.$suite.log"; then
                break
            fi
            # It did not finish: the test running then is left out, and the suite runs again.
            hung="$(grep -E '^\[ RUN      \]' "$logDir/baseline.$suite.log" | tail -1 | sed 's/^\[ RUN      \] //' || true)"
            if [[ -z "$hung" ]]; then
                echo "$suite does not start on the clean tree: $logDir/baseline.$suite.log" >&2
                exit 1
            fi
            echo "left out of $suite, not finishing on the clean tree: $hung" >&2
            leftOut[$suite]="${leftOut[$suite]:+${leftOut[$suite]}:}$hung"
        done
        if [[ -n "$failing" ]]; then
            echo "left out of $suite, failing on the clean tree:" >&2
            sed 's/^/  /' <<< "$failing" >&2
            leftOut[$suite]="${leftOut[$suite]:+${leftOut[$suite]}:}$(paste -sd: <<< "$failing")"
        fi
    done
fi

results=()
report()
{
    printf '| %s | %s | %s |\n' "$1" "$2" "$3"
    results+=("$3")
}

echo "| Fault | File | Result |"
echo "|---|---|---|"
for i in "${selected[@]}"; do
    slug="$(printf '%02d-%s' "$i" "${names[$i]}" | tr -c 'A-Za-z0-9-' '-' | cut -c1-60)"
    log="$logDir/$slug.log"
    echo "planting: ${names[$i]}" >&2

    if ! plant "$i"; then
        report "${names[$i]}" "${files[$i]}" "NOT PLANTED ($notPlanted)"
        continue
    fi
    if [[ $checkOnly -eq 1 ]]; then
        git -C "$root" --no-pager diff -U1 -- "${files[$i]}" >&2
        putBack
        report "${names[$i]}" "${files[$i]}" "plants"
        continue
    fi
    result="$(buildAndRun "$log")"
    putBack
    report "${names[$i]}" "${files[$i]}" "${result:-SURVIVED}"
done

caught=0 survived=0 other=0
for result in "${results[@]}"; do
    case "$result" in
        "caught by "*) caught=$((caught + 1)) ;;
        SURVIVED) survived=$((survived + 1)) ;;
        plants) ;;
        *) other=$((other + 1)) ;;
    esac
done
echo
echo "${#results[@]} faults: $caught caught, $survived survived, $other not planted or not built"
for suite in "${suites[@]}"; do
    if [[ -n "${leftOut[$suite]:-}" ]]; then
        echo "Left out of $suite (failing on the clean tree): ${leftOut[$suite]//:/, }"
    fi
done
echo "The build folder holds the last fault's objects until the next build." >&2
