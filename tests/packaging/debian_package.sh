#!/usr/bin/env bash
# Builds the Debian package, checks its dependencies and lintian's verdict, unpacks it into a scratch
# folder (it is never installed here), checks its AppStream metadata and starts the program there as its
# menu entry would.
#   debian_package.sh CPACK BUILD_DIR ENCODER
set -euo pipefail
source "$(dirname "$0")/desktop_checks.sh"
cpack=$1 build=$2 encoder=$3
require_tools dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli file xvfb-run xwininfo

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack failed"; }
debs=("$scratch"/out/vellmoor-movie-converter_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | sed -E 's/\(.*//; s/[[:space:]]//g')
for needed in ffmpeg fonts-liberation qt6-translations-l10n libqt6widgets6; do
    grep -qx "$needed" <<<"$names" || fail "Depends lacks $needed"
done

lintian_rc=0
report=$(lintian --tag-display-limit 0 "$deb" 2>&1) || lintian_rc=$?
echo "$report"
! grep -q '^E:' <<<"$report" || fail "lintian reports errors"
[ $lintian_rc = 0 ] || fail "lintian exited with $lintian_rc"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
entry="$root/usr/share/applications/vellmoor-movie-converter.desktop"
check_entry "$entry" /usr/share "$root"
check_metainfo "$root/usr/share/metainfo" "$(basename "$entry")" "$(dpkg-deb -f "$deb" Version)"
program=$(exec_program "$(desktop_value "$entry" Exec)")
working_dir=$(desktop_value "$entry" Path)
[ -x "$root$program" ] || fail "Exec names $program, which the package does not hold"
check_encoder_link "$working_dir" "$root" "$encoder"

# Unpacked elsewhere, the relative link misses the system's encoder; point it where it leads once installed.
ln -sfn "$encoder" "$root$working_dir/ffmpeg.exe"
check_encoder_runs "$root$working_dir" "$encoder"
check_window_opens "$root$program" "$root$working_dir"
echo "package is usable from the menu"
