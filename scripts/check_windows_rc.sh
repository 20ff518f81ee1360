#!/usr/bin/env bash
# Compiles resources/windows/zorvencoder.rc with MinGW's windres so a broken
# resource script (bad path, syntax, missing icon) is caught on Linux before
# the Windows build trips over it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rc="${1:-$root/resources/windows/zorvencoder.rc}"
windres="${WINDRES:-x86_64-w64-mingw32-windres}"

command -v "$windres" >/dev/null || "$root/scripts/setup.sh" binutils-mingw-w64-x86-64

# windres preprocesses with x86_64-w64-mingw32-gcc, which binutils alone does
# not bring; the host's cpp does the same job, the version header included.
pre=()
if ! command -v x86_64-w64-mingw32-gcc >/dev/null; then
    command -v cpp >/dev/null || "$root/scripts/setup.sh" cpp
    pre=(--preprocessor=cpp -D RC_INVOKED)
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The version header the build writes from project(), written here the same way.
# shellcheck source=windows_lib.sh
. "$root/scripts/windows_lib.sh"
version="$(win_project_version)"
IFS=. read -r major minor patch tweak <<<"$version"
mkdir -p "$tmp/include/core"
sed -e "s/@PROJECT_VERSION@/$version/" -e "s/@PROJECT_VERSION_MAJOR@/$major/" -e "s/@PROJECT_VERSION_MINOR@/$minor/" \
    -e "s/@PROJECT_VERSION_PATCH@/$patch/" -e "s/@PROJECT_VERSION_TWEAK@/${tweak:-0}/" \
    "$root/cmake/version.h.in" >"$tmp/include/core/version.h"

"$windres" "${pre[@]}" -I "$tmp/include" -O coff -i "$rc" -o "$tmp/zorvencoder.o"

# Decompile and make sure every resource the executable relies on is there.
"$windres" -i "$tmp/zorvencoder.o" -o "$tmp/roundtrip.rc"
status=0
for want in '"IDI_ICON1" 14' '^1 VERSIONINFO' "FILEVERSION ${major}, *${minor}, *${patch}, *${tweak:-0}" \
            "VALUE \"ProductVersion\", \"$version\"" '^1 24' 'requestedExecutionLevel' \
            'Microsoft.Windows.Common-Controls' 'VALUE "Translation", 0x409, 1200'; do
    if ! grep -q -e "$want" "$tmp/roundtrip.rc"; then
        echo "check_windows_rc: compiled resources lack: $want" >&2
        status=1
    fi
done
icons=$(grep -c 'RT_ICON \*/' "$tmp/roundtrip.rc" || true)
if [ "$icons" -ne 9 ]; then
    echo "check_windows_rc: expected 9 icon images, found $icons" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "check_windows_rc: ok ($rc, $icons icon images)"
exit "$status"
