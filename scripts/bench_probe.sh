#!/usr/bin/env bash
# Adding many files at once: how long until every row has been probed, compared with the same ffprobe
# command line run from the shell with the same number of probes at once, and what the window itself costs
# per row on the way: its own CPU, its own peak memory, the longest pause of its event loop, the add
# itself, and a repaint after a jump to the end of the list; and the run's list on disk: how often it was
# written meanwhile (writes) and what one write of it costs at that many rows (list_ms).
#
#   scripts/bench_probe.sh [BUILD_DIR]       (default: build-bench/ in the repository)
#
# BENCH_ADD=dropped hands the window the folder, as a drop or the command line does, instead of the list of
# files the add dialog gives. BENCH_SIZES (default "500 5000") rows per run, BENCH_RUNS (default 3) runs of each size; medians are
# printed when there is more than one. BENCH_PROBE=fake puts a script that prints a saved ffprobe report
# in the place of ffprobe, for the program and for xargs alike: on a busy machine the real probes of
# thousands of files take long, and the window's own figures do not depend on them. Needs the project's packages (scripts/setup.sh); installs nothing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
runs="${BENCH_RUNS:-3}"
sizes="${BENCH_SIZES:-500 5000}"

for tool in cmake ninja ffmpeg ffprobe xargs awk; do
    command -v "$tool" >/dev/null || { echo "bench_probe: $tool is missing (see scripts/setup.sh)" >&2; exit 1; }
done

# BENCH_EXE names a probe_bench built elsewhere (another version, to compare); nothing is built then.
if [ -n "${BENCH_EXE:-}" ]; then
    bin="$(cd "$(dirname "$BENCH_EXE")" && pwd)"
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCHMARKS=ON \
        -DZORV_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target probe_bench >/dev/null
    bin="$build/benchmarks/probe_bench"
fi
ffprobe="$(command -v ffprobe)"
rm -f "$bin/ffprobe"
ln -sf "$ffprobe" "$bin/ffprobe"
ln -sf "$(command -v ffmpeg)" "$bin/ffmpeg"

bound=$(nproc)
((bound < 2)) && bound=2

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# One small real file, linked under many names: the probes read the same few cached blocks.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
    -f lavfi -i sine=frequency=440:duration=2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac \
    -shortest "$tmp/source.mp4"

if [ "${BENCH_PROBE:-real}" = fake ]; then
    "$ffprobe" -hide_banner -show_format -show_streams -print_format json -i "$tmp/source.mp4" \
        >"$tmp/report.json" 2>/dev/null
    printf '#!/bin/sh\nexec cat %q\n' "$tmp/report.json" >"$tmp/fakeprobe"
    chmod +x "$tmp/fakeprobe"
    rm -f "$bin/ffprobe"
    cp "$tmp/fakeprobe" "$bin/ffprobe"
    ffprobe="$bin/ffprobe"
fi

# The value of key=value in the program's report.
field() { sed -n "s/^$2=//p" "$1"; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Loads ffprobe's libraries into the page cache before anything is timed.
"$ffprobe" -hide_banner -show_format -show_streams -print_format json -i "$tmp/source.mp4" >/dev/null 2>&1

echo "probe benchmark (${BENCH_PROBE:-real} ffprobe, added ${BENCH_ADD:-as a selection}): sizes $sizes, $bound probes at once, $runs runs, $(nproc) cores"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
header='%-6s %-4s %10s %10s %6s %8s %10s %9s %8s %8s %8s %6s %7s %8s\n'
printf "$header" rows run program_ms xargs_ms ratio add_ms cpu_ms/row KiB/row gap_ms paint_ms cpu_ms failed \
    writes list_ms
row='%-6s %-4s %10.0f %10.0f %6.3f %8.1f %10.3f %9.2f %8.1f %8.2f %8.0f %6s %7s %8.1f\n'
for files in $sizes; do
    media="$tmp/media$files"
    mkdir "$media"
    for ((i = 1; i <= files; i++)); do
        printf -v name 'f%05d.mp4' "$i"
        ln "$tmp/source.mp4" "$media/$name" 2>/dev/null || ln -s "$tmp/source.mp4" "$media/$name"
    done
    list="$tmp/list$files"
    printf '%s\0' "$media"/f*.mp4 >"$list"
    results="$tmp/results$files"
    : >"$results"
    for ((run = 1; run <= runs; run++)); do
        out="$tmp/program.txt"
        mode=()
        [ "${BENCH_ADD:-}" = dropped ] && mode=(dropped)
        if ! env QT_QPA_PLATFORM=offscreen "$bin/probe_bench" "$media" "${mode[@]}" >"$out" 2>"$out.err"; then
            echo "bench_probe: probe_bench failed:" >&2
            cat "$out" "$out.err" >&2
            exit 1
        fi
        if [ "$(field "$out" files)" != "$files" ]; then
            echo "bench_probe: the program added $(field "$out" files) rows, not $files" >&2
            exit 1
        fi
        start=$EPOCHREALTIME
        xargs -0 -a "$list" -P "$bound" -n 1 "$ffprobe" -hide_banner -show_format -show_streams \
            -print_format json -i >/dev/null 2>&1
        xargs_ms=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", (b - a) * 1000 }')

        program_ms=$(field "$out" elapsed_ms)
        cpu=$(field "$out" self_cpu_ms)
        line=$(awk -v p="$program_ms" -v s="$xargs_ms" -v a="$(field "$out" add_ms)" -v c="$cpu" \
            -v k="$(field "$out" self_peak_kib)" -v g="$(field "$out" max_gap_ms)" \
            -v pt="$(field "$out" paint_ms)" -v n="$files" -v f="$(field "$out" failed)" \
            -v w="$(field "$out" list_writes)" -v lw="$(field "$out" list_write_ms)" \
            'BEGIN { print p, s, p / s, a, c / n, k / n, g, pt, c, f, w, lw }')
        echo "$line" >>"$results"
        # shellcheck disable=SC2086
        printf "$row" "$files" "$run" $line
    done
    if ((runs > 1)); then
        col() { awk -v c="$1" '{ print $c }' "$results" | median; }
        printf "$row" "$files" median "$(col 1)" "$(col 2)" "$(col 3)" "$(col 4)" "$(col 5)" "$(col 6)" \
            "$(col 7)" "$(col 8)" "$(col 9)" "$(col 10)" "$(col 11)" "$(col 12)"
    fi
    rm -rf "$media"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
# The floor under gap_ms on this machine: the longest wait of a bare 10 ms sleep loop while as many busy
# processes run as probes do. A gap_ms near it is the system's scheduling, not the window's work.
floor_ms() {
    local hogs=() i worst
    for ((i = 0; i < bound; i++)); do
        sh -c 'while :; do :; done' &
        hogs+=($!)
    done
    worst=$(/usr/bin/python3 -c '
import time
last = time.monotonic(); end = last + 15; worst = 0
while last < end:
    time.sleep(0.01)
    now = time.monotonic(); worst = max(worst, now - last); last = now
print("%.1f" % (worst * 1000))')
    kill "${hogs[@]}" 2>/dev/null
    wait "${hogs[@]}" 2>/dev/null || true
    echo "$worst"
}
[ -x /usr/bin/python3 ] && echo "gap floor: a bare 10 ms sleep loop beside $bound busy processes waits up to $(floor_ms) ms"
echo "targets: ratio <= 1.10, cpu_ms/row <= 5 and within 20 % between sizes, KiB/row <= 30 (the program"
echo "alone, above the empty window), gap_ms <= 50, add_ms <= 500 for 5000 rows, paint_ms <= 16, failed 0,"
echo "writes 0 (the run's list is never written per probe; list_ms is one write of it, made once per job)"
