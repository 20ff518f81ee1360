#!/usr/bin/env bash
# How fast a batch gets through with several files at once: each batch through the command-line program with
# --jobs K for K = 1 ... cores + 1 and with the automatic count, through GNU parallel -j K of the program's
# own --print-commands, and (the 360p batch) once through the window's run. Prints the wall times, the
# automatic count against the best parallel and against one job at a time, and the share of the machine's
# CPU the run's processes used from its start until its last job started (scripts/bench_sample.py).
#
#   scripts/bench_batch.sh [BATCH...]     BATCH: audio, 360p, 720p, lone, lecture, small (default: the first
#                                         three, about half an hour)
#
# lone is one long 1280x720 file of a moving picture (BENCH_LONE_SECONDS, default 600), lecture one as long
# of still slides that change every 20 s with speech-like sound (most of its frames are dropped as
# duplicates), small a batch of fewer files than
# processors (BENCH_SMALL_FILES, default 4, of BENCH_SMALL_SECONDS, default 30, at 640x360): the batches the
# thread share is for. BENCH_CPUS (default "all") runs every batch once for each processor count in it, the
# smaller ones as a machine of that many processors made by taskset (BENCH_CPUS="all 8 2"): the first
# processors of those the script may run on, so that `taskset -c 7-14 scripts/bench_batch.sh` with
# BENCH_CPUS="all 2" measures on 7-14 and on 7-8.
#
# BENCH_PAIRS (default 1) rounds: each round runs every variant once, in turn (every other round in the
# opposite order); the figures are medians over the rounds and each ratio is taken round by round, so that a
# machine whose speed drifts still gives a fair ratio. BENCH_JOBS (default 1 ... cores + 1) the fixed --jobs
# counts beside the automatic one, BENCH_PARALLEL_JOBS (the same default) GNU parallel's -j counts; "N" in
# either is the machine's processors, "2N" twice that (BENCH_JOBS=1 BENCH_PARALLEL_JOBS="N 2N"). Each batch
# ends with its automatic count against --jobs 1 and against the best parallel -j (the lowest median).
# BENCH_BEFORE names the folder of another build (an older version) whose zorvencoder-cli runs beside this
# one with the same counts (BENCH_BEFORE_JOBS, default the same as BENCH_JOBS, the automatic one always): the
# ratios then also give this build against that one, count by count.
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
pairs="${BENCH_PAIRS:-1}"
before_cli=
[ -z "${BENCH_BEFORE:-}" ] || before_cli="$(cd "$BENCH_BEFORE" && pwd)/zorvencoder-cli"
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
    case "$batch" in audio | 360p | 720p | lone | lecture | small) ;; *) echo "bench_batch: no batch '$batch' (audio, 360p, 720p, lone, lecture, small)" >&2; exit 2 ;; esac
done
for count in "${cpu_counts[@]}"; do
    case "$count" in all) ;; *[!0-9]* | 0) echo "bench_batch: no processor count '$count'" >&2; exit 2 ;; esac
    if [ "$count" != all ] && [ "$count" -gt "$cores" ]; then
        echo "bench_batch: $count processors asked for, $cores here" >&2
        exit 2
    fi
done
case "$pairs" in *[!0-9]* | 0 | "") echo "bench_batch: no number of rounds '$pairs'" >&2; exit 2 ;; esac
# The processors this script may run on, in order: a smaller machine takes the first of them.
allowed="$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)"
processors=()
IFS=, read -r -a ranges <<<"$allowed"
for range in "${ranges[@]}"; do
    if [[ "$range" == *-* ]]; then
        for ((p = ${range%-*}; p <= ${range#*-}; p++)); do processors+=("$p"); done
    else
        processors+=("$range")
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
[ -z "$before_cli" ] || [ -x "$before_cli" ] || { echo "bench_batch: no $before_cli" >&2; exit 1; }
if [ "$use_window" = 1 ] && [ ! -x "$window_bench" ]; then
    echo "bench_batch: no $window_bench (BENCH_WINDOW=0 leaves the window out)" >&2
    exit 1
fi
for dir in "$build" "$(dirname "$window_bench")" ${before_cli:+"$(dirname "$before_cli")"}; do
    [ -d "$dir" ] || continue
    ln -sf "$(command -v ffmpeg)" "$dir/ffmpeg"
    ln -sf "$(command -v ffprobe)" "$dir/ffprobe"
done
# The program's defaults, not whatever a settings file beside it holds.
rm -f "$build/ZorvEncoder.ini"
[ -z "$before_cli" ] || rm -f "$(dirname "$before_cli")/ZorvEncoder.ini"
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
    lone | lecture) count=1 seconds="$lone_seconds" ;;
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
            lecture)
                ffmpeg -hide_banner -loglevel error -y -f lavfi \
                    -i "testsrc2=size=1280x720:rate=1/20:duration=$seconds,fps=25" -f lavfi \
                    -i "anoisesrc=color=pink:sample_rate=44100:amplitude=0.4:seed=$i:duration=$seconds" \
                    -af "volume=eval=frame:volume='abs(sin(2*PI*2.3*t))*gt(sin(2*PI*0.17*t),-0.6)'" \
                    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$dir/lecture $i.mp4"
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

# Runs "$@" under the sampler with a fresh output folder ($out) and appends a line to the batch's table
# ($results: runner, jobs, round, wall and processor seconds).
measure() {
    local runner="$1" jobs="$2" report="$tmp/report.txt"
    shift 2
    rm -rf "$out"
    mkdir -p "$out"
    if ! BENCH_SAMPLE_CORES="$machine" python3 "$sample" "$batch_count" -- "$@" >"$report" 2>"$tmp/err.txt" ||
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
    printf '%-9s %-9s %5s %8.1f %8.1f %9.0f%%\n' "$runner" "$jobs" "$round" "$(field "$report" wall_s)" \
        "$(field "$report" cpu_s)" "$(awk -v s="$(field "$report" share)" 'BEGIN { print s * 100 }')"
    echo "$runner $jobs $round $(field "$report" wall_s) $(field "$report" cpu_s)" >>"$results"
}

# "1 4 N 2N" -> the counts, N the machine's processors; none above the batch's files (those run as many at
# once as there are files), none twice.
counts() {
    local list="$1" word value seen=" "
    for word in $list; do
        case "$word" in
        auto) value=auto ;;
        N) value="$machine" ;;
        *N) value=$((${word%N} * machine)) ;;
        *) value="$word" ;;
        esac
        [ "$value" != auto ] && [ "$value" -gt "$batch_count" ] && value="$batch_count"
        case "$seen" in *" $value "*) continue ;; esac
        seen+="$value "
        printf '%s\n' "$value"
    done
}

# The pair-by-pair ratio of two variants' wall times over the rounds both ran in: median (min-max).
ratio() {
    awk -v a="$1" -v b="$2" '
        { key = $1 " " $2; wall[key, $3] = $4; rounds[$3] = 1 }
        END {
            n = 0
            for (r in rounds) if ((a, r) in wall && (b, r) in wall && wall[b, r] > 0) v[++n] = wall[a, r] / wall[b, r]
            if (n == 0) { print "-"; exit }
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
            m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
            if (n == 1) printf "%.3f (1 pair)", m
            else printf "%.3f (%.3f-%.3f, %d pairs)", m, v[1], v[n], n
        }' "$results"
}

# A variant's median wall time over its rounds.
median_wall() {
    awk -v k="$1" '$1 " " $2 == k { v[++n] = $4 }
        END {
            if (n == 0) exit
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
            printf "%.2f\n", n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }' "$results"
}

echo "batch benchmark on $cores processors ($allowed), $(awk '/MemAvailable/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo) available, $pairs round(s)"
echo "this build: $cli ($(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?'))"
[ -z "$before_cli" ] || echo "before: $before_cli ($(git -C "$(dirname "$before_cli")" rev-parse --short HEAD 2>/dev/null || echo '?'))"
for count in "${cpu_counts[@]}"; do
    if [ "$count" = all ]; then
        pin=()
        machine="$cores"
    else
        pin=(taskset -c "$(IFS=,; echo "${processors[*]:0:count}")")
        machine="$count"
    fi
    for batch in "${batches[@]}"; do
        make_batch "$batch"
        out="$tmp/out"
        results="$tmp/results-$batch-$machine"
        : >"$results"
        echo
        echo "== $batch: $batch_text on $machine processors ${pin[*]:+(${pin[*]})}; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
        # More jobs than files or than processors plus one tell nothing more.
        top=$((machine + 1 < max_jobs ? machine + 1 : max_jobs))
        [ "$top" -gt "$batch_count" ] && top="$batch_count"
        mapfile -t program_counts < <(counts "${BENCH_JOBS:-$(seq -s ' ' 1 "$top")} auto")
        parallel_counts=()
        [ "$use_parallel" = 1 ] && mapfile -t parallel_counts < <(counts "${BENCH_PARALLEL_JOBS:-$(seq -s ' ' 1 "$top")}")
        before_counts=()
        [ -z "$before_cli" ] || mapfile -t before_counts < <(counts "${BENCH_BEFORE_JOBS-${BENCH_JOBS:-$(seq -s ' ' 1 "$top")}} auto")
        variants=()
        for k in "${program_counts[@]}"; do variants+=("program $k"); done
        for k in "${before_counts[@]}"; do variants+=("before $k"); done
        for k in "${parallel_counts[@]}"; do variants+=("parallel $k"); done
        [ "$use_window" = 1 ] && [ "$batch" = 360p ] && variants+=("window auto")
        if [ -n "$before_cli" ] && [ "$use_parallel" = 1 ] &&
            ! cmp -s <("$cli" --print-commands -o "$tmp/unmade" "$batch_dir" 2>/dev/null) \
                <("$before_cli" --print-commands -o "$tmp/unmade" "$batch_dir" 2>/dev/null); then
            echo "(the two builds print different commands; parallel runs this build's)"
        fi
        printf '%-9s %-9s %5s %8s %8s %10s\n' runner jobs round wall_s cpu_s cpu_share
        for ((round = 1; round <= pairs; round++)); do
            # Every other round the other way round, so that no variant always follows the same one.
            order=("${variants[@]}")
            if ((round % 2 == 0)); then
                order=()
                for ((i = ${#variants[@]} - 1; i >= 0; i--)); do order+=("${variants[i]}"); done
            fi
            for variant in "${order[@]}"; do
                read -r runner k <<<"$variant"
                case "$runner" in
                program) measure program "$k" "${pin[@]}" "$cli" --jobs "$k" -o "$out" "$batch_dir" ;;
                before) measure before "$k" "${pin[@]}" "$before_cli" --jobs "$k" -o "$out" "$batch_dir" ;;
                parallel)
                    measure parallel "$k" "${pin[@]}" sh -c '"$1" --print-commands -0 -o "$2" "$3" 2>/dev/null | parallel -0 -j "$4"' \
                        sh "$cli" "$out" "$batch_dir" "$k"
                    ;;
                window)
                    mapfile -t files < <(find "$batch_dir" -name '*.mp4' | sort -V)
                    measure window auto "${pin[@]}" env QT_QPA_PLATFORM=offscreen "$window_bench" batch "$out" 0 "${files[@]}"
                    ;;
                esac
            done
        done
        echo "medians of the wall times:"
        for variant in "${variants[@]}"; do printf '  %-18s %8s s\n' "$variant" "$(median_wall "$variant")"; done
        best_parallel=
        if [ "${#parallel_counts[@]}" -gt 0 ]; then
            best_parallel="$(for k in "${parallel_counts[@]}"; do echo "$(median_wall "parallel $k") $k"; done |
                sort -g | head -1 | cut -d' ' -f2)"
        fi
        builds=(program)
        [ -z "$before_cli" ] || builds+=(before)
        echo "ratios of wall times, pair by pair (median, spread):"
        for b in "${builds[@]}"; do
            echo "  $b automatic / --jobs 1: $(ratio "$b auto" "$b 1") (target: a lone file <= 1 within noise)"
            [ -z "$best_parallel" ] ||
                echo "  $b automatic / parallel -j$best_parallel (the best -j): $(ratio "$b auto" "parallel $best_parallel") (target <= 1.05)"
            [ -z "$best_parallel" ] || [ "$b" = before ] ||
                echo "  $b --jobs 1 / parallel -j$best_parallel: $(ratio "$b 1" "parallel $best_parallel")"
        done
        if [ -n "$before_cli" ]; then
            for k in "${before_counts[@]}"; do
                echo "  this build / before, --jobs $k: $(ratio "program $k" "before $k")"
            done
        fi
        if [ "$use_window" = 1 ] && [ "$batch" = 360p ]; then
            echo "  window / program, both automatic: $(ratio "window auto" "program auto")"
        fi
        echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
    done
done
