#!/usr/bin/env bash
# Installs what building, running and testing ZorvEncoder needs on Debian 12, when it is missing.
#   scripts/setup.sh [PACKAGE...]   also the packages named, for the scripts that need more
set -euo pipefail

packages=(cmake ninja-build g++ qtbase5-dev libqt5svg5-dev libqt5svg5 ffmpeg fontconfig parallel dbus-daemon
    qttranslations5-l10n "$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package lock for a while (several scripts set up at once).
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
