#!/usr/bin/env bash
# Cross-builds ZorvEncoder for 64-bit Windows with MinGW-w64 (Release) and lays out a folder a user can unzip
# and run: the programs, the Qt and MinGW DLLs and Qt plug-ins they need, ffmpeg.exe and ffprobe.exe, the
# licences, and a README.txt. Zips it as build-win/ZorvEncoder-<version>-win64.zip, and makes the installer
# build-win/ZorvEncoder-<version>-win64-setup.exe from the same folder (scripts/make_installer.sh).
#   scripts/build_windows.sh               programs only, then the folder and the zip
#   scripts/build_windows.sh --tests       the test suite too (scripts/test_windows.sh runs it)
#   scripts/build_windows.sh --no-package  build only
#   scripts/build_windows.sh --tests --no-package --target T...   only these targets (tst_appearance, ...),
#                                          as scripts/test_windows.sh does when it is given test names
# WIN_BUILD_DIR chooses the build folder (default: build-win/ in the repository). ZORV_PACKAGE_VERSION gives
# the zip and the installer another version than the project's (four numbers), as for trying an upgrade; the
# programs keep theirs.
set -euo pipefail
# shellcheck source=scripts/windows_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/windows_lib.sh"
root=$win_root

usage() {
    echo "usage: $0 [--tests] [--no-package] [--target TARGET...]" >&2
    exit 2
}
tests=OFF
package=1
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    --tests) tests=ON ;;
    --no-package) package=0 ;;
    --target)
        shift
        [ $# -gt 0 ] || usage
        targets+=("$1")
        ;;
    *) usage ;;
    esac
    shift
done
# The package needs every program: a build of a few targets only makes no zip.
[ ${#targets[@]} -eq 0 ] || [ "$package" = 0 ] || usage

build="${WIN_BUILD_DIR:-$root/build-win}"
cmake_dir="$build/cmake"
tools="$build/tools"
version="${ZORV_PACKAGE_VERSION:-$(win_project_version)}"
[ -n "$version" ] || {
    echo "build_windows: no project version in CMakeLists.txt" >&2
    exit 1
}
name="ZorvEncoder-$version-win64"
out="$build/package/$name"
zip="$build/$name.zip"
installer="$build/$name-setup.exe"

# The built programs: everything but the tests' executables and CMake's own probes.
programs() {
    find "$cmake_dir" \( -path "$cmake_dir/tests" -o -path '*/CMakeFiles' \) -prune -o \
        \( -name ZorvEncoder.exe -o -name zorvencoder-cli.exe \) -type f -print
}

# The executable must carry its icon, version block and manifest from resources/windows: resource types 3
# and 14 (icon images and their group), 16 (version) and 24 (manifest) at the top of its resource tree.
check_resources() {
    local exe=$1 tree type
    tree=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n '/The .rsrc Resource Directory/,/^$/p')
    for type in 000003 00000e 000010 000018; do
        grep -c "^[0-9a-f]*   Entry: ID: 0x$type," <<<"$tree" >/dev/null || {
            echo "build_windows: $(basename "$exe") lacks resource type 0x$type" >&2
            return 1
        }
    done
}

# The version an FFmpeg executable reports (it is stored in the executable as text).
ffmpeg_version() {
    grep -a -o -m1 'FFmpeg version [[:graph:]]*' "$1" | head -1 | cut -d' ' -f3
}
ffmpeg_configuration() {
    grep -a -o -m1 -- '--enable-gpl[ -~]*' "$1" | head -1
}
# The source packages the FFmpeg build was made from, "NAME VERSION" a line, as its SOURCES.txt lists them.
ffmpeg_sources() {
    sed -n 's/^  \([a-z0-9][a-z0-9.+-]*\)  *\([0-9][^ ]*\)$/\1 \2/p' "$tools/ffmpeg-licenses/SOURCES.txt"
}

copy_programs() {
    rm -rf "$out" "$zip"
    mkdir -p "$out/licenses"
    local exe found=0 built
    mapfile -t built < <(programs)
    for exe in "${built[@]}"; do
        check_resources "$exe"
        cp "$exe" "$out/"
        found=1
    done
    if [ "$found" != 1 ] || [ ! -f "$out/ZorvEncoder.exe" ]; then
        echo "build_windows: ZorvEncoder.exe was not built" >&2
        return 1
    fi
    WIN_COPY=1 win_deploy "$out" "$out"/*.exe
    # Symbols are of no use to a user; MinGW's libstdc++ alone would be ten times its stripped size.
    find "$out" \( -iname '*.exe' -o -iname '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
    cp "$tools/ffmpeg.exe" "$tools/ffprobe.exe" "$out/"
}

# A text file for Windows' editors.
crlf() { sed 's/\r*$/\r/' "$@"; }

write_licenses() {
    local lic="$out/licenses" f
    for f in LICENSE LICENSE.txt LICENSE.md COPYING; do
        if [ -f "$root/$f" ]; then
            crlf "$root/$f" >"$out/LICENSE.txt"
            break
        fi
    done
    crlf /usr/share/common-licenses/GPL-3 >"$lic/GPL-3.0.txt"
    crlf /usr/share/common-licenses/LGPL-3 >"$lic/LGPL-3.0.txt"

    local qtdlls qm_version qm_source
    qm_version=$(dpkg-query -W -f='${Version}' qttranslations5-l10n)
    qm_source=$(dpkg-query -W -f='${source:Package}' qttranslations5-l10n)
    qtdlls=$(cd "$out" && find . -name 'Qt5*.dll' -o -path './*/*.dll' | sed 's|^\./||' | sort | tr '\n' ' ')
    crlf >"$lic/Qt.txt" <<EOF
Qt 5.15.8 (the Qt Company and other contributors)

Files: $qtdlls

These are the Qt libraries and plug-ins, used under the GNU Lesser General Public License version 3
(LGPL-3.0.txt beside this file, which builds on GPL-3.0.txt). The program loads them as shared libraries, so you
may replace them with your own build of Qt 5.15 for MinGW 64-bit.

Source: Debian 12's source packages qtbase-opensource-src 5.15.8+dfsg-11+deb12u3 and qtsvg-opensource-src
5.15.8-3 (for example \`apt-get source qtbase-opensource-src=5.15.8+dfsg-11+deb12u3\`, or from
snapshot.debian.org). They were built for Windows with Debian 12's MinGW-w64 g++ 12 by the script
Qt-build.sh beside this file, which holds the one change made to the source: the Windows platform
plug-in is built without Wintab tablet support, whose header the source package leaves out.

translations\\qtbase_fa.qm is Qt's Persian translation, from Debian 12's binary package qttranslations5-l10n
$qm_version, built from the source package $qm_source $qm_version:
  apt-get source $qm_source=$qm_version
It is under the GNU General Public License version 3 with the Qt Company GPL Exception 1.0; Debian's
copyright file for it is Qt-translations-copyright.txt beside this file.

Qt carries third-party code under its own permissive licences, given in the same sources
(src/3rdparty/*/qt_attribution.json and the licence files beside them), among them: zlib (zlib licence)
and PCRE2 (BSD) in Qt5Core.dll; HarfBuzz (MIT) and libpng (libpng licence) in Qt5Gui.dll; FreeType
(FreeType licence) in platforms/qwindows.dll. Portions of this software are copyright (C) 2020 The FreeType
Project (www.freetype.org). All rights reserved.
EOF
    crlf "$root/../shared/toolchains/build-qt5-mingw.sh" >"$lic/Qt-build.sh"
    crlf /usr/share/doc/qttranslations5-l10n/copyright >"$lic/Qt-translations-copyright.txt"

    {
        cat <<EOF
MinGW-w64 runtime

libgcc_s_seh-1.dll and libstdc++-6.dll are GCC 12's runtime libraries (Debian 12's gcc-mingw-w64), under the
GNU General Public License version 3 (GPL-3.0.txt) with the GCC Runtime Library Exception below. Source:
Debian 12's source package gcc-mingw-w64.

libwinpthread-1.dll is the mingw-w64 project's winpthreads library, under the MIT (Expat) licence below.
Source: Debian 12's source package mingw-w64.

EOF
        awk '/^GCC RUNTIME LIBRARY EXCEPTION/ {on = 1} on {print} on && /requirements of the license of GCC\./ {exit}' \
            /usr/share/doc/gcc-mingw-w64-base/copyright 2>/dev/null || true
        cat <<'EOF'

winpthreads: Copyright (c) 2011-2016 mingw-w64 project

Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated
documentation files (the "Software"), to deal in the Software without restriction, including without
limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the
Software, and to permit persons to whom the Software is furnished to do so, subject to the following
conditions:

The above copyright notice and this permission notice shall be included in all copies or substantial portions
of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED
TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL
THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF
CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER
DEALINGS IN THE SOFTWARE.
EOF
    } | crlf >"$lic/MinGW-runtime.txt"

    {
        cat <<'EOF'
zvfont (the program's typeface, compiled into the executables)

The Vazirmatn v33.0.3 typeface by Saber Rastikerdar, renamed zvfont, under the SIL Open Font License 1.1
(below). Only the names in its name table were changed. Vazirmatn's Latin glyphs come from Roboto (Apache
License 2.0).

EOF
        cat "$root/resources/font/OFL.txt"
    } | crlf >"$lic/zvfont-OFL.txt"

    # FFmpeg's own licences, each library's terms, SOURCES.txt, and the script that built it: the build's
    # corresponding source is Debian's packages plus that script.
    local text
    mkdir -p "$lic/ffmpeg"
    cp -r "$tools/ffmpeg-licenses/." "$lic/ffmpeg/"
    cp "$root/../shared/toolchains/build-ffmpeg-mingw.sh" "$lic/ffmpeg/build-ffmpeg-mingw.sh"
    while IFS= read -r -d '' text; do
        if grep -Iq . "$text"; then
            crlf "$text" >"$text.crlf" && mv "$text.crlf" "$text"
        fi
    done < <(find "$lic/ffmpeg" -type f -print0)
    crlf >"$lic/FFmpeg.txt" <<EOF
FFmpeg (ffmpeg.exe and ffprobe.exe)

ffmpeg.exe and ffprobe.exe are FFmpeg $ffmpeg_v, the FFmpeg release of Debian 12 with Debian's security
fixes, built for 64-bit Windows with Debian 12's MinGW-w64 from Debian 12's own source packages and linked
statically. FFmpeg was configured with --enable-gpl --enable-version3, so both programs are under the GNU
General Public License version 3 or later (GPL-3.0.txt beside this file, and ffmpeg\\COPYING.GPLv3). The
libraries built into them are under their own licences, which allow that; each one's licence and Debian
copyright file are in ffmpeg\\NAME\\. The program runs them as separate programs.

Configuration: $ffmpeg_conf

Source: Debian's source packages of exactly these versions:
$(ffmpeg_sources | awk '{printf "  %-8s %s\n", $1, $2}')
Get them with
  apt-get source $(ffmpeg_sources | awk '{printf "%s%s=%s", (NR > 1 ? " " : ""), $1, $2}')
(with a deb-src entry for bookworm and bookworm-security), or from https://snapshot.debian.org. Each package
was built with all of its own Debian patches and no other change, by the script
ffmpeg\\build-ffmpeg-mingw.sh; ffmpeg\\SOURCES.txt gives the source files' checksums, the patches, the
toolchain's versions and the exact configure lines.
EOF
}

write_readme() {
    local cli=""
    [ -f "$out/zorvencoder-cli.exe" ] &&
        cli="zorvencoder-cli.exe is the same work for a command prompt.
"
    crlf >"$out/README.txt" <<EOF
ZorvEncoder $version for 64-bit Windows

Turns audio and video files into light MP4 files (H.264 baseline video, AAC audio) for web and mobile
players. It runs ffprobe.exe and ffmpeg.exe, which lie in this folder.

Installed by the setup program, ZorvEncoder is in the Start menu (and, if you chose so, on the desktop and
in Explorer's "Send to" menu). It keeps its settings in %LOCALAPPDATA%\\ZorvEncoder; Settings > Apps
removes it and leaves them.

From the zip file, unzip the whole folder anywhere and start ZorvEncoder.exe. Keep every file together: the
program looks for ffmpeg.exe and ffprobe.exe in its own folder only. It keeps its settings in
ZorvEncoder.ini beside itself, or, where it cannot write there (under Program Files, say), in
%LOCALAPPDATA%\\ZorvEncoder. Deleting the folder removes it.
${cli}
In this folder
  ZorvEncoder.exe                     the program
  ffmpeg.exe, ffprobe.exe             FFmpeg $ffmpeg_v, run by the program
  Qt5*.dll, platforms\\, styles\\,      Qt 5.15.8, the toolkit the window is made with
  iconengines\\, imageformats\\
  translations\\qtbase_fa.qm           Qt's own Persian texts (its file dialogs)
  libgcc_s_seh-1.dll, libstdc++-6.dll, libwinpthread-1.dll
                                      the MinGW-w64 runtime the program was built with
  LICENSE.txt                         the program's licence
  licenses\\                           the licences of everything else, and where its source comes from

The FFmpeg build
  ffmpeg.exe and ffprobe.exe are FFmpeg $ffmpeg_v: the FFmpeg release Debian 12 gives its users, with
  Debian's security fixes, built for 64-bit Windows with MinGW-w64 from Debian 12's own source packages
  (libx264 for H.264 and zimg for tone mapping among the libraries built in). They need no other file.
  They are free software under the GNU GPL version 3 or later. Their source is Debian's source packages of
  these versions (licenses\\FFmpeg.txt says how to get them; licenses\\ffmpeg\\SOURCES.txt gives the exact
  files and how they were built):
$(ffmpeg_sources | awk '{printf "    %-8s %s\n", $1, $2}')
EOF
    [ -f "$out/LICENSE.txt" ] || sed -i '/LICENSE.txt/d' "$out/README.txt"
}

licences_and_readme() {
    # Reading the executables' texts takes a while: once each.
    ffmpeg_v=$(ffmpeg_version "$tools/ffmpeg.exe")
    ffprobe_v=$(ffmpeg_version "$tools/ffprobe.exe")
    ffmpeg_conf=$(ffmpeg_configuration "$tools/ffmpeg.exe")
    # The texts name one version for both: they are one build.
    if [ -z "$ffmpeg_v" ] || [ "$ffmpeg_v" != "$ffprobe_v" ]; then
        echo "build_windows: ffmpeg.exe ($ffmpeg_v) and ffprobe.exe ($ffprobe_v) are not one FFmpeg" >&2
        return 1
    fi
    [ -n "$(ffmpeg_sources)" ] || {
        echo "build_windows: no source packages in $tools/ffmpeg-licenses/SOURCES.txt" >&2
        return 1
    }
    write_licenses
    write_readme
}

make_zip() {
    (cd "$build/package" && zip -q -r -X "$zip" "$name")
    echo "$zip ($(du -h "$zip" | cut -f1))"
}

step "set-up" "$root/scripts/setup_windows.sh" "$build"
step "configure (tests $tests)" win_configure "$cmake_dir" "$tests"
step "build${targets[*]:+ (${targets[*]})}" win_build "$cmake_dir" "${targets[@]}"
if [ "$package" = 1 ]; then
    step "lay out $name" copy_programs
    step "licences and README" licences_and_readme
    step "zip" make_zip
    step "installer" "$root/scripts/make_installer.sh" "$out" "$version" "$installer"
fi
step_times "build_windows"
