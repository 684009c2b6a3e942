#!/usr/bin/env bash
# Checks the portable zip and the source zips: the zip holds the program with its catalogues and Qt's,
# the shipped ffmpeg.exe with its licences, the licence naming both source zips and the Debian sources
# of the encoder, and a README.txt that says where ffmpeg.exe goes; the source zip holds every file git
# tracks in the tree, when the tree is a git checkout, with the scripts executable; the encoder's source
# zip holds Debian's source packages of ffmpeg, x264 and x265, as they were fetched for the build.
#   packages_contents.sh ZIP SOURCE_ZIP ENCODER_SOURCE_ZIP ENCODER_DIR SOURCE_DIR
# ENCODER_DIR is the folder tools/build-ffmpeg-windows.sh printed.
# Exit code 77 (skipped) when unzip is missing.
set -euo pipefail
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
command -v unzip >/dev/null || { echo "SKIP: unzip is missing"; exit 77; }
zip=$1 source_zip=$2 encoder_source_zip=$3 encoder_dir=$4 source_dir=$5
[ -f "$zip" ] || fail "no $zip"
[ -f "$source_zip" ] || fail "no $source_zip"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unzip -q "$zip" -d "$scratch/zip"
folder=$(cd "$scratch/zip" && echo */)
folder=$scratch/zip/${folder%/}
found=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
expected=$( (printf '%s\n' LICENSE.txt README.txt languages/de/vellmoor-movie-converter.mo \
    languages/fr/vellmoor-movie-converter.mo translations/qtbase_de.qm translations/qtbase_fr.qm \
    vellmoor-movie-converter.exe ffmpeg.exe; cd "$encoder_dir" && ls -d licenses/*) | LC_ALL=C sort)
[ "$found" = "$expected" ] || fail "the zip holds:"$'\n'"$found"
for language in de fr; do
    cmp -s "$folder/translations/qtbase_$language.qm" "/usr/share/qt6/translations/qtbase_$language.qm" ||
        fail "translations/qtbase_$language.qm is not Debian's"
done
grep -q 'ffmpeg\.exe' "$folder/README.txt" || fail "README.txt says nothing of ffmpeg.exe"
grep -q $'\r$' "$folder/README.txt" || fail "README.txt lacks Windows line ends"
grep -q "$(basename "$source_zip")" "$folder/LICENSE.txt" || fail "LICENSE.txt does not name the source zip"
grep -q 'snapshot.debian.org/package/qt6-base/' "$folder/LICENSE.txt" || fail "LICENSE.txt does not say where Qt's source is"
! grep -q '@[A-Z_]*@' "$folder/LICENSE.txt" || fail "LICENSE.txt has a placeholder left"
grep -q '(Qt [0-9][0-9.]*: Core' "$folder/LICENSE.txt" || fail "LICENSE.txt does not name the Qt version"
cmp -s "$folder/ffmpeg.exe" "$encoder_dir/bin/ffmpeg.exe" || fail "ffmpeg.exe is not the one built"
for licence in FFmpeg-COPYING.GPLv2.txt FFmpeg-LICENSE.md x264-COPYING.txt x265-COPYING.txt; do
    [ -s "$folder/licenses/$licence" ] || fail "the zip lacks licenses/$licence"
done
grep -q "$(basename "$encoder_source_zip")" "$folder/LICENSE.txt" ||
    fail "LICENSE.txt does not name the encoder's source zip"
while IFS='=' read -r package version; do
    grep -qF "$package $version" "$folder/LICENSE.txt" || fail "LICENSE.txt does not name $package $version"
    grep -qF "snapshot.debian.org/package/$package/${version//+/%2B}/" "$folder/LICENSE.txt" ||
        fail "LICENSE.txt does not say where $package's source is"
done <"$encoder_dir/sources/versions.txt"

# Each package's .dsc and the files it lists, checked against the sizes and sums the .dsc gives.
unzip -q "$encoder_source_zip" -d "$scratch/encoder"
for package in ffmpeg x264 x265; do
    dsc=$(ls "$scratch/encoder/sources/${package}_"*.dsc 2>/dev/null) ||
        fail "the encoder's source zip lacks $package's .dsc"
    sed -n '/^Checksums-Sha256:/,/^[^ ]/p' "$dsc" | sed -n 's/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\)$/\1  \2/p' \
        >"$scratch/sums"
    [ -s "$scratch/sums" ] || fail "$(basename "$dsc") lists no files"
    (cd "$scratch/encoder/sources" && sha256sum --quiet -c "$scratch/sums") ||
        fail "the encoder's source zip does not hold $package's sources whole"
done

unzip -q "$source_zip" -d "$scratch/source"
top=$(cd "$scratch/source" && echo */)
top=$scratch/source/${top%/}
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    tracked=$(git -C "$source_dir" -c core.quotepath=off ls-files | while IFS= read -r f; do
        [ -e "$source_dir/$f" ] && printf '%s\n' "$f"; done | LC_ALL=C sort)
    held=$(cd "$top" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
    [ "$tracked" = "$held" ] || { diff <(echo "$tracked") <(echo "$held") || true; fail "the source zip differs from the tracked files"; }
fi
for file in CMakeLists.txt README.md LICENSE tools/build-qt-windows.sh tools/build-ffmpeg-windows.sh tools/third-party.sh packaging/windows/SourceZip.cmake; do
    [ -f "$top/$file" ] || fail "the source zip lacks $file"
done
[ -x "$top/tools/build-qt-windows.sh" ] || fail "the source zip lost the scripts' execute bits"
echo "the zip and the source zip hold what they should"
