#!/usr/bin/env bash
# Builds the Debian package and checks it as CI would: its files and control fields, lintian, the desktop
# entry and AppStream data as installed into a staging folder, and that the staged window program starts
# without the missing-tools message when ffmpeg and ffprobe are on the PATH only (and with it when they are
# nowhere, so that a check that never sees the message cannot pass).
#
#   scripts/check_package.sh [BUILD_DIR]       (default: build-deb/ in the repository)
#
# Installs what it needs when it is missing. Prints how long each step took.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-deb}"

tmp="$(mktemp -d)"
xvfb=""
program=""
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null && wait "$program" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() {
    echo "check_package: $*" >&2
    failures=$((failures + 1))
}

# shellcheck source=steps.sh
. "$root/scripts/steps.sh"

# The package build installs the packaging tools; starting the window program needs a display.
"$root/scripts/setup.sh" xvfb xdotool

step_begin "build the package"
deb="$("$root/scripts/package_deb.sh" "$build" | tail -n 1)"
step_end

# What the package is expected to hold, from the build's own version and id.
version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")"
app_id="$(sed -n 's/^ZORV_APP_ID:STRING=//p' "$build/CMakeCache.txt")"
programs=(ZorvEncoder)
cmake --build "$build" --target help | grep -q '^zorvencoder-cli:' && programs+=(zorvencoder-cli)

step_begin "control fields and contents"
[ "$(basename "$deb")" = "zorvencoder_${version}-1_amd64.deb" ] || fail "package file is named $(basename "$deb")"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zorvencoder ] || fail "Package: $(field Package)"
[ "$(field Version)" = "${version}-1" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = video ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[ "$(field Description | wc -l)" -ge 3 ] || fail "Description has no long description"
depends=",$(field Depends | tr -d ' '),"
for want in ffmpeg libqt5svg5 'libqt5core5a(' 'libqt5widgets5(' 'libc6('; do
    [[ "$depends" == *",$want"* ]] || fail "Depends lacks $want: $(field Depends)"
done
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort >"$tmp/contents"
expected=(
    /usr/share/applications/"$app_id".desktop
    /usr/share/metainfo/"$app_id".metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/"$app_id".svg
    /usr/share/doc/zorvencoder/copyright
    /usr/share/doc/zorvencoder/changelog.Debian.gz
    /usr/share/man/man1/ZorvEncoder.1.gz
)
for p in "${programs[@]}"; do expected+=("/usr/bin/$p"); done
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" "$tmp/contents" || fail "the package lacks $path"
done
grep -v '^/usr\(/\|$\)' "$tmp/contents" && fail "the package has files outside /usr"
mkdir "$tmp/unpacked"
dpkg-deb -x "$deb" "$tmp/unpacked"
for p in "${programs[@]}"; do
    file -b "$tmp/unpacked/usr/bin/$p" | grep -q ', stripped' || fail "/usr/bin/$p is not stripped"
done
for size in 16 22 24 32 48 64 128 256; do
    file -b "$tmp/unpacked/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" |
        grep -q "PNG image data, $size x $size," || fail "the ${size}x${size} icon is not a $size px PNG"
done
gzip -l "$tmp/unpacked/usr/share/doc/zorvencoder/changelog.Debian.gz" >/dev/null || fail "changelog is not gzip"
zcat "$tmp/unpacked/usr/share/doc/zorvencoder/changelog.Debian.gz" | head -n 1 |
    grep -qF "zorvencoder (${version}-1) " || fail "the changelog's latest entry is not ${version}-1"
grep -qF "<release version=\"$version\"" "$tmp/unpacked/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "the AppStream data lists no release $version"
step_end

step_begin "lintian"
if ! lintian --fail-on error --display-info "$deb"; then
    fail "lintian reports errors"
fi
step_end

step_begin "install into a staging folder"
stage="$tmp/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null
(cd "$stage" && find . -mindepth 1 | sed 's|^\.||' | sort) >"$tmp/staged"
diff -u "$tmp/contents" "$tmp/staged" || fail "the staging folder and the package differ"
step_end

step_begin "desktop entry and AppStream data"
desktop-file-validate "$stage/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate failed"
grep -qx "Exec=ZorvEncoder %F" "$stage/usr/share/applications/$app_id.desktop" || fail "unexpected Exec line"
grep -q '^MimeType=\(\(audio\|video\)/[^;/]*;\)\+$' "$stage/usr/share/applications/$app_id.desktop" ||
    fail "the MimeType line holds other than audio and video types"
appstreamcli validate --no-net "$stage/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli validate failed"
step_end

# Starts the staged window program under Xvfb with the given PATH and sets `windows` to how many of its
# windows are visible once its main window is. The missing-tools message is a dialog of its own, opened while
# the main window is being built and so mapped before it: when the main window is visible, the message is too.
visible_windows() {
    local path=$1 home
    home="$(mktemp -d "$tmp/home.XXXXXX")"
    env -i DISPLAY="$display" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home" \
        LANG=C.UTF-8 PATH="$path" "$stage/usr/bin/ZorvEncoder" >"$home/output" 2>&1 &
    program=$!
    windows=0
    # --sync returns as soon as one window is visible; then all are counted.
    if DISPLAY="$display" timeout 60 xdotool search --sync --onlyvisible --pid "$program" >/dev/null 2>&1; then
        windows=$(DISPLAY="$display" xdotool search --onlyvisible --pid "$program" 2>/dev/null | sort -u | wc -l)
    else
        fail "the window program showed no window: $(cat "$home/output")"
    fi
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=""
    [ -z "$(find "$stage/usr/bin" -mindepth 1 ! -name ZorvEncoder ! -name zorvencoder-cli)" ] ||
        fail "the program wrote beside itself: $(ls "$stage/usr/bin")"
}

step_begin "start the staged program with the tools on the PATH only"
for tool in ffmpeg ffprobe; do
    [ ! -e "$stage/usr/bin/$tool" ] || fail "$tool lies beside the staged program"
done
mkdir "$tmp/tools" "$tmp/empty"
ln -s "$(command -v ffmpeg)" "$tmp/tools/ffmpeg"
ln -s "$(command -v ffprobe)" "$tmp/tools/ffprobe"
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$tmp/display"
display=":$number"
visible_windows "$tmp/tools"
with_tools=$windows
visible_windows "$tmp/empty"
without_tools=$windows
echo "   visible windows: $with_tools with ffmpeg and ffprobe on the PATH, $without_tools with them nowhere"
[ "$with_tools" = 1 ] || fail "with the tools on the PATH the program showed $with_tools windows, not 1"
[ "$without_tools" = 2 ] || fail "with no tools the program showed $without_tools windows, not 2 (the message)"
step_end

if [ "$failures" -ne 0 ]; then
    echo "check_package: $failures problem(s)" >&2
    exit 1
fi
echo "check_package: ok ($(basename "$deb"))"
