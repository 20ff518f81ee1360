#!/usr/bin/env bash
# Installs what building, running and testing ZorvEncoder needs on Debian 12, when it is missing.
set -euo pipefail

packages=(cmake ninja-build g++ qtbase5-dev libqt5svg5-dev libqt5svg5 ffmpeg fontconfig parallel dbus-daemon)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
