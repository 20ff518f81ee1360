#!/usr/bin/env bash
# How long the window program takes to show its window, against an empty Qt Widgets window of the same
# size: from the moment each is started to the first map of a top-level window, as an X client watching
# the root window of a private Xvfb sees it. Program and empty window take turns (the order swaps every
# pair, so neither always runs on the other's warm caches); both medians and their ratio are printed. Beside
# the wall time, the processor time each had used by then: on a busy machine the wall time also holds the
# waits for a processor, which the processor time leaves out.
#
#   scripts/bench_startup.sh [BUILD_DIR]       (default: build-bench/ in the repository)
#
# BENCH_PAIRS (default 15) pairs of starts. BENCH_PROGRAM names a ZorvEncoder built elsewhere (another
# version, to compare); the empty window is still built here. BENCH_BARE=raster makes the empty window skip
# OpenGL as the program does (Qt loads the OpenGL driver for a first window by default): the yardstick is
# then the least any Qt Widgets window costs, and the ratio the program's own work. Installs Xvfb and the
# X headers the watcher needs when they are missing (through scripts/setup.sh).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
pairs="${BENCH_PAIRS:-15}"

"$root/scripts/setup.sh" xvfb libx11-dev gcc
for tool in cmake ninja cc Xvfb ffmpeg ffprobe awk; do
    command -v "$tool" >/dev/null || { echo "bench_startup: $tool is missing" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCHMARKS=ON \
    -DZORV_BUILD_TESTS=OFF >/dev/null
targets=(bare_window)
[ -n "${BENCH_PROGRAM:-}" ] || targets+=(ZorvEncoder)
cmake --build "$build" --target "${targets[@]}" >/dev/null
bare="$build/benchmarks/bare_window/bare_window"
bare_kind=default
[ "${BENCH_BARE:-}" = raster ] && bare_kind=raster
program="${BENCH_PROGRAM:-$build/ZorvEncoder}"

tmp="$(mktemp -d)"
xvfb=
cleanup() {
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

watch="$tmp/mapwatch"
cc -O2 -Wall -Wextra -o "$watch" "$root/benchmarks/mapwatch.c" -lX11

# The program as a new user starts it: its own folder with the tools beside it (else it opens a dialog
# about them first) and no settings file from an earlier run.
mkdir "$tmp/program"
cp "$program" "$tmp/program/ZorvEncoder"
ln -s "$(command -v ffmpeg)" "$tmp/program/ffmpeg"
ln -s "$(command -v ffprobe)" "$tmp/program/ffprobe"
program="$tmp/program/ZorvEncoder"

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x900x24 3>"$tmp/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$tmp/display" ] && break
    sleep 0.1
done
[ -s "$tmp/display" ] || { echo "bench_startup: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$tmp/display")"
"$watch" || { echo "bench_startup: cannot reach $DISPLAY" >&2; exit 1; }
# The window must not follow any desktop the caller runs in.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$tmp/runtime"
export XDG_RUNTIME_DIR="$tmp/runtime"

# One start, timed by the watcher, which returns once the program has ended: no start overlaps another.
start() {
    local out
    out=$("$watch" "$@") || { echo "bench_startup: timing $1 failed" >&2; exit 1; }
    echo "$out"
}

# One untimed start of each fills the page cache, and the program's gives the size its window has.
read -r _ size _ <<<"$(start "$program")"
width=${size%x*}
height=${size#*x}
start "$bare" "$width" "$height" "$bare_kind" >/dev/null

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "start-up benchmark: $pairs pairs, window ${width}x${height}, empty window: $bare_kind, $(nproc) cores"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
line='%-6s %10.1f %10.1f %6.3f %11.1f %11.1f %6.3f\n'
printf '%-6s %10s %10s %6s %11s %11s %6s\n' pair program_ms bare_ms ratio program_cpu bare_cpu ratio
: >"$tmp/figures.txt"
for ((i = 1; i <= pairs; i++)); do
    if ((i % 2)); then
        read -r p _ pc <<<"$(start "$program")"
        read -r b bsize bc <<<"$(start "$bare" "$width" "$height" "$bare_kind")"
    else
        read -r b bsize bc <<<"$(start "$bare" "$width" "$height" "$bare_kind")"
        read -r p _ pc <<<"$(start "$program")"
    fi
    [ "$bsize" = "$size" ] || { echo "bench_startup: the empty window is $bsize, not $size" >&2; exit 1; }
    echo "$p $b $pc $bc" >>"$tmp/figures.txt"
    # shellcheck disable=SC2046
    printf "$line" "$i" $(awk -v p="$p" -v b="$b" -v pc="$pc" -v bc="$bc" \
        'BEGIN { print p, b, p / b, pc, bc, (bc > 0 ? pc / bc : 0) }')
done
col() { awk -v c="$1" '{ print $c }' "$tmp/figures.txt" | median; }
pm=$(col 1)
bm=$(col 2)
pcm=$(col 3)
bcm=$(col 4)
# shellcheck disable=SC2046
printf "$line" median $(awk -v p="$pm" -v b="$bm" -v pc="$pcm" -v bc="$bcm" \
    'BEGIN { print p, b, p / b, pc, bc, (bc > 0 ? pc / bc : 0) }')
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "target: program_ms / bare_ms of the medians <= 1.10"
