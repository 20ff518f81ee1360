#!/usr/bin/env bash
# Builds the Debian package zorvencoder_<version>_amd64.deb in build-deb/ (or BUILD_DIR): a Release build
# without tests, made for a system install (settings in the user's configuration folder), with Debian's
# hardening flags, stripped, its dependencies worked out by dpkg-shlibdeps.
#
#   scripts/package_deb.sh [BUILD_DIR]
#   sudo apt install ./build-deb/zorvencoder_*.deb
#
# Prints the package's path as the last line. Installs what it needs when it is missing.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build-deb}"

"$root/scripts/setup.sh" dpkg-dev file gzip lintian desktop-file-utils appstream

# Debian's own compiler and linker flags (fortified functions, stack protector, read-only relocations). CMake
# reads CXXFLAGS and LDFLAGS when the build folder is first configured and has no place for CPPFLAGS, so the
# preprocessor flags go with the compiler's, and a build folder made with other flags starts anew.
# All hardening features: bindnow on top of the defaults. Run from the source folder, which the flags map
# away from the debugging information.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
if [ -f "$build/CMakeCache.txt" ] && { ! grep -qxF "CMAKE_CXX_FLAGS:STRING=$flags" "$build/CMakeCache.txt" ||
    ! grep -qxF "CMAKE_EXE_LINKER_FLAGS:STRING=$ldflags" "$build/CMakeCache.txt"; }; then
    rm -rf "$build"
fi
CXXFLAGS="$flags" LDFLAGS="$ldflags" cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZORV_PACKAGED=ON -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build"
rm -f "$build"/zorvencoder_*.deb
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null 2>"$build/cpack.log") || { cat "$build/cpack.log" >&2; exit 1; }
deb="$(ls "$build"/zorvencoder_*.deb)"
echo "$deb"
