#!/usr/bin/env bash
# Checks the portable zip and the source zip: the zip holds the program with its catalogues and Qt's,
# the licence naming the source zip, and a README.txt that says where ffmpeg.exe goes; the source zip
# holds every file git tracks in the tree, when the tree is a git checkout, with the scripts executable.
#   packages_contents.sh ZIP SOURCE_ZIP SOURCE_DIR
# Exit code 77 (skipped) when unzip is missing.
set -euo pipefail
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
command -v unzip >/dev/null || { echo "SKIP: unzip is missing"; exit 77; }
zip=$1 source_zip=$2 source_dir=$3
[ -f "$zip" ] || fail "no $zip"
[ -f "$source_zip" ] || fail "no $source_zip"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unzip -q "$zip" -d "$scratch/zip"
folder=$(cd "$scratch/zip" && echo */)
folder=$scratch/zip/${folder%/}
found=$(cd "$folder" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
expected=$(printf '%s\n' LICENSE.txt README.txt languages/de/vellmoor-movie-converter.mo \
    languages/fr/vellmoor-movie-converter.mo translations/qtbase_de.qm translations/qtbase_fr.qm \
    vellmoor-movie-converter.exe | LC_ALL=C sort)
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

unzip -q "$source_zip" -d "$scratch/source"
top=$(cd "$scratch/source" && echo */)
top=$scratch/source/${top%/}
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    tracked=$(git -C "$source_dir" -c core.quotepath=off ls-files | while IFS= read -r f; do
        [ -e "$source_dir/$f" ] && printf '%s\n' "$f"; done | LC_ALL=C sort)
    held=$(cd "$top" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
    [ "$tracked" = "$held" ] || { diff <(echo "$tracked") <(echo "$held") || true; fail "the source zip differs from the tracked files"; }
fi
for file in CMakeLists.txt README.md LICENSE tools/build-qt-windows.sh packaging/windows/SourceZip.cmake; do
    [ -f "$top/$file" ] || fail "the source zip lacks $file"
done
[ -x "$top/tools/build-qt-windows.sh" ] || fail "the source zip lost the scripts' execute bits"
echo "the zip and the source zip hold what they should"
