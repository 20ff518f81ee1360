#!/usr/bin/env bash
# Adding many files at once: how long until every row has been probed, compared with the same ffprobe
# command line run from the shell with the same number of probes at once, and the peak memory of the
# program together with its ffprobe children.
#
#   scripts/bench_probe.sh [BUILD_DIR]       (default: build-bench/ in the repository)
#
# BENCH_RUNS (default 3) pairs of runs, BENCH_FILES (default 1000) files per run. Needs the project's
# packages (scripts/setup.sh); installs nothing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
runs="${BENCH_RUNS:-3}"
files="${BENCH_FILES:-1000}"

for tool in cmake ninja ffmpeg ffprobe xargs awk; do
    command -v "$tool" >/dev/null || { echo "bench_probe: $tool is missing (see scripts/setup.sh)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCHMARKS=ON \
    -DZORV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target probe_bench >/dev/null
bin="$build/benchmarks/probe_bench"
ffprobe="$(command -v ffprobe)"
ln -sf "$ffprobe" "$bin/ffprobe"
ln -sf "$(command -v ffmpeg)" "$bin/ffmpeg"

bound=$(nproc)
((bound < 2)) && bound=2

tmp="$(mktemp -d)"
hold=""
cleanup() {
    [ -n "$hold" ] && exec {hold}>&-
    rm -rf "$tmp"
}
trap cleanup EXIT

# One small real file, linked under many names: the probes read the same few cached blocks.
ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
    -f lavfi -i sine=frequency=440:duration=2 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac \
    -shortest "$tmp/source.mp4"
mkdir "$tmp/media"
for ((i = 1; i <= files; i++)); do
    printf -v name 'f%04d.mp4' "$i"
    ln "$tmp/source.mp4" "$tmp/media/$name" 2>/dev/null || ln -s "$tmp/source.mp4" "$tmp/media/$name"
done
list="$tmp/list"
printf '%s\0' "$tmp/media"/f*.mp4 >"$list"

# Sleeping without starting a process each time: a read that times out on a pipe nobody writes to.
mkfifo "$tmp/hold"
exec {hold}<>"$tmp/hold"
pause() { read -r -t "$1" -u "$hold" _ || true; }

# Resident memory of one process in KiB, in REPLY; fails once it has ended (a zombie has none).
page_kib=$(($(getconf PAGESIZE) / 1024))
rss_kib() {
    local size resident
    read -r size resident _ 2>/dev/null <"/proc/$1/statm" || return 1
    REPLY=$((resident * page_kib))
    ((size > 0))
}

# Total resident memory of a process and all its descendants in KiB, in TREE_KIB; fails once the root
# process has ended. Only shell built-ins, so sampling starts no process of its own.
tree_kib() {
    local -a queue=("$1") kids
    local i=0 children total=0
    rss_kib "$1" || return 1
    while ((i < ${#queue[@]})); do
        if ((i == 0)) || rss_kib "${queue[i]}"; then
            total=$((total + REPLY))
        fi
        for children in /proc/"${queue[i]}"/task/*/children; do
            kids=()
            read -r -a kids 2>/dev/null <"$children" || true
            queue+=("${kids[@]}")
        done
        i=$((i + 1))
    done
    TREE_KIB=$total
}

# Runs a command in the background with its standard output in $1, sampling the process tree's memory
# every 20 ms; sets PEAK_KIB, WALL_MS and STATUS.
measure() {
    local out=$1 start pid
    shift
    PEAK_KIB=0
    start=$EPOCHREALTIME
    "$@" >"$out" 2>"$out.err" &
    pid=$!
    while tree_kib "$pid"; do
        ((TREE_KIB > PEAK_KIB)) && PEAK_KIB=$TREE_KIB
        pause 0.02
    done
    STATUS=0
    wait "$pid" || STATUS=$?
    WALL_MS=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", (b - a) * 1000 }')
}

# The value of key=value in the program's report.
field() { sed -n "s/^$2=//p" "$1"; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Loads ffprobe's libraries into the page cache before anything is timed.
"$ffprobe" -hide_banner -show_format -show_streams -print_format json -i "$tmp/source.mp4" >/dev/null 2>&1

echo "probe benchmark: $files files, $bound probes at once, $runs runs, $(nproc) cores"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-4s %12s %12s %7s %11s %11s %7s %6s %10s\n' run program_ms shell_ms ratio program_MiB shell_MiB failed peak self_cpu_ms
results="$tmp/results"
: >"$results"
for ((run = 1; run <= runs; run++)); do
    measure "$tmp/program.txt" env QT_QPA_PLATFORM=offscreen "$bin/probe_bench" "$tmp/media"
    if [ "$STATUS" -ne 0 ]; then
        echo "bench_probe: probe_bench failed ($STATUS):" >&2
        cat "$tmp/program.txt" "$tmp/program.txt.err" >&2
        exit 1
    fi
    program_peak=$PEAK_KIB
    program_ms=$(field "$tmp/program.txt" elapsed_ms)
    failed=$(field "$tmp/program.txt" failed)
    peak=$(field "$tmp/program.txt" peak_running)/$(field "$tmp/program.txt" limit)
    cpu=$(field "$tmp/program.txt" self_cpu_ms)
    if [ "$(field "$tmp/program.txt" files)" != "$files" ]; then
        echo "bench_probe: the program added $(field "$tmp/program.txt" files) rows, not $files" >&2
        exit 1
    fi

    measure "$tmp/shell.txt" xargs -0 -a "$list" -P "$bound" -n 1 "$ffprobe" -hide_banner -show_format \
        -show_streams -print_format json -i
    if [ "$STATUS" -ne 0 ]; then
        echo "bench_probe: ffprobe from the shell failed ($STATUS)" >&2
        exit 1
    fi
    shell_ms=$WALL_MS
    shell_peak=$PEAK_KIB

    ratio=$(awk -v p="$program_ms" -v s="$shell_ms" 'BEGIN { printf "%.3f", p / s }')
    program_mib=$(awk -v k="$program_peak" 'BEGIN { printf "%.1f", k / 1024 }')
    shell_mib=$(awk -v k="$shell_peak" 'BEGIN { printf "%.1f", k / 1024 }')
    printf '%-4s %12.0f %12s %7s %11s %11s %7s %6s %10.0f\n' "$run" "$program_ms" "$shell_ms" "$ratio" \
        "$program_mib" "$shell_mib" "$failed" "$peak" "$cpu"
    echo "$program_ms $shell_ms $ratio $program_mib $shell_mib $failed $cpu" >>"$results"
done

col() { awk -v c="$1" '{ print $c }' "$results" | median; }
printf '%-4s %12.0f %12.0f %7.3f %11.1f %11.1f %7s %6s %10.0f\n' median "$(col 1)" "$(col 2)" "$(col 3)" \
    "$(col 4)" "$(col 5)" "$(col 6)" "" "$(col 7)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "targets: ratio <= 1.25, program peak memory (with its ffprobe children) < 1024 MiB, failed rows 0"
