#!/usr/bin/env bash
# Cross-builds the test suite for 64-bit Windows and runs every test executable under Wine, on an X server of
# its own (the Windows Qt has no offscreen platform). Each test folder gets the DLLs and plug-ins its
# executable needs. Prints a table of the results and the time of each step.
#   scripts/test_windows.sh            every test
#   scripts/test_windows.sh NAME...    only these, built alone (test names, as CTest knows them: appearance, ...)
# Exits non-zero only when a test listed in expected_to_pass below fails: the others are known not to run
# under Wine yet (see the table's reasons), and their results are shown all the same.
set -euo pipefail
# shellcheck source=scripts/windows_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/windows_lib.sh"
root=$win_root

# Test executables that pass under Wine today: every one built for Windows (their fault tests act out the
# faulty tools with the fake program, which Windows runs, unlike a shell script).
expected_to_pass=(
    accessibility
    appearance
    clioptions
    closewindow
    dropfiles
    encodercommand
    encodejob
    segments
    segmentedencode
    encoderun
    faketool
    ffmpegreport
    handoff
    jobcount
    loudness
    loudnessrun
    filelist
    filelistmodel
    filerow
    filerowsview
    keyboard
    mediafiles
    mp4check
    outputnames
    outputplan
    priorityclass
    probe
    probeline
    probereport
    progress
    progressprinter
    realinputs
    resume
    runjobs
    runlist
    runrecord
    runwindow
    settingslocation
    settingspanel
    settingsstore
    settingsvalues
    texts
    toollookup
    tools
    toolscheck
    warningrule
    messagedialog
    window
    windowplace
    guiarguments
    order
    runprogress
    pause
)
# A test that runs longer than this is stopped and counted as failed.
test_timeout=${WIN_TEST_TIMEOUT:-600}

build="${WIN_BUILD_DIR:-$root/build-win}"
tests_dir="$build/cmake/tests"
logs="$build/test-logs"

build_targets=()
for name in "$@"; do
    build_targets+=(--target "tst_$name")
done
step "build (programs and tests)" "$root/scripts/build_windows.sh" --tests --no-package "${build_targets[@]}"

executables=()
if [ $# -gt 0 ]; then
    for name in "$@"; do
        exe="$tests_dir/$name/tst_$name.exe"
        [ -f "$exe" ] || {
            echo "test_windows: no test executable $exe" >&2
            exit 2
        }
        executables+=("$exe")
    done
else
    mapfile -t executables < <(find "$tests_dir" -mindepth 2 -maxdepth 2 -name 'tst_*.exe' | sort)
fi
[ ${#executables[@]} -gt 0 ] || {
    echo "test_windows: no test executables in $tests_dir" >&2
    exit 1
}

deploy_tests() {
    local exe
    for exe in "${executables[@]}"; do
        win_deploy "$(dirname "$exe")" "$exe"
    done
}
step "deploy DLLs and plug-ins (${#executables[@]} tests)" deploy_tests

cleanup() {
    win_wineserver -k
    win_stop_xvfb
}
trap cleanup EXIT
win_wine_env "$build"
start_wine() {
    win_start_xvfb
    win_wine_prepare
    # Wine keeps the Unix side's QT_* variables from Windows programs; the tests' main would choose the
    # offscreen platform, which the Windows Qt lacks, unless the Windows environment names one.
    "$win_wine" reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /t REG_SZ /d windows /f >/dev/null 2>&1
    # One server for the whole run: otherwise it stops between tests and each start pays for it again.
    win_wineserver -p
}
step "Wine and Xvfb" start_wine
# The tests make their media and check outputs with the Windows ffmpeg.exe and ffprobe.exe, and put them
# beside themselves where the program looks: Wine's PATH holds only Windows' own folders, so the folder is
# named here (Wine passes the Unix side's variables on, all but QT_*).
tools_dir=$(cd "$build/tools" && pwd)
export ZORV_TEST_TOOLS="Z:${tools_dir//\//\\}"
# The build the zip ships (set-up unpacked it there), named in the log.
echo "tools: $(grep -a -o -m1 'FFmpeg version [[:graph:]]*' "$tools_dir/ffmpeg.exe" | head -1) (ffmpeg.exe and ffprobe.exe in $tools_dir)"

rm -rf "$logs"
mkdir -p "$logs"
results=()
unexpected=0
passed=0
failed=0
run_tests() {
    local exe name log start took code totals result expected
    for exe in "${executables[@]}"; do
        name=$(basename "$(dirname "$exe")")
        log="$logs/$name.txt"
        start=$SECONDS
        code=0
        # From the test's own folder (a path on Wine's drive Z:), where it looks for its tools and settings.
        # Qt sends a console program's output to the debugger when no console is attached, as under Wine:
        # the results go to a file instead, anything else the program prints beside it.
        (cd "$(dirname "$exe")" &&
            timeout -k 10 "$test_timeout" "$win_wine" "./$(basename "$exe")" -o "Z:${log//\//\\},txt" \
                >"$logs/$name.out" 2>&1) || code=$?
        took=$((SECONDS - start))
        totals=$({ grep -a -o 'Totals: .*' "$log" || true; } | tail -1 | tr -d '\r' | sed 's/, [0-9]*ms$//; s/Totals: //')

        if [ "$code" -eq 0 ] && [ -n "$totals" ]; then
            result=passed
            passed=$((passed + 1))
        else
            if [ "$code" -eq 124 ] || [ "$code" -eq 137 ]; then
                result="stopped after ${test_timeout}s"
            elif [ -z "$totals" ]; then
                result="ended without totals (exit $code)"
            else
                result=failed
            fi
            failed=$((failed + 1))
            expected=no
            for want in "${expected_to_pass[@]}"; do
                [ "$want" = "$name" ] && expected=yes
            done
            if [ "$expected" = yes ]; then
                unexpected=$((unexpected + 1))
                result="$result (EXPECTED TO PASS)"
            fi
        fi
        printf '%-16s %-40s %-50s %4ss\n' "$name" "$result" "${totals:-}" "$took"
        results+=("$(printf '%-16s %-40s %-50s %4ss' "$name" "$result" "${totals:-}" "$took")")
    done
}
step "run tests under Wine" run_tests

echo
echo "Windows tests under Wine (logs in $logs):"
printf '%-16s %-40s %-50s %5s\n' test result totals time
printf '%s\n' "${results[@]}"
echo "windows tests: $passed of ${#executables[@]} executables passed; $unexpected failed that are expected to pass"
step_times "test_windows"
[ "$unexpected" -eq 0 ]
