#!/usr/bin/env bash
# The program's own cost around one ffmpeg job: a run over one clip against the identical ffmpeg command
# line started from the shell, alternately; then how long a stop click takes to end the jobs in hand and
# delete their files, with one job in hand and with several.
#
#   scripts/bench_encode.sh [BUILD_DIR]       (default: build-bench/ in the repository)
#
# BENCH_PAIRS (default 4) pairs of runs, BENCH_STOPS (default 3) stop clicks for each count of jobs in hand,
# BENCH_STOP_JOBS (default "1 2") those counts, BENCH_SECONDS (default 20) seconds of 1280x720 clip. Needs the project's packages (scripts/setup.sh); installs nothing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-bench}"
pairs="${BENCH_PAIRS:-4}"
stops="${BENCH_STOPS:-3}"
stop_jobs="${BENCH_STOP_JOBS:-1 2}"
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

# A stop must delete what the jobs in hand write, their .part and their logs, and keep every finished output.
# The stops run in a folder of their own, where no output of the runs above lies, over copies of the clip:
# as many rows as jobs may be in hand.
echo "stop click 2 s into a run: until startOrStop returns / until every ffmpeg is gone and every job's .part"
echo "and log are deleted; the bytes are what those files held just before the click (-1: one was missing)"
printf '%-6s %6s %12s %12s %14s %14s\n' stop jobs return_ms clear_ms part_bytes log_bytes
for jobs in $stop_jobs; do
    stop_out="$tmp/stop-out-$jobs"
    mkdir -p "$stop_out"
    copies=()
    for ((i = 1; i <= jobs; i++)); do
        ln -f "$clip" "$tmp/media/stop $i.mp4"
        copies+=("$tmp/media/stop $i.mp4")
    done
    report="$tmp/stop-$jobs.txt"
    if ! QT_QPA_PLATFORM=offscreen "$bin/encode_bench" stop "$stop_out" "$stops" 2000 "$jobs" "${copies[@]}" \
        >"$report" 2>"$report.err"; then
        echo "bench_encode: the stop measurement with $jobs jobs failed:" >&2
        cat "$report" "$report.err" >&2
        exit 1
    fi
    mapfile -t in_hand < <(field "$report" stop_jobs)
    mapfile -t returned < <(field "$report" stop_return_ms)
    mapfile -t cleared < <(field "$report" stop_clear_ms)
    mapfile -t part_bytes < <(field "$report" stop_part_bytes)
    mapfile -t log_bytes < <(field "$report" stop_log_bytes)
    for i in "${!returned[@]}"; do
        printf '%-6s %6s %12.1f %12.1f %14.0f %14.0f\n' "$((i + 1))" "${in_hand[i]}" "${returned[i]}" \
            "${cleared[i]}" "${part_bytes[i]}" "${log_bytes[i]}"
    done
    leftovers="$(find "$stop_out" -type f | wc -l)"
    echo "files left in the stops' folder with $jobs jobs: $leftovers (target: 0)"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
