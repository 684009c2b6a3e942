#!/usr/bin/env bash
# The portable zip: the installer's files in one folder, vellmoor-movie-converter-<version>/, to unpack
# anywhere and run from there, with the encoder ffmpeg.exe beside the program and a README.txt.
#   portable-zip.sh EXE CATALOGUES TOOLKIT_TEXTS LICENCE ENCODER_DIR VERSION OUT.zip
# CATALOGUES holds <language>/vellmoor-movie-converter.mo, as for the installer; TOOLKIT_TEXTS holds Qt's
# qtbase_<language>.qm for the same languages; LICENCE is the licence text with Windows line ends;
# ENCODER_DIR holds bin/ffmpeg.exe and its licences in licenses/ (tools/build-ffmpeg-windows.sh).
set -euo pipefail
[ $# = 7 ] || { echo "usage: $0 EXE CATALOGUES TOOLKIT_TEXTS LICENCE ENCODER_DIR VERSION OUT.zip" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
exe=$1 catalogues=$2 toolkit_texts=$3 licence=$4 encoder_dir=$5 version=$6 out=$(realpath -m "$7")
name=vellmoor-movie-converter

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
folder=$scratch/$name-$version
mkdir -p "$folder/languages" "$folder/translations"
cp "$exe" "$folder/$name.exe"
cp "$licence" "$folder/LICENSE.txt"
cp "$encoder_dir/bin/ffmpeg.exe" "$folder/ffmpeg.exe"
mkdir "$folder/licenses"
cp "$encoder_dir"/licenses/* "$folder/licenses/"
sed 's/$/\r/' "$here/README.txt" >"$folder/README.txt"
found=0
for mo in "$catalogues"/*/"$name.mo"; do
    [ -f "$mo" ] || continue
    language=$(basename "$(dirname "$mo")")
    mkdir -p "$folder/languages/$language"
    cp "$mo" "$folder/languages/$language/"
    # Without Qt's catalogue, the boxes of that language would have English buttons.
    cp "$toolkit_texts/qtbase_$language.qm" "$folder/translations/" ||
        { echo "no qtbase_$language.qm in $toolkit_texts" >&2; exit 1; }
    found=1
done
[ $found = 1 ] || { echo "no catalogues in $catalogues" >&2; exit 1; }

mkdir -p "$(dirname "$out")"
rm -f "$out"
(cd "$scratch" && zip -q -X -r "$out" "$name-$version")
echo "$out"
