#!/usr/bin/env bash
# Installs the Windows installer silently under wine, checks the installed files (the shipped ffmpeg.exe
# among them), the Start-menu shortcut and the uninstall entry, uninstalls silently and checks that
# nothing of it is left, while files of the user's in the install folder (an ffmpeg.exe put in the
# place of the shipped one) survive the uninstall together with the folder. Then installs with
# /FFMPEG=<the user's ffmpeg.exe>, which must be copied in instead, and installs again, which must keep
# it; a /FFMPEG= that leads nowhere must fail the silent install and install nothing.
#   installer_under_wine.sh INSTALLER FILE...
# FILEs are the files the install folder must hold besides Uninstall.exe, relative to it, with "/"
# (ffmpeg.exe among them);
# no other file may be there. Runs in a wine prefix of its own in a scratch folder, without a display.
# Exit code 77 (skipped) when wine is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ $# -ge 2 ] || { echo "usage: $0 INSTALLER FILE..." >&2; exit 2; }
installer=$(realpath "$1")
shift
expected=("$@" Uninstall.exe)
# shellcheck source=tests/windows/wine_prefix.sh
. "$(dirname "$0")/wine_prefix.sh" winepath python3
unset DISPLAY

drive_c=$WINEPREFIX/drive_c
install_dir_win='C:\Program Files\Vellmoor Movie Converter'
install_dir="$drive_c/Program Files/Vellmoor Movie Converter"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Vellmoor Movie Converter.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VellmoorMovieConverter'

wineboot --init >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; fail "wineboot failed"; }
wineserver -w

# Every file of the prefix but its scratch space (temp folders) and wine's own system folder.
files_of_prefix() {
    (cd "$drive_c" && find . ! -type d ! -path './windows/*' ! -ipath '*/temp/*' | LC_ALL=C sort)
}
files_of_prefix >"$scratch/before"

shortcut_fields() { python3 "$here/shortcut_fields.py" "$1"; }

# The registry value of the uninstall entry, or nothing when the entry or value is missing.
uninstall_value() {
    wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 *REG_[A-Z_]* *//p" || true
}

# check_installed [FILE...]: the installed files, plus the FILEs of the user's.
check_installed() {
    [ -d "$install_dir" ] || fail "nothing in $install_dir_win"
    local file found expected=("${expected[@]}" "$@")
    for file in "${expected[@]}"; do
        [ -f "$install_dir/$file" ] || fail "$file is not installed"
    done
    found=$(cd "$install_dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
    [ "$found" = "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort -u)" ] ||
        fail "the install folder holds other files than expected:"$'\n'"$found"

    [ -f "$shortcut" ] || fail "no Start-menu shortcut"
    local fields
    mapfile -t fields < <(shortcut_fields "$shortcut")
    [ "${fields[0],,}" = "${install_dir_win,,}" ] ||
        fail "the shortcut starts the program in '${fields[0]}', not in its install folder"
    [ "${fields[1],,}" = "${install_dir_win,,}\\vellmoor-movie-converter.exe" ] ||
        fail "the shortcut leads to '${fields[1]}'"

    [ "$(uninstall_value InstallLocation)" = "$install_dir_win" ] ||
        fail "no uninstall entry naming the install folder"
    [ "$(uninstall_value QuietUninstallString)" = "\"$install_dir_win\\Uninstall.exe\" /S" ] ||
        fail "uninstall entry lacks the silent uninstall command"
}

# Each round leaves these files of the user's in the install folder before uninstalling.
for user_files in "" "ffmpeg.exe summary.txt"; do
    echo "== install, then uninstall with [${user_files}] added"
    wine "$installer" /S || fail "the silent install exited with $?"
    check_installed
    for file in $user_files; do
        echo "the user's" >"$install_dir/$file"
    done

    # The uninstaller runs from a copy of itself in the temp folder and returns at once; the
    # copy has finished when wine has nothing left to run.
    wine "$install_dir/Uninstall.exe" /S || fail "the silent uninstall exited with $?"
    wineserver -w

    [ ! -e "$shortcut" ] || fail "the shortcut is left behind"
    [ -z "$(uninstall_value InstallLocation)" ] || fail "the uninstall entry is left behind"
    if [ -z "$user_files" ]; then
        [ ! -e "$install_dir" ] || fail "the install folder is left behind: $(ls -R "$install_dir")"
    else
        [ -d "$install_dir" ] || fail "the uninstaller deleted the user's files"
        left=$(cd "$install_dir" && find . ! -name . | sed 's|^\./||' | LC_ALL=C sort)
        [ "$left" = "$(tr ' ' '\n' <<<"$user_files" | LC_ALL=C sort)" ] ||
            fail "after uninstalling, the install folder holds:"$'\n'"$left"
        rm -f "$install_dir"/*
        rmdir "$install_dir"
    fi
    files_of_prefix >"$scratch/after"
    diff -u "$scratch/before" "$scratch/after" || fail "uninstalling left the files above behind"
done
# Somewhere a user keeps a downloaded encoder: a folder with a space, outside the install folder.
downloads_win='C:\users\Public\Downloads\ffmpeg 7\bin'
downloads="$drive_c/users/Public/Downloads/ffmpeg 7/bin"
mkdir -p "$downloads"
echo "the user's encoder" >"$downloads/ffmpeg.exe"
echo "another encoder" >"$downloads/other.exe"

# As typed in a command prompt, with quotes around the path alone: wine quotes whole arguments.
echo "== install from a command prompt with /FFMPEG=\"...\""
printf '"%s" /S /FFMPEG="%s\\ffmpeg.exe"\r\n' "$(winepath -w "$installer")" "$downloads_win" \
    >"$drive_c/users/Public/install.bat"
wine cmd /c 'C:\users\Public\install.bat' || fail "the install from a command prompt exited with $?"
wineserver -w
rm "$drive_c/users/Public/install.bat"
check_installed ffmpeg.exe
cmp -s "$downloads/ffmpeg.exe" "$install_dir/ffmpeg.exe" || fail "ffmpeg.exe was not copied in as it was"
wine "$install_dir/Uninstall.exe" /S || fail "the silent uninstall exited with $?"
wineserver -w
rm -f "$install_dir/ffmpeg.exe"
rmdir "$install_dir"

echo "== install with \"/FFMPEG=...\", then install again"
wine "$installer" /S "/FFMPEG=$downloads_win\ffmpeg.exe" || fail "the install with /FFMPEG= exited with $?"
check_installed ffmpeg.exe
cmp -s "$downloads/ffmpeg.exe" "$install_dir/ffmpeg.exe" || fail "ffmpeg.exe was not copied in as it was"
[ -f "$downloads/ffmpeg.exe" ] || fail "the user's ffmpeg.exe is gone from where it was"
# A reinstall, plain or naming another encoder, keeps the one in place.
for options in "" "/FFMPEG=$downloads_win\other.exe"; do
    wine "$installer" /S ${options:+"$options"} || fail "the reinstall [$options] exited with $?"
    check_installed ffmpeg.exe
    cmp -s "$downloads/ffmpeg.exe" "$install_dir/ffmpeg.exe" || fail "the reinstall [$options] replaced ffmpeg.exe"
done
wine "$install_dir/Uninstall.exe" /S || fail "the silent uninstall exited with $?"
wineserver -w
[ "$(cd "$install_dir" && find . ! -name .)" = "./ffmpeg.exe" ] ||
    fail "after uninstalling, the install folder does not hold just ffmpeg.exe"
rm -f "$install_dir/ffmpeg.exe"
rmdir "$install_dir"

echo "== install with a /FFMPEG= that leads nowhere"
rc=0
wine "$installer" /S "/FFMPEG=$downloads_win\missing.exe" || rc=$?
[ $rc = 2 ] || fail "the install with a missing ffmpeg.exe exited with $rc, not 2"
[ ! -e "$install_dir" ] || fail "the install with a missing ffmpeg.exe installed something"

rm -rf "$drive_c/users/Public/Downloads/ffmpeg 7"
files_of_prefix >"$scratch/after"
diff -u "$scratch/before" "$scratch/after" || fail "the installs with ffmpeg.exe left the files above behind"
echo "installer installs, places the user's ffmpeg.exe, keeps it and uninstalls cleanly"
