#!/usr/bin/env bash
# Compiles the Qt-free units that hold the program's own Windows calls (the platform unit's Windows file)
# with MinGW's g++, so that a typo in them is caught on Linux before the Windows build trips over it. No Qt include path is
# given: a Qt header slipping into one of them fails the check too.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cxx="${MINGW_CXX:-x86_64-w64-mingw32-g++}"
units=(src/core/system/platform_windows.cpp src/core/system/desktop_windows.cpp)

command -v "$cxx" >/dev/null || "$root/scripts/setup.sh" g++-mingw-w64-x86-64

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

status=0
for unit in "${units[@]}"; do
    if ! "$cxx" -std=c++17 -Wall -Wextra -Werror -I "$root/src" -c "$root/$unit" -o "$tmp/$(basename "$unit").o"; then
        echo "check_windows_units: $unit does not compile for Windows" >&2
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "check_windows_units: ok (${units[*]})"
exit "$status"
