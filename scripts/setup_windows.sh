#!/usr/bin/env bash
# Installs what cross-building ZorvEncoder for 64-bit Windows and running it under Wine needs on Debian 12,
# when it is missing: the Debian packages, and from ../shared/toolchains the MinGW-built Qt and FFmpeg 5.1.9's
# ffmpeg.exe and ffprobe.exe, built with MinGW from Debian 12's own sources (see the README there).
#   scripts/setup_windows.sh [BUILD_DIR]     BUILD_DIR defaults to build-win/; the tools land in BUILD_DIR/tools/:
#     ffmpeg.exe, ffprobe.exe, and ffmpeg-licenses/ (their licences and SOURCES.txt, which names each source
#     package and version they were built from)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-win}"
toolchains="$root/../shared/toolchains"
qt_archive="$toolchains/qt5-mingw-5.15.8.tar.xz"
# The versions of what it holds are read from it and written into the zip's README and licences.
ffmpeg_archive="$toolchains/ffmpeg-mingw-5.1.9.tar.xz"

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# nsis: makensis builds the installer beside the zip. qttranslations5-l10n: Qt's Persian translation
# (qtbase_fa.qm), shipped beside the Windows Qt; the file does not depend on the system it was built on.
packages=(wine64 xvfb xdotool g++-mingw-w64-x86-64 zip cmake ninja-build xz-utils nsis qttranslations5-l10n)
"$root/scripts/setup.sh" "${packages[@]}"

if [ ! -d /opt/qt5-mingw ]; then
    [ -f "$qt_archive" ] || { echo "setup_windows: $qt_archive is missing" >&2; exit 1; }
    echo "Unpacking $(basename "$qt_archive") into /opt"
    "${sudo[@]}" tar -C / -xJf "$qt_archive"
fi

tools="$build/tools"
mkdir -p "$tools"
# Unpacked again whenever the archive is not the one the tools came from (a rebuilt toolchain, or a build
# folder that still holds the 2018 builds of an earlier version of this script).
[ -f "$ffmpeg_archive" ] || { echo "setup_windows: $ffmpeg_archive is missing" >&2; exit 1; }
stamp="$tools/ffmpeg-mingw.sha256"
sum=$(sha256sum "$ffmpeg_archive" | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$sum" ] || [ ! -f "$tools/ffmpeg.exe" ] || [ ! -f "$tools/ffprobe.exe" ]; then
    echo "Unpacking $(basename "$ffmpeg_archive") into $tools"
    rm -rf "$stamp" "$tools"/fetch.* "$tools"/unpack.* "$tools"/*.package.json "$tools/ffmpeg-licenses" \
        "$tools/ffmpeg.exe" "$tools/ffprobe.exe"
    tmp="$(mktemp -d "$tools/unpack.XXXXXX")"
    tar -C "$tmp" -xJf "$ffmpeg_archive"
    for exe in ffmpeg.exe ffprobe.exe; do
        [ -f "$tmp/ffmpeg-mingw/bin/$exe" ] || { echo "setup_windows: the archive holds no $exe" >&2; exit 1; }
        mv "$tmp/ffmpeg-mingw/bin/$exe" "$tools/$exe"
    done
    [ -f "$tmp/ffmpeg-mingw/licenses/SOURCES.txt" ] || {
        echo "setup_windows: the archive holds no licenses/SOURCES.txt" >&2
        exit 1
    }
    mv "$tmp/ffmpeg-mingw/licenses" "$tools/ffmpeg-licenses"
    rm -rf "$tmp"
    echo "$sum" >"$stamp"
fi
