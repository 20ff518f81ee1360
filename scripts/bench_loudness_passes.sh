#!/usr/bin/env bash
# Which first pass could measure a file's loudness for loudnorm's second pass at less cost than today's
# (loudnorm's own first pass, which runs its whole dynamic processing at 192 kHz), and what each gives.
#
#   scripts/bench_loudness_passes.sh            (ffmpeg and ffprobe from PATH; builds nothing)
#
# Part 1, the outputs: for each check file and each candidate pass, the five values it gives (offset 0 where
# the pass has none worth passing on), the encode's loudnorm with those values as the program runs it, and
# the output's integrated loudness and true peak by ffmpeg's ebur128 (dual mono for a mono output).
# Part 2, the cost: processor and wall seconds of each pass alone and of the encode's sound with no filter,
# with loudnorm kept linear and with loudnorm fallen back on its dynamic mode, over the 10-minute speech MP3
# of scripts/bench_loudness.sh and the sound of its 2-minute clip; the candidates run in turn, BENCH_ROUNDS
# (default 3) rounds, medians. BENCH_PARTS (default "outputs cost") which of the two.
set -euo pipefail

rounds="${BENCH_ROUNDS:-3}"
parts="${BENCH_PARTS:-outputs cost}"
for tool in ffmpeg awk sed; do
    command -v "$tool" >/dev/null || { echo "bench_loudness_passes: $tool is missing (see scripts/setup.sh)" >&2; exit 1; }
done

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
gen() { ffmpeg -hide_banner -loglevel error -y "$@"; }

# The same speech-like sound as the other loudness benchmarks and tests: pink noise in the voice's band, in
# syllables and pauses between phrases, about -32 LUFS before its gain.
speech="anoisesrc=c=pink:r=48000:a=0.5:seed=7,bandpass=f=700:width_type=o:w=2.5,volume='if(lt(mod(t\,1.3)\,0.9)\,0.6+0.4*sin(2*PI*4*t)\,0)':eval=frame"
# Music-like: a chord of harmonics swelling every two seconds, a quiet verse and a loud chorus (LRA about 13).
chord="(0.3*sin(2*PI*220*t)+0.2*sin(2*PI*277.2*t)+0.2*sin(2*PI*329.6*t)+0.1*sin(2*PI*440*t)+0.05*sin(2*PI*1760*t))*(0.6+0.4*sin(2*PI*0.5*t))*if(lt(mod(t\,20)\,10)\,0.25\,1)"
chord2="(0.3*sin(2*PI*220.5*t)+0.2*sin(2*PI*277*t)+0.2*sin(2*PI*330*t)+0.1*sin(2*PI*880*t))*(0.6+0.4*cos(2*PI*0.5*t))*if(lt(mod(t\,20)\,10)\,0.25\,1)"

# name, whether its output is mono, and how it is made (60 s each).
files="quiet.mp3:st loud.wav:st clicks.wav:st mono.mp3:mono music.m4a:st"
make_checks() {
    # About -35 LUFS; about -8 LUFS clipped at 0 dBFS (it stays linear); about -20 LUFS with one-sample clicks
    # at 0 dBFS, whose peaks force the dynamic mode; mono at -30 LUFS (-27 as dual mono); music.
    gen -f lavfi -i "$speech,volume=-3.5dB" -t 60 -ac 2 -c:a libmp3lame "$tmp/quiet.mp3"
    gen -f lavfi -i "$speech,volume=+23.5dB" -t 60 -ac 2 -c:a pcm_s16le "$tmp/loud.wav"
    gen -f lavfi -i "$speech,volume=+12dB" -f lavfi -i "aevalsrc='if(lt(mod(n\,110400)\,1)\,0.99\,0)':s=48000:c=stereo" \
        -filter_complex "[0]aformat=channel_layouts=stereo[a];[a][1]amix=inputs=2:normalize=0,alimiter=limit=1:level=false:attack=0.1:release=1:asc=0[o]" \
        -map "[o]" -t 60 -c:a pcm_s16le "$tmp/clicks.wav"
    gen -f lavfi -i "$speech,volume=+2dB" -t 60 -ac 1 -c:a libmp3lame "$tmp/mono.mp3"
    gen -f lavfi -i "aevalsrc='$chord|$chord2':s=44100:c=stereo" -f lavfi -i "anoisesrc=c=white:r=44100:a=0.02:seed=3" \
        -filter_complex "[1]aformat=channel_layouts=stereo[n];[0][n]amix=inputs=2:normalize=0[o]" -map "[o]" -t 60 \
        -c:a aac -b:a 160k "$tmp/music.m4a"
}

target="loudnorm=I=-16:TP=-1.5:LRA=11"
# A linear loudnorm with a unity gain: the measured values given only so that it stays linear.
unity="$target:measured_I=-16:measured_TP=-99:measured_LRA=1:measured_thresh=-26:linear=true"
candidates="today unity unity192 ebur128"

# pass CANDIDATE FILE MONO: runs the pass, its standard error in $tmp/pass.err.
pass_args() {
    local candidate="$1" mono="$2" mix="" dm="" edm=""
    if [ "$mono" = mono ]; then mix="aformat=channel_layouts=mono,"; dm=":dual_mono=true"; edm=":dualmono=true"; fi
    case "$candidate" in
    today) echo "${mix}$target:print_format=json$dm" ;;
    unity) echo "${mix}$unity:print_format=json$dm" ;;
    unity192) echo "${mix}aresample=192000,$unity:print_format=json$dm" ;;
    ebur128) echo "${mix}ebur128=peak=true:framelog=verbose$edm" ;;
    esac
}
run_pass() {
    local candidate="$1" file="$2" mono="$3" ac=()
    [ "$mono" = mono ] && ac=(-ac 1)
    ffmpeg -hide_banner -nostats -i "$file" -vn -sn -dn "${ac[@]}" -af "$(pass_args "$candidate" "$mono")" \
        -f null - 2>"$tmp/pass.err"
}
# "I TP LRA THRESH OFFSET" from the last pass.
pass_values() {
    local candidate="$1" key
    if [ "$candidate" = ebur128 ]; then
        sed -n '/Summary:/,$p' "$tmp/pass.err" | awk '
            / I:/ { i = $2 } /Threshold:/ && !t { t = $2 } / LRA:/ { l = $2 } /Peak:/ { p = $2 }
            END { print i, p, l, t, 0 }'
        return
    fi
    for key in input_i input_tp input_lra input_thresh target_offset; do
        sed -n "s/.*\"$key\" : \"\\([^\"]*\\)\".*/\\1/p" "$tmp/pass.err" | tail -n 1
    done | tr '\n' ' ' | awk -v c="$candidate" '{ if (c != "today") $5 = 0; print }'
}
# encode FILE MONO "I TP LRA THRESH OFFSET" OUT: the encode's sound as the program runs it.
encode() {
    local file="$1" mono="$2" out="$4" mix="" dm="" ac=() i tp lra th off
    read -r i tp lra th off <<<"$3"
    if [ "$mono" = mono ]; then mix="aformat=channel_layouts=mono,"; dm=":dual_mono=true"; ac=(-ac 1); fi
    ffmpeg -hide_banner -y -i "$file" -vn -c:a aac -ar 48000 -aq 1.3 "${ac[@]}" -filter:a \
        "${mix}$target:measured_I=$i:measured_TP=$tp:measured_LRA=$lra:measured_thresh=$th:offset=$off:linear=true:print_format=summary$dm" \
        -f mp4 "$out" 2>"$tmp/encode.err"
    sed -n 's/.*Normalization Type: *\([A-Za-z]*\).*/\1/p' "$tmp/encode.err" | tail -n 1
}
meter() {
    ffmpeg -hide_banner -nostats -i "$1" -af "ebur128=peak=true:framelog=verbose:dualmono=$2" -f null - 2>&1 |
        sed -n '/Summary:/,$p' | awk '/ I:/ { i = $2 } /Peak:/ { p = $2 } END { print i, p }'
}

if [[ " $parts " == *" outputs "* ]]; then
    make_checks
    echo "bench_loudness_passes: outputs (I, TP, LRA, threshold, offset passed on; encode; output LUFS and dBTP)"
    for entry in $files; do
        name="${entry%%:*}" mono="${entry##*:}"
        dm=false; [ "$mono" = mono ] && dm=true
        for candidate in $candidates; do
            run_pass "$candidate" "$tmp/$name" "$mono"
            values="$(pass_values "$candidate")"
            type="$(encode "$tmp/$name" "$mono" "$values" "$tmp/out.m4a")"
            printf '%-10s %-4s %-8s  %-34s %-7s  %s\n' "$name" "$mono" "$candidate" "$values" "$type" \
                "$(meter "$tmp/out.m4a" "$dm")"
        done
    done
fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# "wall cpu" of one command.
timed() {
    local times
    TIMEFORMAT='%R %U %S'
    times=$({ time "$@" >/dev/null 2>&1; } 2>&1)
    echo "$times" | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}

if [[ " $parts " == *" cost "* ]]; then
    gen -f lavfi -i "$speech,volume=+5dB" -t 600 -ac 2 -c:a libmp3lame -b:a 96k "$tmp/talk.mp3"
    gen -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=120" -f lavfi -i "$speech,volume=+5dB" -t 120 \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$tmp/clip.mp4"
    echo "bench_loudness_passes: cost, $rounds rounds in turn, medians; $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
    for name in talk.mp3 clip.mp4; do
        file="$tmp/$name"
        run_pass today "$file" st
        measured="$(pass_values today)"
        read -r i tp lra th off <<<"$measured"
        # The same values with the peak lowered so that one gain fits under the ceiling: the encode's cost
        # had it stayed linear.
        linear="$i $(awk -v i="$i" 'BEGIN { print -16 - i < 0 ? 0 : -1.6 - (-16 - i) }') $lra $th $off"
        steps="$candidates plain linear dynamic"
        : >"$tmp/cost"
        for ((r = 0; r < rounds; r++)); do
            for step in $steps; do
                case "$step" in
                plain) t=$(timed ffmpeg -hide_banner -y -i "$file" -vn -c:a aac -ar 48000 -aq 1.3 -f mp4 "$tmp/out.m4a") ;;
                linear) t=$(timed encode "$file" st "$linear" "$tmp/out.m4a") ;;
                dynamic) t=$(timed encode "$file" st "$measured" "$tmp/out.m4a") ;;
                *) t=$(timed run_pass "$step" "$file" st) ;;
                esac
                echo "$step $t" >>"$tmp/cost"
            done
        done
        for step in $steps; do
            printf '%-9s %-9s wall %7.2f s   cpu %7.2f s\n' "$name" "$step" \
                "$(awk -v s="$step" '$1 == s { print $2 }' "$tmp/cost" | median)" \
                "$(awk -v s="$step" '$1 == s { print $3 }' "$tmp/cost" | median)"
        done
    done
fi
