#!/usr/bin/env bash
# Installs the build into a scratch prefix with a space and a dollar sign in it, and checks that the
# desktop entry still leads to the program and to a working folder in which ffmpeg.exe runs the encoder.
#   desktop_install.sh CMAKE BUILD_DIR ENCODER
set -euo pipefail
source "$(dirname "$0")/desktop_checks.sh"
cmake=$1 build=$2 encoder=$3
require_tools desktop-file-validate file

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/My Programs \$HOME"
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
    { cat "$scratch/install.log"; fail "cmake --install failed"; }

entry="$prefix/share/applications/vellmoor-movie-converter.desktop"
check_entry "$entry" "$prefix/share" ""
program=$(exec_program "$(desktop_value "$entry" Exec)")
[ "$program" = "$prefix/bin/vellmoor-movie-converter" ] || fail "Exec leads to $program"
[ -x "$program" ] || fail "$program is not executable"
working_dir=$(desktop_value "$entry" Path)
[ "$working_dir" = "$prefix/libexec/vellmoor-movie-converter" ] || fail "Path is $working_dir"
check_encoder_link "$working_dir" "" "$encoder"
check_encoder_runs "$working_dir" "$encoder"
echo "installed tree is usable from the menu"
