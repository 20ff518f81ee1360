#!/usr/bin/env bash
# The program's own cost around one ffmpeg job: a run over one clip against the identical ffmpeg command
# line started from the shell, alternately; then how long a stop click takes to end a job and delete its
# files.
#
#   scripts/bench_encode.sh [BUILD_DIR]       (default: build-bench/ in the repository)
#
# BENCH_PAIRS (default 4) pairs of runs, BENCH_STOPS (default 3) stop clicks, BENCH_SECONDS (default 20)
# seconds of 1280x720 clip. Needs the project's packages (scripts/setup.sh); installs nothing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
pairs="${BENCH_PAIRS:-4}"
stops="${BENCH_STOPS:-3}"
seconds="${BENCH_SECONDS:-20}"

for tool in cmake ninja ffmpeg ffprobe awk; do
    command -v "$tool" >/dev/null || { echo "bench_encode: $tool is missing (see scripts/setup.sh)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCHMARKS=ON \
    -DZORV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target encode_bench >/dev/null
bin="$build/benchmarks/encode_bench"
ffmpeg="$(command -v ffmpeg)"
ln -sf "$ffmpeg" "$bin/ffmpeg"
ln -sf "$(command -v ffprobe)" "$bin/ffprobe"

tmp="$(mktemp -d)"
stdin_fd=""
cleanup() {
    [ -n "$stdin_fd" ] && exec {stdin_fd}>&-
    rm -rf "$tmp"
}
trap cleanup EXIT

clip="$tmp/media/clip.mp4"
out="$tmp/out"
mkdir "$tmp/media" "$out"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:duration=$seconds" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
    -c:a aac -shortest "$clip"

# The program gives ffmpeg a standard input that stays open and never delivers anything; so does the
# shell, through a pipe nobody writes to.
mkfifo "$tmp/stdin"
exec {stdin_fd}<>"$tmp/stdin"

field() { sed -n "s/^$2=//p" "$1"; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_program() {
    local report="$tmp/program.txt"
    if ! QT_QPA_PLATFORM=offscreen "$bin/encode_bench" run "$clip" "$out" "$tmp/args" >"$report" 2>"$report.err" ||
        [ "$(field "$report" result)" != ok ] || [ "$(field "$report" args_match)" != yes ]; then
        echo "bench_encode: the program's run failed:" >&2
        cat "$report" "$report.err" >&2
        exit 1
    fi
    program_ms=$(field "$report" wall_ms)
    self_cpu=$(field "$report" self_cpu_ms)
    children_cpu=$(field "$report" children_cpu_ms)
}

# The job's own argument list, read back from what the program wrote: no quoting to get wrong with the
# blank and the '@' in the output name.
run_shell() {
    local -a arguments times
    local TIMEFORMAT='%3R %3U %3S' status=0
    mapfile -d '' -t arguments <"$tmp/args"
    { time "$ffmpeg" "${arguments[@]}" <&"$stdin_fd" 2>"$tmp/shell.log" || status=$?; } 2>"$tmp/time.txt"
    if [ "$status" -ne 0 ]; then
        echo "bench_encode: ffmpeg from the shell failed:" >&2
        tail -5 "$tmp/shell.log" >&2
        exit 1
    fi
    read -r -a times <"$tmp/time.txt"
    shell_ms=$(awk -v r="${times[0]}" 'BEGIN { printf "%.1f", r * 1000 }')
    shell_cpu=$(awk -v u="${times[1]}" -v s="${times[2]}" 'BEGIN { printf "%.1f", (u + s) * 1000 }')
}

echo "encode benchmark: ${seconds} s of 1280x720 at 25 fps with a sine tone, $pairs pairs, $(nproc) cores"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
# The first program run also writes the argument list that the shell runs use.
run_program
echo "ffmpeg arguments (the job's log, first line): $(field "$tmp/program.txt" log_head)"
printf '%-6s %12s %12s %7s %12s %16s %13s\n' pair program_ms shell_ms ratio self_cpu_ms children_cpu_ms \
    shell_cpu_ms
results="$tmp/results"
: >"$results"
for ((pair = 1; pair <= pairs; pair++)); do
    # Which side goes first alternates, so that a slow drift of the machine favours neither.
    if ((pair % 2)); then
        run_program
        run_shell
    else
        run_shell
        run_program
    fi
    ratio=$(awk -v p="$program_ms" -v s="$shell_ms" 'BEGIN { printf "%.4f", p / s }')
    printf '%-6s %12.0f %12.0f %7s %12.0f %16.0f %13.0f\n' "$pair" "$program_ms" "$shell_ms" "$ratio" \
        "$self_cpu" "$children_cpu" "$shell_cpu"
    echo "$program_ms $shell_ms $ratio $self_cpu $children_cpu $shell_cpu" >>"$results"
done
col() { awk -v c="$1" '{ print $c }' "$results" | median; }
printf '%-6s %12.0f %12.0f %7.4f %12.0f %16.0f %13.0f\n' median "$(col 1)" "$(col 2)" "$(col 3)" "$(col 4)" \
    "$(col 5)" "$(col 6)"
echo "target: median ratio <= 1.02"

report="$tmp/stop.txt"
if ! QT_QPA_PLATFORM=offscreen "$bin/encode_bench" stop "$clip" "$out" "$stops" 2000 >"$report" 2>"$report.err"; then
    echo "bench_encode: the stop measurement failed:" >&2
    cat "$report" "$report.err" >&2
    exit 1
fi
echo "stop click 2 s into a run: until startOrStop returns / until ffmpeg is gone and the MP4 and log are deleted"
mapfile -t returned < <(field "$report" stop_return_ms)
mapfile -t cleared < <(field "$report" stop_clear_ms)
mapfile -t mp4_bytes < <(field "$report" stop_mp4_bytes)
mapfile -t log_bytes < <(field "$report" stop_log_bytes)
# What the stop had to delete: the sizes just before the click (-1: not there).
printf '%-6s %12s %12s %14s %14s\n' stop return_ms clear_ms mp4_bytes log_bytes
for i in "${!returned[@]}"; do
    printf '%-6s %12.1f %12.1f %14.0f %14.0f\n' "$((i + 1))" "${returned[i]}" "${cleared[i]}" "${mp4_bytes[i]}" \
        "${log_bytes[i]}"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
