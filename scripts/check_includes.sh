#!/usr/bin/env bash
# Fails when an include runs against the libraries' stacking, which the folders show:
#   src/core   Qt Core only (and the C and C++ libraries, the operating system's headers)
#   src/sleep  core                         src/cli   core
#   src/gui    core, sleep                  src/app   everything; nothing includes a file of src/app
# Tests follow the folder they lie in (tests/core/… as src/core, and so on); only tests/gui may use the widget
# test support. Run from anywhere: scripts/check_includes.sh [ROOT]
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

qt_headers="$(qmake -query QT_INSTALL_HEADERS 2>/dev/null || true)"
[ -d "$qt_headers/QtCore" ] || qt_headers=/usr/include/x86_64-linux-gnu/qt5
if [ ! -d "$qt_headers/QtCore" ]; then
    echo "check_includes: cannot find Qt's headers (qtbase5-dev)" >&2
    exit 1
fi

# What each folder may include by quoted path, as the first component of that path.
allowed_for() {
    case "$1" in
        src/core/*) echo "core" ;;
        src/sleep/*) echo "core sleep" ;;
        src/cli/*) echo "core cli" ;;
        src/gui/*) echo "core sleep gui" ;;
        src/app/*) echo "core sleep gui cli" ;;
        tests/core/*) echo "core support/testsupport.h" ;;
        tests/sleep/*) echo "core sleep support/testsupport.h support/fakelogin.h" ;;
        tests/cli/*) echo "core cli support/testsupport.h support/fakelogin.h" ;;
        tests/gui/*) echo "core sleep gui support" ;;
        tests/support/* | tests/fakes/* | benchmarks/*) echo "core sleep gui cli support" ;;
        *) echo "" ;;
    esac
}

# Only the core's Qt is limited: a header <QFoo> or <QtCore/QFoo> is Qt Core's when Qt Core ships it.
qt_core_only() {
    case "$1" in src/core/* | tests/core/*) return 0 ;; esac
    return 1
}

failures=0
fail() {
    echo "$1:$2: $3" >&2
    failures=$((failures + 1))
}

while IFS= read -r file; do
    allowed="$(allowed_for "$file")"
    lineno=0
    while IFS= read -r line; do
        lineno=$((lineno + 1))
        [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] || continue
        kind="${BASH_REMATCH[1]}"
        path="${BASH_REMATCH[2]}"
        if [ "$kind" = '"' ]; then
            # A moc file, or a file beside the includer, is its own library's.
            [[ "$path" == */* ]] || continue
            top="${path%%/*}"
            if [ "$top" = app ]; then
                fail "$file" "$lineno" "includes a program's main ($path)"
                continue
            fi
            ok=no
            for a in $allowed; do
                if [ "$a" = "$top" ] || [ "$a" = "$path" ]; then ok=yes; fi
            done
            [ "$ok" = yes ] || fail "$file" "$lineno" "includes $path, from a library its folder may not use"
        elif qt_core_only "$file"; then
            case "$path" in
                Q* | Qt*/*)
                    name="${path#QtCore/}"
                    if [[ "$path" == Qt*/* && "$path" != QtCore/* && "$path" != QtTest/* ]]; then
                        fail "$file" "$lineno" "includes <$path>, outside Qt Core"
                    elif [[ "$path" != Qt*/* ]] && [ ! -e "$qt_headers/QtCore/$name" ] &&
                        ! { [[ "$file" == tests/* ]] && [ -e "$qt_headers/QtTest/$name" ]; }; then
                        fail "$file" "$lineno" "includes <$path>, outside Qt Core"
                    fi
                    ;;
            esac
        fi
    done < "$file"
done < <(find src tests benchmarks -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.def' \) | sort)

if [ "$failures" -gt 0 ]; then
    echo "check_includes: $failures include(s) against the libraries' order" >&2
    exit 1
fi
echo "check_includes: ok"
