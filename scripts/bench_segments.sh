#!/usr/bin/env bash
# Long files in pieces against the same files whole, through the run itself (benchmarks/segment_bench.cpp).
#
#   scripts/bench_segments.sh ssim   the picture against its source: SSIM (ffmpeg's ssim filter, the source
#                                    scaled to the output's size and both at the output's 24 frames a second)
#                                    over the whole file and over the 2 s around each join, for a moving clip
#                                    and a lecture of still slides with a voice-like tone (BENCH_SSIM_SECONDS
#                                    each, default 180), whole and in BENCH_SSIM_PIECES pieces (default 4)
#   scripts/bench_segments.sh rule   a lone clip (BENCH_RULE_KIND: lecture, the default, or moving) of each
#                                    length in BENCH_RULE_MINUTES (default "1 2 3 5 10") at each size in
#                                    BENCH_RULE_SIZES (default "1280x720 640x360"),
#                                    whole and in pieces (any length cut, at most BENCH_RULE_MAX pieces,
#                                    default 8, none shorter than BENCH_RULE_SHORTEST s, default 30) with the
#                                    automatic job count: wall time, processor time and the most memory the
#                                    run's ffmpeg processes held at once, BENCH_REPEATS times (default 1)
#
# Run the rule on a quiet share of the machine, e.g. flock /work/brief/bench.lock taskset -c 7-14 ...; the
# run sees the processors taskset leaves it. BENCH_BUILD (default build-bench/) is where the programs are built
# (BENCH_PREBUILT=1 takes them as they are), BENCH_MEDIA (default BENCH_BUILD/bench-media) where the clips
# are made once and kept. Needs the project's packages (scripts/setup.sh); installs nothing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BENCH_BUILD:-$root/build-bench}"
media="${BENCH_MEDIA:-$build/bench-media}"
mode="${1:-}"
case "$mode" in ssim | rule) ;; *) echo "usage: bench_segments.sh ssim|rule" >&2; exit 2 ;; esac
for tool in cmake ninja ffmpeg ffprobe python3; do
    command -v "$tool" >/dev/null || { echo "bench_segments: $tool is missing (see scripts/setup.sh)" >&2; exit 1; }
done

if [ "${BENCH_PREBUILT:-0}" != 1 ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCHMARKS=ON \
        -DZORV_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" --target segment_bench >/dev/null
fi
bench="$build/benchmarks/segment_bench/segment_bench"
[ -x "$bench" ] || { echo "bench_segments: no $bench" >&2; exit 1; }
ln -sf "$(command -v ffmpeg)" "$(dirname "$bench")/ffmpeg"
ln -sf "$(command -v ffprobe)" "$(dirname "$bench")/ffprobe"
rm -f "$(dirname "$bench")/ZorvEncoder.ini"
moving_rate="${BENCH_MOVING_RATE:-24}"
mkdir -p "$media"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A voice-like tone: a pitch that wanders around 180 Hz, in syllables of about 0.2 s.
voice='0.3*sin(2*PI*(180+40*sin(2*PI*0.7*t))*t)*(0.55+0.45*sin(2*PI*2.5*t))'

# lecture SECONDS WxH: still slides (a new picture every 30 s) and the voice; moving SECONDS WxH: a test
# pattern that moves all along, at BENCH_MOVING_RATE frames a second (default 24, the output's: then each
# output frame is one of the source's, and SSIM measures the coding rather than which frame the 25 -> 24
# conversion shows at a time).
make_clip() {
    local kind="$1" seconds="$2" size="$3"
    local file="$media/$kind-$seconds-$size.mp4"
    [ "$kind" = moving ] && file="$media/$kind-$seconds-$size-$moving_rate.mp4"
    if [ ! -s "$file" ]; then
        local picture
        if [ "$kind" = lecture ]; then
            picture="testsrc2=size=$size:rate=1/30:duration=$seconds,fps=25"
        else
            picture="testsrc2=size=$size:rate=$moving_rate:duration=$seconds"
        fi
        ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$picture" -f lavfi \
            -i "aevalsrc=$voice:s=48000:d=$seconds" -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p \
            -c:a aac -b:a 128k -shortest "$file.tmp.mp4"
        mv "$file.tmp.mp4" "$file"
    fi
    printf '%s\n' "$file"
}

# encode FILE RULE: one run; prints the benchmark's key=value lines.
encode() {
    local out="$work/out-$RANDOM"
    mkdir -p "$out"
    "$bench" "$1" "$out" 0 "$2"
}

value() { sed -n "s/^$1=//p"; }

if [ "$mode" = ssim ]; then
    seconds="${BENCH_SSIM_SECONDS:-180}"
    pieces="${BENCH_SSIM_PIECES:-4}"
    printf '%-8s %-7s %6s %9s %9s %9s %8s\n' clip encode pieces whole joins "joins-1" "size"
    read -r -a kinds <<<"${BENCH_SSIM_KINDS:-moving lecture}"
    for kind in "${kinds[@]}"; do
        clip="$(make_clip "$kind" "$seconds" 1280x720)"
        for rule in off "0:0:$pieces"; do
            report="$(encode "$clip" "$rule")"
            output="$(value output <<<"$report")"
            made="$(value pieces <<<"$report")"
            [ -s "$output" ] || { echo "bench_segments: the encode failed: $report" >&2; exit 1; }
            IFS=x read -r width height < <(ffprobe -v error -select_streams v -show_entries stream=width,height \
                -of csv=p=0:s=x "$output")
            stats="$work/ssim.txt"
            ffmpeg -hide_banner -loglevel error -i "$output" -i "$clip" -lavfi \
                "[0:v]fps=24,setpts=PTS-STARTPTS[a];[1:v]scale=$width:$height:flags=lanczos,fps=24,setpts=PTS-STARTPTS[b];[a][b]ssim=stats_file=$stats" \
                -f null -
            # The plan's cuts: equal lengths rounded up to the 5 s grid.
            python3 - "$stats" "$seconds" "$pieces" "$kind" "$rule" "$made" "$(stat -c %s "$output")" <<'EOF'
import math, sys
stats, seconds, pieces, kind, rule, made, size = sys.argv[1:]
seconds, pieces = float(seconds), int(pieces)
values = []
for line in open(stats):
    fields = dict(f.split(':', 1) for f in line.split() if ':' in f)
    values.append(float(fields['All']))
length = math.ceil(seconds / pieces / 5) * 5
cuts = [k * length for k in range(1, pieces) if k * length < seconds]
near = [v for n, v in enumerate(values) if any(abs(n / 24 - c) <= 1 for c in cuts)]
worst = min(sum(v for n, v in enumerate(values) if abs(n / 24 - c) <= 1) /
            max(1, sum(1 for n in range(len(values)) if abs(n / 24 - c) <= 1)) for c in cuts)
print('%-8s %-7s %6s %9.5f %9.5f %9.5f %8s' % (kind, 'whole' if rule == 'off' else 'pieces', made,
      sum(values) / len(values), sum(near) / len(near), worst, size))
EOF
        done
    done
    echo "whole: SSIM over every frame; joins: over the frames within 1 s of a cut (of the pieces' plan, the"
    echo "same frames for the whole encode); joins-1: the worst of those windows"
    exit 0
fi

read -r -a minutes <<<"${BENCH_RULE_MINUTES:-1 2 3 5 10}"
read -r -a sizes <<<"${BENCH_RULE_SIZES:-1280x720 640x360}"
max="${BENCH_RULE_MAX:-8}"
shortest="${BENCH_RULE_SHORTEST:-30}"
repeats="${BENCH_REPEATS:-1}"
kind="${BENCH_RULE_KIND:-lecture}"
echo "processors: $(nproc), $kind"
printf '%-9s %7s %-6s %6s %9s %9s %9s %6s\n' size minutes encode pieces wall_s cpu_s rss_mib ratio
for size in "${sizes[@]}"; do
    for minute in "${minutes[@]}"; do
        clip="$(make_clip "$kind" "$((minute * 60))" "$size")"
        for ((i = 0; i < repeats; i++)); do
            whole="$(encode "$clip" off)"
            cut="$(encode "$clip" "0:$shortest:$max")"
            for report in "$whole" "$cut"; do
                [ "$(value result <<<"$report")" = ok ] || { echo "bench_segments: $report" >&2; exit 1; }
            done
            wall_whole="$(value wall_ms <<<"$whole")"
            for report in "$whole" "$cut"; do
                python3 -c 'import sys
size, minute, name, pieces, wall, cpu, rss, base = sys.argv[1:]
print("%-9s %7s %-6s %6s %9.1f %9.1f %9.0f %6.2f" % (size, minute, name, pieces, float(wall) / 1000,
      float(cpu) / 1000, float(rss) / 1024, float(wall) / float(base)))' "$size" "$minute" \
                    "$([ "$report" = "$whole" ] && echo whole || echo pieces)" "$(value pieces <<<"$report")" \
                    "$(value wall_ms <<<"$report")" "$(value children_cpu_ms <<<"$report")" \
                    "$(value peak_rss_kib <<<"$report")" "$wall_whole"
            done
        done
    done
done
echo "ratio: wall time against the same file whole; rss_mib: the most the run's ffmpeg processes held at once"
