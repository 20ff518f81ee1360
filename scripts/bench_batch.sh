#!/usr/bin/env bash
# How fast a batch gets through with several files at once: each batch through the command-line program with
# --jobs K for K = 1 ... cores + 1 and with the automatic count, through GNU parallel -j K of the program's
# own --print-commands, and (the 360p batch) once through the window's run. Prints the wall times, the
# automatic count against the best parallel and against one job at a time, and the share of the machine's
# CPU the run's processes used from its start until its last job started (scripts/bench_sample.py).
#
#   scripts/bench_batch.sh [BATCH...]     BATCH: audio, 360p, 720p, lone, small (default: the first three,
#                                         about half an hour)
#
# lone is one long 1280x720 file (BENCH_LONE_SECONDS, default 600), small a batch of fewer files than
# processors (BENCH_SMALL_FILES, default 4, of BENCH_SMALL_SECONDS, default 30, at 640x360): the batches the
# thread share is for. BENCH_CPUS (default "all") runs every batch once for each processor count in it, the
# smaller ones as a machine of that many processors made by taskset (BENCH_CPUS="all 8 2").
#
# BENCH_BUILD (default build-bench/ in the repository) is where the program is built. The media are made once
# and kept in BENCH_MEDIA (default BENCH_BUILD/bench-media). Smaller batches for a quick look:
# BENCH_AUDIO_SECONDS (default 600) and BENCH_AUDIO_FILES (8); BENCH_VIDEO_SECONDS (60), BENCH_360P_FILES (6)
# and BENCH_720P_FILES (4); BENCH_MAX_JOBS (cores + 1) is the highest K; BENCH_PARALLEL=0 leaves out GNU
# parallel and BENCH_WINDOW=0 the window's run; BENCH_PREBUILT=1 takes the programs as they are in BENCH_BUILD
# (any build type) without configuring or building it. Needs the project's packages (scripts/setup.sh) and GNU
# parallel; installs nothing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD:-$root/build-bench}"
media="${BENCH_MEDIA:-$build/bench-media}"
cores="$(nproc)"
max_jobs="${BENCH_MAX_JOBS:-$((cores + 1))}"
audio_seconds="${BENCH_AUDIO_SECONDS:-600}"
audio_files="${BENCH_AUDIO_FILES:-8}"
video_seconds="${BENCH_VIDEO_SECONDS:-60}"
files_360p="${BENCH_360P_FILES:-6}"
files_720p="${BENCH_720P_FILES:-4}"
lone_seconds="${BENCH_LONE_SECONDS:-600}"
small_files="${BENCH_SMALL_FILES:-4}"
small_seconds="${BENCH_SMALL_SECONDS:-30}"
read -r -a cpu_counts <<<"${BENCH_CPUS:-all}"
use_parallel="${BENCH_PARALLEL:-1}"
use_window="${BENCH_WINDOW:-1}"
batches=("$@")
[ "${#batches[@]}" -gt 0 ] || batches=(audio 360p 720p)

tools=(cmake ninja ffmpeg ffprobe python3)
[ "$use_parallel" = 1 ] && tools+=(parallel)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "bench_batch: $tool is missing (see scripts/setup.sh)" >&2; exit 1; }
done
for batch in "${batches[@]}"; do
    case "$batch" in audio | 360p | 720p | lone | small) ;; *) echo "bench_batch: no batch '$batch' (audio, 360p, 720p, lone, small)" >&2; exit 2 ;; esac
done
for count in "${cpu_counts[@]}"; do
    case "$count" in all) ;; *[!0-9]* | 0) echo "bench_batch: no processor count '$count'" >&2; exit 2 ;; esac
    if [ "$count" != all ] && [ "$count" -gt "$cores" ]; then
        echo "bench_batch: $count processors asked for, $cores here" >&2
        exit 2
    fi
done
[ "${cpu_counts[*]}" = all ] || command -v taskset >/dev/null || { echo "bench_batch: taskset is missing" >&2; exit 1; }

if [ "${BENCH_PREBUILT:-0}" != 1 ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCHMARKS=ON \
        -DZORV_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target zorvencoder-cli encode_bench >/dev/null
fi
cli="$build/zorvencoder-cli"
window_bench="$build/benchmarks/encode_bench/encode_bench"
[ -x "$cli" ] || { echo "bench_batch: no $cli" >&2; exit 1; }
if [ "$use_window" = 1 ] && [ ! -x "$window_bench" ]; then
    echo "bench_batch: no $window_bench (BENCH_WINDOW=0 leaves the window out)" >&2
    exit 1
fi
for dir in "$build" "$(dirname "$window_bench")"; do
    [ -d "$dir" ] || continue
    ln -sf "$(command -v ffmpeg)" "$dir/ffmpeg"
    ln -sf "$(command -v ffprobe)" "$dir/ffprobe"
done
# The program's defaults, not whatever a settings file beside it holds.
rm -f "$build/ZorvEncoder.ini"
sample="$root/scripts/bench_sample.py"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Makes the batch's files once; a batch of other sizes goes to a folder of its own.
make_batch() {
    local batch="$1" dir count seconds i
    case "$batch" in
    audio) count="$audio_files" seconds="$audio_seconds" ;;
    360p) count="$files_360p" seconds="$video_seconds" ;;
    720p) count="$files_720p" seconds="$video_seconds" ;;
    lone) count=1 seconds="$lone_seconds" ;;
    small) count="$small_files" seconds="$small_seconds" ;;
    esac
    dir="$media/$batch-${count}x${seconds}s"
    if [ ! -f "$dir/complete" ]; then
        rm -rf "$dir"
        mkdir -p "$dir"
        for ((i = 1; i <= count; i++)); do
            case "$batch" in
            audio)
                # Speech-like: pink noise in syllables of about a fifth of a second, with pauses between
                # phrases, each file a little different.
                ffmpeg -hide_banner -loglevel error -y -f lavfi \
                    -i "anoisesrc=color=pink:sample_rate=44100:amplitude=0.4:seed=$i:duration=$seconds" \
                    -af "volume=eval=frame:volume='abs(sin(2*PI*2.3*t))*gt(sin(2*PI*0.17*t+$i),-0.6)'" \
                    -ac 1 -c:a libmp3lame -b:a 64k "$dir/talk $i.mp3"
                ;;
            360p | 720p | lone | small)
                local size=640x360
                [ "$batch" = 720p ] || [ "$batch" = lone ] && size=1280x720
                ffmpeg -hide_banner -loglevel error -y -f lavfi \
                    -i "testsrc2=size=$size:rate=25:duration=$seconds" -f lavfi \
                    -i "sine=frequency=$((200 + 40 * i)):sample_rate=44100:duration=$seconds" \
                    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$dir/clip $i.mp4"
                ;;
            esac
        done
        touch "$dir/complete"
    fi
    batch_dir="$dir"
    batch_count="$count"
    batch_text="$count files of $seconds s"
}

field() { sed -n "s/^$2=//p" "$1"; }

# Runs "$@" under the sampler with a fresh output folder ($out) and appends a line to the batch's table.
measure() {
    local runner="$1" jobs="$2" report="$tmp/report.txt"
    shift 2
    rm -rf "$out"
    mkdir -p "$out"
    if ! python3 "$sample" "$batch_count" -- "$@" >"$report" 2>"$tmp/err.txt" ||
        [ "$(field "$report" status)" != 0 ]; then
        echo "bench_batch: $runner with $jobs jobs failed:" >&2
        tail -5 "$tmp/err.txt" >&2
        exit 1
    fi
    local encoded
    encoded="$(find "$out" -name '*.mp4' | wc -l)"
    if [ "$encoded" -ne "$batch_count" ]; then
        echo "bench_batch: $runner with $jobs jobs made $encoded outputs of $batch_count" >&2
        exit 1
    fi
    printf '%-9s %-9s %8.1f %8.1f %9.0f%%\n' "$runner" "$jobs" "$(field "$report" wall_s)" \
        "$(field "$report" cpu_s)" "$(awk -v s="$(field "$report" share)" 'BEGIN { print s * 100 }')"
    echo "$runner $jobs $(field "$report" wall_s)" >>"$results"
}

echo "batch benchmark on $cores cores, $(awk '/MemAvailable/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) available"
for count in "${cpu_counts[@]}"; do
if [ "$count" = all ]; then
    pin=()
    machine="$cores"
else
    pin=(taskset -c "0-$((count - 1))")
    machine="$count"
fi
    for batch in "${batches[@]}"; do
        make_batch "$batch"
        out="$tmp/out"
        results="$tmp/results-$batch"
        : >"$results"
        echo
        echo "== $batch: $batch_text on $machine processors; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
        # More jobs than files or than processors plus one tell nothing more.
        top=$((machine + 1 < max_jobs ? machine + 1 : max_jobs))
        [ "$top" -gt "$batch_count" ] && top="$batch_count"
        printf '%-9s %-9s %8s %8s %10s\n' runner jobs wall_s cpu_s cpu_share
        for ((k = 1; k <= top; k++)); do
            measure program "$k" "${pin[@]}" "$cli" --jobs "$k" -o "$out" "$batch_dir"
        done
        measure program auto "${pin[@]}" "$cli" --jobs auto -o "$out" "$batch_dir"
        if [ "$use_parallel" = 1 ]; then
            for ((k = 1; k <= top; k++)); do
                measure parallel "$k" "${pin[@]}" sh -c '"$1" --print-commands -0 -o "$2" "$3" 2>/dev/null | parallel -0 -j "$4"' \
                    sh "$cli" "$out" "$batch_dir" "$k"
            done
        fi
        if [ "$use_window" = 1 ] && [ "$batch" = 360p ]; then
            mapfile -t files < <(find "$batch_dir" -name '*.mp4' | sort -V)
            measure window auto "${pin[@]}" env QT_QPA_PLATFORM=offscreen "$window_bench" batch "$out" 0 "${files[@]}"
        fi
        wall() { awk -v r="$1" -v j="$2" '$1 == r && $2 == j { print $3 }' "$results"; }
        auto="$(wall program auto)"
        one="$(wall program 1)"
        best_program="$(awk '$1 == "program" && $2 != "auto" { print $3 }' "$results" | sort -g | head -1)"
        echo "automatic / best --jobs K: $(awk -v a="$auto" -v b="$best_program" 'BEGIN { printf "%.3f", a / b }')"
        if [ "$use_parallel" = 1 ]; then
            best_parallel="$(awk '$1 == "parallel" { print $3 }' "$results" | sort -g | head -1)"
            echo "automatic / best parallel: $(awk -v a="$auto" -v b="$best_parallel" 'BEGIN { printf "%.3f", a / b }') (target <= 1.05)"
        fi
        echo "--jobs 1 / automatic: $(awk -v a="$auto" -v o="$one" 'BEGIN { printf "%.2f", o / a }') times faster (target: audio >= 1.8, 360p >= 1.4, lone and small >= 1)"
        if [ -n "$(wall window auto)" ]; then
            echo "window / program, both automatic: $(awk -v w="$(wall window auto)" -v a="$auto" 'BEGIN { printf "%.3f", w / a }')"
        fi
        echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
    done
done
