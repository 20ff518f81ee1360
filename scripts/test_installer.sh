#!/usr/bin/env bash
# Checks the Windows installer under Wine, as an administrator deploying it, as a user without rights and
# as someone clicking through its pages would use it. For each of the two silent modes, in a fresh Wine prefix:
#   - installs silently (/S with /AllUsers and /DesktopShortcut; /CurrentUser with /D= naming a folder that
#     already holds a file);
#   - checks the installed files against the package (README.txt among them), the marker that sends the
#     settings to the user's folder, the Start menu, Send to and desktop shortcuts (.lnk files and their
#     targets; no desktop shortcut unless asked for), the uninstall key's values and the "Open with" keys
#     of every media ending (reg query), and that no ending's default program changed;
#   - starts the installed window, then ZorvEncoder.exe FILE twice more, and checks that both files reached
#     the one window (its list, which ZORV_LIST_FILE asks the window to write) and that only one window is
#     shown; while it runs, a silent install and a silent uninstall both refuse with a non-zero code;
#   - encodes a small file with the installed zorvencoder-cli.exe;
#   - installs a newer version over it (one uninstall entry, the same folder, a file the newer version no
#     longer has removed, the shortcuts still there, the desktop one only where it was);
#   - uninstalls silently with the registered QuietUninstallString and checks that nothing is left but the
#     user's settings (and the file that was in the /D= folder before).
# Pages: in Persian, Enter on every page, reading each page's controls with scripts/windows_controls.c (built
# here with MinGW): the licence page's button is «بعدی» and no acceptance is asked, its text says the program
# is free software under the GPL; the components page offers "Desktop shortcut" unchecked; the finish page's
# "Run ZorvEncoder" is checked, and Finish starts the program; no desktop shortcut is made.
#   scripts/test_installer.sh [AllUsers|CurrentUser|Pages]...   all three when none is named
# It builds the installer first when build_windows.sh has not.
# Prints each step's time. WIN_BUILD_DIR as for build_windows.sh.
set -euo pipefail
# shellcheck source=scripts/windows_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/windows_lib.sh"
root=$win_root

build="${WIN_BUILD_DIR:-$root/build-win}"
version="$(win_project_version)"
name="ZorvEncoder-$version-win64"
package="$build/package/$name"
installer="$build/$name-setup.exe"
work="$build/installer-test"
# Four numbers: the last one raised.
newer_version="${version%.*}.$((${version##*.} + 1))"
newer="$work/ZorvEncoder-$newer_version-win64-setup.exe"
# A file of the package that the newer version leaves out: the upgrade must remove it.
dropped="licenses/Qt-build.sh"

if [ ! -f "$installer" ] || [ ! -d "$package" ]; then
    step "build the installer" "$root/scripts/build_windows.sh"
fi

failures=0
fail() {
    echo "test_installer: $*" >&2
    failures=$((failures + 1))
}
check() { # description, command...
    local what=$1
    shift
    if "$@"; then
        echo "  ok: $what"
    else
        fail "$what"
    fi
}

modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(AllUsers CurrentUser Pages)

make_newer() {
    # Kept from an earlier run while the installer it derives from has not changed.
    if [ "$newer" -nt "$installer" ]; then
        echo "  (kept from an earlier run)"
        return 0
    fi
    rm -rf "$work"
    mkdir -p "$work"
    local copy="$work/package/$name"
    mkdir -p "$work/package"
    cp -al "$package" "$copy"
    rm "$copy/$dropped"
    ZORV_INSTALLER_COMPRESSOR=zlib "$root/scripts/make_installer.sh" "$copy" "$newer_version" "$newer" >/dev/null
}
step "a newer installer ($newer_version)" make_newer

# Small media made by the system's ffmpeg, with names the program must keep apart.
make_media() {
    local media="$work/media"
    rm -rf "$media" "$work"/out-* "$work"/list-*
    mkdir -p "$media"
    ffmpeg -v error -y -f lavfi -i testsrc=duration=1:size=160x120:rate=10 -f lavfi -i sine=duration=1 \
        -c:v mpeg4 -c:a mp2 -shortest "$media/clip one.avi"
    cp "$media/clip one.avi" "$media/درس دو.avi"
}
step "test media" make_media

cleanup() {
    win_wineserver -k
    win_stop_xvfb
}
trap cleanup EXIT
step "Xvfb" win_start_xvfb

controls="$work/windows_controls.exe"
build_controls() {
    x86_64-w64-mingw32-gcc -municode -O2 -Wall -Wextra -Werror -o "$controls" "$root/scripts/windows_controls.c"
}
step "the page reader" build_controls

# --- helpers in the current prefix ---------------------------------------------------------------------------
wine_run() { "$win_wine" "$@"; }
# A Windows path as a Unix path.
unix_path() { "$win_wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
win_path() { "$win_wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
wine_env() { "$win_wine" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
# reg query's value of NAME under KEY (/ve for the default), or nothing (status 1) when there is none.
reg_value() {
    local key=$1 value=$2 out
    if [ "$value" = /ve ]; then
        out=$("$win_wine" reg query "$key" /ve 2>/dev/null | tr -d '\r') || return 1
        # A key without a default value shows one that is "not set".
        sed -n 's/^ *(Default) *REG_[A-Z_]* *//p' <<<"$out" | sed 's/^(value not set)$//' | head -1
        grep -q '(Default)' <<<"$out"
    else
        out=$("$win_wine" reg query "$key" /v "$value" 2>/dev/null | tr -d '\r') || return 1
        grep -q "^ *$value  *REG_" <<<"$out" || return 1
        sed -n "s/^ *$value  *REG_[A-Z_]*  *//p" <<<"$out" | head -1
    fi
}
key_exists() { "$win_wine" reg query "$1" >/dev/null 2>&1; }
key_absent() { ! key_exists "$1"; }
# Words for an argument that NSIS takes up to the end of its command line and only unquoted (/D=, _?=):
# Wine quotes an argument holding a space, but joins separate arguments with one space.
nsis_words() { read -r -a nsis_split <<<"$1"; }
nsis_split=()
# The Unicode path a shortcut points to (the .lnk keeps it in UTF-16).
lnk_target() { strings -e l "$1" | grep -o '[A-Za-z]:\\.*\\ZorvEncoder\.exe$' | head -1; }

extensions=$(sed -n 's/^ZORV_MEDIA_FORMAT("\([a-z0-9]*\)".*/\1/p' "$root/src/core/filelist/mediaformats.def")
package_files=$(cd "$package" && find . -type f | sed 's|^\./||' | sort)

# --- one mode ---------------------------------------------------------------------------------------------------
window=
run_mode() {
    local mode=$1 hive dir_arg=() expected_dir
    if [ "$mode" = AllUsers ]; then hive=HKLM; else hive=HKCU; fi
    rm -rf "$work/prefix-$mode"
    win_wine_env "$work/prefix-$mode"
    win_wine_prepare
    "$win_wine" reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /t REG_SZ /d windows /f >/dev/null 2>&1
    win_wineserver -p
    local localappdata userprofile
    localappdata=$(unix_path "$(wine_env LOCALAPPDATA)")
    userprofile=$(unix_path "$(wine_env USERPROFILE)")
    local roaming="$userprofile/AppData/Roaming/Microsoft/Windows"
    local startmenu sendto="$roaming/SendTo/ZorvEncoder.lnk" desktop_arg=() desktop
    # Everyone's desktop when installed for everyone, asked for; none for the current user, not asked for.
    local public_desktop user_desktop
    public_desktop="$(unix_path "$(wine_env PUBLIC)")/Desktop/ZorvEncoder.lnk"
    user_desktop="$userprofile/Desktop/ZorvEncoder.lnk"
    if [ "$mode" = AllUsers ]; then
        expected_dir="$(unix_path 'C:\Program Files')/ZorvEncoder"
        startmenu="$(unix_path 'C:\ProgramData')/Microsoft/Windows/Start Menu/Programs/ZorvEncoder.lnk"
        desktop_arg=(/DesktopShortcut)
        desktop=$public_desktop
    else
        # A folder of the user's choice that already holds a file of theirs.
        expected_dir="$(unix_path 'C:\')/Tools/Zorv Encoder"
        mkdir -p "$expected_dir"
        echo "mine" >"$expected_dir/notes.txt"
        nsis_words "/D=C:\\Tools\\Zorv Encoder"
        dir_arg=("${nsis_split[@]}")
        startmenu="$roaming/Start Menu/Programs/ZorvEncoder.lnk"
    fi
    local uninstall_key="$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZorvEncoder"
    local classes="$hive\\Software\\Classes"
    local defaults_before
    defaults_before=$(for e in $extensions; do echo "$e=$(reg_value "HKCR\\.$e" /ve || true)"; done)

    echo "== $mode: install"
    local code=0
    wine_run "$installer" /S "/$mode" "${desktop_arg[@]}" "${dir_arg[@]}" || code=$?
    check "$mode: the installer ends with 0 (was $code)" [ "$code" = 0 ]
    check "$mode: installed in $expected_dir" [ -f "$expected_dir/ZorvEncoder.exe" ]
    local f missing=0
    while IFS= read -r f; do
        cmp -s "$package/$f" "$expected_dir/$f" || {
            echo "    not installed as packaged: $f"
            missing=1
        }
    done <<<"$package_files"
    check "$mode: every file of the package installed" [ "$missing" = 0 ]
    check "$mode: README.txt beside the programs" [ -f "$expected_dir/README.txt" ]
    check "$mode: the uninstaller and the settings marker" \
        [ -f "$expected_dir/Uninstall.exe" -a -f "$expected_dir/ZorvEncoder.installed" ]
    local dir_win
    dir_win=$(win_path "$expected_dir")
    check "$mode: Start menu shortcut to the program" \
        [ "$(lnk_target "$startmenu" 2>/dev/null)" = "$dir_win\\ZorvEncoder.exe" ]
    check "$mode: Send to shortcut to the program" \
        [ "$(lnk_target "$sendto" 2>/dev/null)" = "$dir_win\\ZorvEncoder.exe" ]
    if [ -n "${desktop:-}" ]; then
        check "$mode: desktop shortcut to the program, as asked" \
            [ "$(lnk_target "$desktop" 2>/dev/null)" = "$dir_win\\ZorvEncoder.exe" ]
    else
        check "$mode: no desktop shortcut, as none was asked for" [ ! -e "$public_desktop" -a ! -e "$user_desktop" ]
    fi

    local v
    check "$mode: DisplayName" [ "$(reg_value "$uninstall_key" DisplayName)" = ZorvEncoder ]
    check "$mode: DisplayVersion" [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ]
    check "$mode: Publisher" [ "$(reg_value "$uninstall_key" Publisher)" = "ZorvEncoder Developers" ]
    check "$mode: DisplayIcon" [ "$(reg_value "$uninstall_key" DisplayIcon)" = "\"$dir_win\\ZorvEncoder.exe\",0" ]
    check "$mode: InstallLocation" [ "$(reg_value "$uninstall_key" InstallLocation)" = "$dir_win" ]
    check "$mode: UninstallString" \
        [ "$(reg_value "$uninstall_key" UninstallString)" = "\"$dir_win\\Uninstall.exe\" /$mode" ]
    check "$mode: QuietUninstallString" \
        [ "$(reg_value "$uninstall_key" QuietUninstallString)" = "\"$dir_win\\Uninstall.exe\" /$mode /S" ]
    check "$mode: NoModify" [ "$(reg_value "$uninstall_key" NoModify)" = 0x1 ]
    check "$mode: NoRepair" [ "$(reg_value "$uninstall_key" NoRepair)" = 0x1 ]
    v=$(reg_value "$uninstall_key" EstimatedSize || true)
    local kib
    kib=$(du -sk "$expected_dir" | cut -f1)
    check "$mode: EstimatedSize ${v:-none} is about the folder's ${kib} KiB" \
        [ $((${v:-0})) -gt $((kib * 9 / 10)) -a $((${v:-0})) -lt $((kib * 11 / 10)) ]

    local application="$classes\\Applications\\ZorvEncoder.exe"
    check "$mode: Open with command" \
        [ "$(reg_value "$application\\shell\\open\\command" /ve)" = "\"$dir_win\\ZorvEncoder.exe\" \"%1\"" ]
    check "$mode: the program's ProgID opens it" \
        [ "$(reg_value "$classes\\ZorvEncoder.MediaFile\\shell\\open\\command" /ve)" = "\"$dir_win\\ZorvEncoder.exe\" \"%1\"" ]
    local e bad=0
    for e in $extensions; do
        reg_value "$application\\SupportedTypes" ".$e" >/dev/null || {
            echo "    SupportedTypes lacks .$e"
            bad=1
        }
        reg_value "$classes\\.$e\\OpenWithProgids" ZorvEncoder.MediaFile >/dev/null || {
            echo "    .$e\\OpenWithProgids lacks ZorvEncoder.MediaFile"
            bad=1
        }
    done
    check "$mode: every media ending offers the program ($(wc -w <<<"$extensions") endings)" [ "$bad" = 0 ]
    local defaults_after
    defaults_after=$(for e in $extensions; do echo "$e=$(reg_value "HKCR\\.$e" /ve || true)"; done)
    check "$mode: no ending's default program changed" [ "$defaults_before" = "$defaults_after" ]

    echo "== $mode: one window"
    local list="$work/list-$mode.txt" media_win
    media_win=$(win_path "$work/media")
    rm -f "$list"
    ZORV_LIST_FILE=$(win_path "$list") "$win_wine" "$expected_dir/ZorvEncoder.exe" &
    window=$!
    local i
    for i in $(seq 1 600); do
        [ -f "$list" ] && break
        sleep 0.1
    done
    check "$mode: the window started" [ -f "$list" ]
    code=0
    wine_run "$expected_dir/ZorvEncoder.exe" "$media_win\\clip one.avi" || code=$?
    check "$mode: the second copy handed its file over and ended with 0 (was $code)" [ "$code" = 0 ]
    code=0
    wine_run "$expected_dir/ZorvEncoder.exe" "$media_win\\درس دو.avi" || code=$?
    check "$mode: the third copy handed its file over and ended with 0 (was $code)" [ "$code" = 0 ]
    local want
    want=$(printf '%s\n%s' "$(tr '\\' / <<<"$media_win")/clip one.avi" "$(tr '\\' / <<<"$media_win")/درس دو.avi")
    for i in $(seq 1 300); do
        [ "$(tr -d '\r' <"$list" 2>/dev/null)" = "$want" ] && break
        sleep 0.1
    done
    check "$mode: both files are in the one window's list, in order" [ "$(tr -d '\r' <"$list")" = "$want" ]
    local windows
    windows=$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r w; do
        xdotool getwindowname "$w"
    done | grep -c 'ZorvEncoder' || true)
    check "$mode: one window shows ($windows)" [ "$windows" = 1 ]

    # A running copy stops both the installer and the uninstaller, which then change nothing.
    code=0
    wine_run "$newer" /S "/$mode" || code=$?
    check "$mode: a silent install refuses while the program runs (code $code)" [ "$code" != 0 ]
    check "$mode: ... and changed nothing" [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$version" ]
    code=0
    # In place (_?=), so that its exit code is the uninstaller's rather than that of the launcher that would
    # start a copy of it from the temporary folder.
    nsis_words "_?=$dir_win"
    wine_run "$expected_dir/Uninstall.exe" /S "/$mode" "${nsis_split[@]}" || code=$?
    check "$mode: a silent uninstall refuses while the program runs (code $code)" [ "$code" != 0 ]
    check "$mode: ... and changed nothing" key_exists "$uninstall_key"
    check "$mode: ... nor removed a file" [ -f "$expected_dir/ZorvEncoder.exe" ]

    "$win_wine" taskkill /im ZorvEncoder.exe >/dev/null 2>&1 || true
    wait "$window" 2>/dev/null || true
    window=
    check "$mode: no settings file in the program's folder" [ ! -e "$expected_dir/ZorvEncoder.ini" ]
    local temp
    temp=$(unix_path "$(wine_env TEMP)")
    check "$mode: the closed window left no meeting folder in %TEMP%" \
        [ -z "$(find "$temp" -maxdepth 1 -name 'ZorvEncoder-*' -print -quit)" ]

    echo "== $mode: encode with the installed command-line program"
    local out="$work/out-$mode"
    mkdir -p "$out"
    code=0
    wine_run "$expected_dir/zorvencoder-cli.exe" --test -o "$(win_path "$out")" "$media_win\\clip one.avi" \
        >"$work/cli-$mode.txt" 2>&1 || code=$?
    check "$mode: zorvencoder-cli.exe ended with 0 (was $code)" [ "$code" = 0 ]
    local streams output
    output=$(find "$out" -name 'clip one*.mp4' | head -1)
    streams=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$output" 2>/dev/null | sort | tr '\n' ' ' || true)
    check "$mode: the output is H.264 and AAC ($streams)" [ "$streams" = "aac h264 " ]
    # The user's settings: the program's, or a file standing for them when it wrote none.
    if [ -f "$localappdata/ZorvEncoder/ZorvEncoder.ini" ]; then
        echo "  (the program wrote its settings in %LOCALAPPDATA%\\ZorvEncoder)"
    else
        mkdir -p "$localappdata/ZorvEncoder"
        printf '[conf]\nmono=false\n' >"$localappdata/ZorvEncoder/ZorvEncoder.ini"
    fi

    echo "== $mode: upgrade to $newer_version"
    code=0
    wine_run "$newer" /S "/$mode" || code=$?
    win_wineserver -w
    check "$mode: the newer installer ends with 0 (was $code)" [ "$code" = 0 ]
    check "$mode: one uninstall entry, of the newer version" \
        [ "$(reg_value "$uninstall_key" DisplayVersion)" = "$newer_version" ]
    local entries
    entries=$(
        "$win_wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null || true
        "$win_wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null || true
    )
    check "$mode: ... and no other" [ "$(grep -c -i 'Uninstall\\ZorvEncoder' <<<"$entries")" = 1 ]
    check "$mode: the same folder" [ "$(reg_value "$uninstall_key" InstallLocation)" = "$dir_win" -a \
        -f "$expected_dir/ZorvEncoder.exe" ]
    check "$mode: the file the newer version lacks is gone" [ ! -e "$expected_dir/$dropped" ]
    check "$mode: the shortcuts are still there" [ -f "$startmenu" -a -f "$sendto" ]
    if [ -n "${desktop:-}" ]; then
        check "$mode: the desktop shortcut too, without being asked for again" [ -f "$desktop" ]
    else
        check "$mode: still no desktop shortcut" [ ! -e "$public_desktop" -a ! -e "$user_desktop" ]
    fi

    echo "== $mode: uninstall"
    local quiet
    quiet=$(reg_value "$uninstall_key" QuietUninstallString || true)
    # Started as a deployment tool would: the quoted program, then its arguments.
    local program=${quiet#\"}
    program=${program%%\"*}
    local arguments
    read -r -a arguments <<<"${quiet#\"$program\"}"
    check "$mode: the QuietUninstallString names the installed uninstaller" \
        [ "$program" = "$dir_win\\Uninstall.exe" ]
    code=0
    wine_run "$(unix_path "$program")" "${arguments[@]}" || code=$?
    # The uninstaller runs a copy of itself from the temporary folder, which ends later.
    win_wineserver -w
    check "$mode: the uninstaller ends with 0 (was $code)" [ "$code" = 0 ]
    if [ "$mode" = AllUsers ]; then
        check "$mode: the program's folder is gone" [ ! -e "$expected_dir" ]
    else
        check "$mode: only the user's own file is left in the folder" \
            [ "$(cd "$expected_dir" && find . -mindepth 1)" = ./notes.txt ]
    fi
    check "$mode: the shortcuts are gone" [ ! -e "$startmenu" -a ! -e "$sendto" -a ! -e "$public_desktop" -a \
        ! -e "$user_desktop" ]
    check "$mode: the uninstall key is gone" key_absent "$uninstall_key"
    check "$mode: the application key is gone" key_absent "$application"
    check "$mode: the ProgID is gone" key_absent "$classes\\ZorvEncoder.MediaFile"
    bad=0
    for e in $extensions; do
        if reg_value "$classes\\.$e\\OpenWithProgids" ZorvEncoder.MediaFile >/dev/null; then
            echo "    .$e still names the program"
            bad=1
        fi
    done
    check "$mode: no ending names the program" [ "$bad" = 0 ]
    defaults_after=$(for e in $extensions; do echo "$e=$(reg_value "HKCR\\.$e" /ve || true)"; done)
    check "$mode: no ending's default program changed" [ "$defaults_before" = "$defaults_after" ]
    check "$mode: the user's settings are kept" [ -f "$localappdata/ZorvEncoder/ZorvEncoder.ini" ]
    win_wineserver -k
}

# --- the pages ----------------------------------------------------------------------------------------------------
# The visible controls of the installer's window: "control CLASS ID CHECKED TEXT" and "item ID STATE TEXT" lines.
page_controls() {
    "$win_wine" "$controls" "$1" 2>/dev/null | tr -d '\r' |
        awk -F'\t' '$1 == "control" && $4 == 1 {print "control\t" $2 "\t" $3 "\t" $5 "\t" $6} $1 == "item"'
}
# Waits until the page holding a visible control of that class and id shows; its controls go to page_now.
page_now=
wait_page() { # title, class, id
    local i
    for i in $(seq 1 120); do
        page_now=$(page_controls "$1")
        grep -q "^control	$2	$3	" <<<"$page_now" && return 0
        sleep 0.5
    done
    return 1
}
# The text of the visible control of that class and id on page_now, and its check state.
control_text() { awk -F'\t' -v c="$1" -v id="$2" '$1 == "control" && $2 == c && $3 == id {print $5; exit}' <<<"$page_now"; }
control_checked() { awk -F'\t' -v c="$1" -v id="$2" '$1 == "control" && $2 == c && $3 == id {print $4; exit}' <<<"$page_now"; }
item_state() { awk -F'\t' -v t="$1" '$1 == "item" && $4 == t {print $3; exit}' <<<"$page_now"; }
# The installer's X window, found by the Latin part of its title while it is the only window holding it
# (xdotool does not match the Persian words).
installer_window=
press_enter() {
    if [ -z "$installer_window" ]; then
        installer_window=$(xdotool search --name ZorvEncoder 2>/dev/null | head -1)
    fi
    if [ -z "$installer_window" ]; then
        fail "Pages: no installer window to press Enter in"
        return 0
    fi
    xdotool windowfocus --sync "$installer_window" key Return || fail "Pages: Enter could not be pressed"
}

run_pages() {
    rm -rf "$work/prefix-pages"
    win_wine_env "$work/prefix-pages"
    win_wine_prepare
    "$win_wine" reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /t REG_SZ /d windows /f >/dev/null 2>&1
    win_wineserver -p
    local dir public_desktop user_desktop userprofile
    dir="$(unix_path 'C:\Program Files')/ZorvEncoder"
    userprofile=$(unix_path "$(wine_env USERPROFILE)")
    public_desktop="$(unix_path "$(wine_env PUBLIC)")/Desktop/ZorvEncoder.lnk"
    user_desktop="$userprofile/Desktop/ZorvEncoder.lnk"
    # The installer's title in Persian, which the program's own window title does not hold.
    local title="نصب ZorvEncoder"
    # Wine takes the user's language from the locale's name, whether or not the system has that locale.
    LC_ALL=fa_IR.UTF-8 "$win_wine" "$installer" >"$work/pages.out" 2>&1 &
    local setup=$!

    installer_window=
    check "Pages: the welcome page shows" wait_page "$title" Static 1201
    press_enter
    check "Pages: the licence page shows" wait_page "$title" RichEdit20W 1000
    check "Pages: its button is «بعدی» ($(control_text Button 1))" [ "$(control_text Button 1)" = "&بعدی" ]
    # The page's own buttons would be a check box or two choices to accept; Back, Next and Cancel are 3, 1, 2.
    check "Pages: nothing to accept (no «موافقم», no check box or choice)" \
        [ -z "$(grep -e 'موافقم' -e 'قبول' <<<"$page_now")" -a \
            -z "$(awk -F'\t' '$2 == "Button" && $3 != 1 && $3 != 2 && $3 != 3' <<<"$page_now")" ]
    local bottom
    bottom=$(control_text Static 1006)
    check "Pages: it says the program is free software under the GPL ($bottom)" \
        grep -q 'آزاد است، با مجوز عمومی همگانی گنو (GNU GPL)' <<<"$bottom"
    press_enter
    check "Pages: the page of whom to install for shows" wait_page "$title" Button 1201
    press_enter
    check "Pages: the components page shows" wait_page "$title" SysTreeView32 1032
    check "Pages: «میانبر روی میز کار» (Desktop shortcut) is offered, unchecked (state $(item_state 'میانبر روی میز کار'))" \
        [ "$(item_state 'میانبر روی میز کار')" = 1 ]
    check "Pages: «منوی ارسال به» (Send to) is offered, checked (state $(item_state 'منوی ارسال به'))" \
        [ "$(item_state 'منوی ارسال به')" = 2 ]
    press_enter
    check "Pages: the folder page shows" wait_page "$title" Button 1020
    press_enter
    check "Pages: the finish page shows" wait_page "$title" Button 1203
    check "Pages: it offers «اجرای ZorvEncoder» (Run ZorvEncoder) ($(control_text Button 1203))" \
        [ "$(control_text Button 1203)" = "&اجرای ZorvEncoder" ]
    check "Pages: ... checked" [ "$(control_checked Button 1203)" = 1 ]
    press_enter
    wait "$setup" 2>/dev/null || true
    local i shown=0
    for i in $(seq 1 300); do
        if xdotool search --onlyvisible --name '^ZorvEncoder' >/dev/null 2>&1; then
            shown=1
            break
        fi
        sleep 0.1
    done
    check "Pages: Finish started the program" [ "$shown" = 1 ]
    "$win_wine" taskkill /im ZorvEncoder.exe >/dev/null 2>&1 || true
    check "Pages: README.txt beside the programs" [ -f "$dir/README.txt" ]
    check "Pages: no desktop shortcut, as it was left unchecked" [ ! -e "$public_desktop" -a ! -e "$user_desktop" ]
    local code=0
    win_wineserver -w
    nsis_words "_?=$(win_path "$dir")"
    wine_run "$dir/Uninstall.exe" /S /AllUsers "${nsis_split[@]}" || code=$?
    check "Pages: the uninstaller ends with 0 (was $code)" [ "$code" = 0 ]
    win_wineserver -k
}

for mode in "${modes[@]}"; do
    case "$mode" in
    AllUsers) step "for everyone (/AllUsers)" run_mode AllUsers ;;
    CurrentUser) step "for the current user (/CurrentUser /D=)" run_mode CurrentUser ;;
    Pages) step "through its pages, in Persian" run_pages ;;
    *)
        echo "test_installer: no mode $mode (AllUsers, CurrentUser, Pages)" >&2
        exit 2
        ;;
    esac
done

step_times "test_installer"
if [ "$failures" -gt 0 ]; then
    echo "test_installer: $failures checks failed" >&2
    exit 1
fi
echo "test_installer: all checks passed"
