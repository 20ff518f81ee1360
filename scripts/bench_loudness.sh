#!/usr/bin/env bash
# What loudness normalisation costs: the wall time of a whole job through zorvencoder-cli with --loudness
# (a measure pass, then the encode with loudnorm) against the same job with --no-loudness, in pairs run in
# turn so that a machine whose speed drifts moves both alike. Two inputs: a 10-minute speech-like MP3,
# where the encode itself is cheap, and a 2-minute 1280x720 clip.
#
#   scripts/bench_loudness.sh [BUILD_DIR]       (default: build/ in the repository)
#
# BENCH_PAIRS (default 3) pairs per input. Needs the project's packages (scripts/setup.sh); installs nothing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
pairs="${BENCH_PAIRS:-3}"

for tool in cmake ninja ffmpeg ffprobe awk; do
    command -v "$tool" >/dev/null || { echo "bench_loudness: $tool is missing (see scripts/setup.sh)" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target zorvencoder-cli >/dev/null
cli="$build/zorvencoder-cli"

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/media" "$tmp/out"

# Speech-like: pink noise in the voice's band, in syllables of a quarter second and pauses between phrases.
speech="anoisesrc=c=pink:r=48000:a=0.5:seed=7,bandpass=f=700:width_type=o:w=2.5,volume='if(lt(mod(t\,1.3)\,0.9)\,0.6+0.4*sin(2*PI*4*t)\,0)':eval=frame,volume=-4dB"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$speech" -t 600 -ac 2 -c:a libmp3lame -b:a 96k \
    "$tmp/media/talk.mp3"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=120" \
    -f lavfi -i "$speech" -t 120 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest \
    "$tmp/media/clip.mp4"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Seconds of one whole run of the program over `input`, its outputs removed afterwards.
run_once() {
    local input="$1" flag="$2" start end
    start=$(date +%s.%N)
    if ! "$cli" "$flag" --jobs 1 -o "$tmp/out" "$input" >"$tmp/stdout" 2>"$tmp/stderr"; then
        echo "bench_loudness: the run with $flag failed:" >&2
        cat "$tmp/stderr" >&2
        exit 1
    fi
    end=$(date +%s.%N)
    rm -f "$tmp/out"/*
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}

echo "bench_loudness: $pairs pairs per input, run in turn; $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for input in "$tmp/media/talk.mp3" "$tmp/media/clip.mp4"; do
    : >"$tmp/with"
    : >"$tmp/without"
    : >"$tmp/ratio"
    for ((i = 0; i < pairs; i++)); do
        with=$(run_once "$input" --loudness)
        without=$(run_once "$input" --no-loudness)
        echo "$with" >>"$tmp/with"
        echo "$without" >>"$tmp/without"
        awk -v a="$with" -v b="$without" 'BEGIN { printf "%.4f\n", a / b }' >>"$tmp/ratio"
    done
    printf '%-9s without %7.2f s   with %7.2f s   median ratio %.3f (extra %+.1f %%), pairs: %s\n' \
        "$(basename "$input")" "$(median <"$tmp/without")" "$(median <"$tmp/with")" "$(median <"$tmp/ratio")" \
        "$(awk -v r="$(median <"$tmp/ratio")" 'BEGIN { print (r - 1) * 100 }')" "$(paste -sd' ' "$tmp/ratio")"
done
