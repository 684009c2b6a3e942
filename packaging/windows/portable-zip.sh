#!/usr/bin/env bash
# The portable zip: the installer's files in one folder, vellmoor-movie-converter-<version>/, to unpack
# anywhere and run from there.
#   portable-zip.sh EXE CATALOGUES VERSION OUT.zip
# CATALOGUES holds <language>/vellmoor-movie-converter.mo, as for the installer.
set -euo pipefail
[ $# = 4 ] || { echo "usage: $0 EXE CATALOGUES VERSION OUT.zip" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
exe=$1 catalogues=$2 version=$3 out=$(realpath -m "$4")
name=vellmoor-movie-converter

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
folder=$scratch/$name-$version
mkdir -p "$folder/languages"
cp "$exe" "$folder/$name.exe"
# Same text as the installer's licence page, with Windows line ends.
sed 's/$/\r/' "$here/notice.txt" "$here/../../LICENSE" >"$folder/LICENSE.txt"
found=0
for mo in "$catalogues"/*/"$name.mo"; do
    [ -f "$mo" ] || continue
    language=$(basename "$(dirname "$mo")")
    mkdir -p "$folder/languages/$language"
    cp "$mo" "$folder/languages/$language/"
    found=1
done
[ $found = 1 ] || { echo "no catalogues in $catalogues" >&2; exit 1; }

mkdir -p "$(dirname "$out")"
rm -f "$out"
(cd "$scratch" && zip -q -X -r "$out" "$name-$version")
echo "$out"
