#!/usr/bin/env bash
# Installs what is missing, builds, and starts ZorvEncoder (ffmpeg and ffprobe are linked beside it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target ZorvEncoder
exec "$root/build/ZorvEncoder" "$@"
