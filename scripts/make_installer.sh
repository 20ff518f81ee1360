#!/usr/bin/env bash
# Makes the Windows installer from the laid-out folder of the zip (scripts/build_windows.sh calls it):
#   scripts/make_installer.sh PACKAGE_DIR VERSION OUTFILE
# VERSION has four numbers (1.0.0.0). The installer's script is resources/windows/installer.nsi; this writes
# the lists it includes beside OUTFILE, in OUTFILE's name with ".nsis" appended: every file of the folder (to
# install, and to remove one by one on uninstalling) and the media file endings of the add dialog, read from
# src/core/filelist/mediaformats.def, the list the program itself is built from.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

[ $# -eq 3 ] || {
    echo "usage: $0 PACKAGE_DIR VERSION OUTFILE" >&2
    exit 2
}
package=$(cd "$1" && pwd)
version=$2
out=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || {
    echo "make_installer: the version must have four numbers, not '$version'" >&2
    exit 2
}
command -v makensis >/dev/null || {
    echo "make_installer: makensis is missing (Debian's nsis package; scripts/setup_windows.sh installs it)" >&2
    exit 1
}
[ -f "$package/ZorvEncoder.exe" ] || {
    echo "make_installer: $package holds no ZorvEncoder.exe" >&2
    exit 1
}

generated="$out.nsis"
rm -rf "$generated"
mkdir -p "$generated"

# Every file, README.txt too: it speaks of the installed copy as well as of the unzipped one.
files=$(cd "$package" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
dirs=$(cd "$package" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort -r)
# Names with NSIS's own quote or variable characters would need escaping; the package has none.
if grep -q '[$"`]' <<<"$files"; then
    echo "make_installer: a file name holds \$, \" or \`" >&2
    exit 1
fi
winpath() { tr / '\\' <<<"$1"; }

{
    current=
    while IFS= read -r f; do
        d=$(dirname "$f")
        [ "$d" = . ] && d=
        if [ "$d" != "$current" ] || [ -z "${started:-}" ]; then
            echo "SetOutPath \"\$INSTDIR${d:+\\$(winpath "$d")}\""
            current=$d
            started=1
        fi
        echo "File \"$package/$f\""
    done <<<"$files"
} >"$generated/files.nsh"

{
    while IFS= read -r f; do
        echo "Delete \"\$INSTDIR\\$(winpath "$f")\""
    done <<<"$files"
    # Deepest first; a folder holding anything else stays.
    while IFS= read -r d; do
        [ -n "$d" ] && echo "RMDir \"\$INSTDIR\\$(winpath "$d")\""
    done <<<"$dirs"
} >"$generated/unfiles.nsh"

sed -n 's/^ZORV_MEDIA_FORMAT("\([a-z0-9]*\)".*/${ZORV_FORMAT} "\1"/p' \
    "$root/src/core/filelist/mediaformats.def" >"$generated/formats.nsh"
[ -s "$generated/formats.nsh" ] || {
    echo "make_installer: no media formats found in mediaformats.def" >&2
    exit 1
}

# ZORV_INSTALLER_COMPRESSOR=zlib makes a larger installer several times faster, for tests.
compressor=()
[ -z "${ZORV_INSTALLER_COMPRESSOR:-}" ] || compressor=(-DCOMPRESSOR="$ZORV_INSTALLER_COMPRESSOR")
makensis -V2 -INPUTCHARSET UTF8 "${compressor[@]}" -DVERSION="$version" -DPACKAGE="$package" -DGENERATED="$generated" \
    -DOUTFILE="$out" "$root/resources/windows/installer.nsi"
echo "$out ($(du -h "$out" | cut -f1))"
