#!/usr/bin/env bash
# What loudness normalisation costs: the wall time of a whole job through zorvencoder-cli with --loudness
# (a measure pass, then the encode with loudnorm) against the same job with --no-loudness, in pairs run in
# turn so that a machine whose speed drifts moves both alike; wall and processor time, medians of the pairs. Two inputs: a 10-minute speech-like MP3,
# where the encode itself is cheap, and a 2-minute 1280x720 clip.
#
#   scripts/bench_loudness.sh [BUILD_DIR]       (default: build/ in the repository)
#
# BENCH_PAIRS (default 3) pairs per input, BENCH_INPUTS (default "talk clip") which of the two. Needs the project's packages (scripts/setup.sh); installs nothing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
pairs="${BENCH_PAIRS:-3}"
inputs="${BENCH_INPUTS:-talk clip}"

for tool in cmake ninja ffmpeg ffprobe awk; do
    command -v "$tool" >/dev/null || { echo "bench_loudness: $tool is missing (see scripts/setup.sh)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zorvencoder-cli >/dev/null
cli="$build/zorvencoder-cli"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/media" "$tmp/out"

# Speech-like: pink noise in the voice's band, in syllables of a quarter second and pauses between phrases,
# at about -27 LUFS with its peaks at -12.4 dBTP, as a lecture recorded with some headroom: one gain to -16
# would put them just over the ceiling, so the encode's loudnorm falls back on its dynamic mode, as it does for
# recordings whose peaks stand more than 14.5 dB above their loudness.
speech="anoisesrc=c=pink:r=48000:a=0.5:seed=7,bandpass=f=700:width_type=o:w=2.5,volume='if(lt(mod(t\,1.3)\,0.9)\,0.6+0.4*sin(2*PI*4*t)\,0)':eval=frame,volume=+5dB"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$speech" -t 600 -ac 2 -c:a libmp3lame -b:a 96k \
    "$tmp/media/talk.mp3"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=120" \
    -f lavfi -i "$speech" -t 120 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest \
    "$tmp/media/clip.mp4"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# "wall cpu" seconds of one whole run of the program over `input` (cpu: user and system of the program and
# its ffmpeg, which the machine's load moves less than the wall time), its outputs removed afterwards.
run_once() {
    local input="$1" flag="$2" times
    TIMEFORMAT='%R %U %S'
    if ! times=$({ time "$cli" "$flag" --jobs 1 -o "$tmp/out" "$input" >"$tmp/stdout" 2>"$tmp/stderr"; } 2>&1); then
        echo "bench_loudness: the run with $flag failed:" >&2
        cat "$tmp/stderr" >&2
        exit 1
    fi
    rm -f "$tmp/out"/*
    echo "$times" | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}

echo "bench_loudness: $pairs pairs per input, run in turn; $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for name in $inputs; do
    case "$name" in
    talk) input="$tmp/media/talk.mp3" ;;
    clip) input="$tmp/media/clip.mp4" ;;
    *) echo "bench_loudness: no input named $name" >&2; exit 2 ;;
    esac
    : >"$tmp/pairs"
    for ((i = 0; i < pairs; i++)); do
        echo "$(run_once "$input" --loudness) $(run_once "$input" --no-loudness)" >>"$tmp/pairs"
    done
    # Columns: wall and cpu with, wall and cpu without; the ratios are taken pair by pair.
    wall_with=$(cut -d' ' -f1 "$tmp/pairs" | median)
    wall_without=$(cut -d' ' -f3 "$tmp/pairs" | median)
    cpu_with=$(cut -d' ' -f2 "$tmp/pairs" | median)
    cpu_without=$(cut -d' ' -f4 "$tmp/pairs" | median)
    wall_ratio=$(awk '{ print $1 / $3 }' "$tmp/pairs" | median)
    cpu_ratio=$(awk '{ print $2 / $4 }' "$tmp/pairs" | median)
    printf '%-9s wall: without %7.2f s, with %7.2f s, extra %+6.1f %%   cpu: without %7.2f s, with %7.2f s, extra %+6.1f %%\n' \
        "$(basename "$input")" "$wall_without" "$wall_with" "$(awk -v r="$wall_ratio" 'BEGIN { print (r - 1) * 100 }')" \
        "$cpu_without" "$cpu_with" "$(awk -v r="$cpu_ratio" 'BEGIN { print (r - 1) * 100 }')"
done
