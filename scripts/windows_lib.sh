# Shared by build_windows.sh and test_windows.sh (sourced, not run): the cross toolchain's paths, step
# timing (scripts/steps.sh), finding the DLLs a Windows executable needs, and running Windows programs under Wine on Xvfb.
# shellcheck shell=bash

win_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
win_toolchain="$win_root/../shared/toolchains/mingw-w64-x86_64.cmake"
win_qt=/opt/qt5-mingw
win_objdump=x86_64-w64-mingw32-objdump
win_wine=/usr/lib/wine/wine64
# The plug-ins every window of the program needs. The SVG ones draw the style sheets' chevrons and the window
# icon: without them (or without Qt5Svg.dll, which the executables do not import themselves) the spin box
# and the resolution list lose their arrows.
win_plugins=(platforms/qwindows.dll iconengines/qsvgicon.dll imageformats/qsvg.dll)
# Qt's own Persian texts (its file dialogs' buttons and labels), from Debian's qttranslations5-l10n: the same
# Qt 5.15.8 made it, and a .qm file is the same on every system. The program looks for it in translations\
# beside its executable.
win_translation=/usr/share/qt5/translations/qtbase_fa.qm

# --- step timing -------------------------------------------------------------------------------------------
# shellcheck source=steps.sh
. "$win_root/scripts/steps.sh"

# --- the project ---------------------------------------------------------------------------------------------
# The version in the top CMakeLists.txt's project() call.
win_project_version() {
    tr '\n' ' ' <"$win_root/CMakeLists.txt" |
        grep -oE 'project\([[:space:]]*ZorvEncoder[^)]*VERSION[[:space:]]+[0-9][0-9.]*' | grep -oE '[0-9][0-9.]*$'
}

# win_configure DIR TESTS(ON|OFF): a Release cross build in DIR; win_build DIR [TARGET...] builds the targets,
# or everything it holds (with TESTS=OFF: every program and library, no test).
win_configure() {
    cmake --no-warn-unused-cli -S "$win_root" -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DZORV_BUILD_TESTS="$2" >/dev/null
}
win_build() {
    local dir=$1
    shift
    if [ $# -gt 0 ]; then
        cmake --build "$dir" --target "$@"
    else
        cmake --build "$dir"
    fi
}

# --- DLLs ------------------------------------------------------------------------------------------------------
# The DLLs a PE file imports directly, one name a line; remembered, as every test folder asks again.
declare -A win_imports_of=()
win_imports() {
    if [ -z "${win_imports_of[$1]+set}" ]; then
        win_imports_of[$1]=$("$win_objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p')
    fi
    printf '%s\n' "${win_imports_of[$1]}"
}
# win_dll_closure FILE...: sets win_closure to the paths of every DLL of Qt and MinGW's runtime that the files
# need, directly or through one another. Names not found there are Windows' own DLLs. (A variable rather than
# output: the import cache lives in this shell.)
win_closure=()
win_dll_closure() {
    local -A seen=()
    local queue=("$@") file name lower path
    win_closure=()
    while [ ${#queue[@]} -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        win_imports "$file" >/dev/null # fills the cache in this shell
        while read -r name; do
            [ -n "$name" ] || continue
            lower=${name,,}
            [ -n "${seen[$lower]:-}" ] && continue
            seen[$lower]=1
            path="$win_qt/bin/$name"
            [ -f "$path" ] || path=$(find "$win_qt/bin" -maxdepth 1 -iname "$name" -print -quit)
            [ -n "$path" ] || continue
            win_closure+=("$path")
            queue+=("$path")
        done <<<"${win_imports_of[$file]}"
    done
}
# win_put SOURCE DEST: hard link when possible (test folders share one copy), else copy. With WIN_COPY=1 it
# always copies: the package strips its copies, which must not reach the toolchain's files through a link.
win_put() {
    if [ "${WIN_COPY:-0}" != 1 ] && ln -f "$1" "$2" 2>/dev/null; then
        return 0
    fi
    rm -f "$2"
    cp "$1" "$2"
}
# win_deploy DIR EXE...: puts beside the executables in DIR the plug-ins they load, every DLL the
# executables and plug-ins need, and Qt's Persian translation.
win_deploy() {
    local dir=$1 plugin dll
    shift
    local needs=("$@")
    for plugin in "${win_plugins[@]}" $(cd "$win_qt/plugins" && ls styles/*.dll 2>/dev/null); do
        [ -f "$win_qt/plugins/$plugin" ] || { echo "missing Qt plug-in: $plugin" >&2; return 1; }
        mkdir -p "$dir/$(dirname "$plugin")"
        win_put "$win_qt/plugins/$plugin" "$dir/$plugin"
        needs+=("$win_qt/plugins/$plugin")
    done
    win_dll_closure "${needs[@]}"
    for dll in "${win_closure[@]}"; do
        win_put "$dll" "$dir/$(basename "$dll")"
    done
    [ -f "$win_translation" ] || { echo "missing Qt translation: $win_translation" >&2; return 1; }
    mkdir -p "$dir/translations"
    win_put "$win_translation" "$dir/translations/$(basename "$win_translation")"
}

# --- Wine and a display ------------------------------------------------------------------------------------
# win_wine_env BUILD_DIR: a Wine of our own, quiet, without the .NET and HTML installers it would offer.
win_wine_env() {
    export WINEPREFIX="$1/wine"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="
    export WINEARCH=win64
    mkdir -p "$WINEPREFIX"
}
# Creating the prefix takes several seconds; doing it once up front keeps that out of the first program's run.
win_wine_prepare() {
    "$win_wine" wineboot --init >/dev/null 2>&1 || true
    win_wineserver -w
}
win_wineserver() {
    /usr/lib/wine/wineserver64 "$@" 2>/dev/null || /usr/lib/wine/wineserver "$@" 2>/dev/null || true
}
win_xvfb_pid=
# Starts a private X server and exports DISPLAY for it.
win_start_xvfb() {
    local n
    for n in $(seq 140 199); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
    done
    Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    win_xvfb_pid=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && return 0
        kill -0 "$win_xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "Xvfb did not start on :$n" >&2
    return 1
}
win_stop_xvfb() {
    [ -n "$win_xvfb_pid" ] || return 0
    kill "$win_xvfb_pid" 2>/dev/null || true
    wait "$win_xvfb_pid" 2>/dev/null || true
    win_xvfb_pid=
}
