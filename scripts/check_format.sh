#!/usr/bin/env bash
# Fails when a C or C++ file of the project differs from what .clang-format makes of it, and names each one.
# Fix with: clang-format -i FILE. Run from anywhere: scripts/check_format.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/setup.sh" clang-format
differ=0
while IFS= read -r file; do
    if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
        echo "check_format: $file differs from .clang-format" >&2
        differ=$((differ + 1))
    fi
done < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "$differ" -gt 0 ]; then
    echo "check_format: $differ file(s) to format" >&2
    exit 1
fi
echo "check_format: ok"
