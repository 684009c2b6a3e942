#!/usr/bin/env bash
# The Windows program with the ffmpeg.exe it ships, under wine, on a virtual display, on short clips made
# here by the native ffmpeg and checked with the native ffprobe:
# - each codec converts sources named in Japanese and in Greek, with spaces and an apostrophe, into a
#   folder whose name is outside the Windows code page, and the outputs are where the logged command
#   line says, in the codec, size and length asked for;
# - failures give the real encoder's own words and the advice, read from its report under a temporary
#   folder whose path is outside ASCII and the code page: PCM sound under H.264, a source deleted after
#   it was listed; files already at the output names are left alone;
# - "Stop and close" during an encode leaves no ffmpeg.exe running and nothing in the output folder;
# - the silently installed program converts from the working folder of its Start-menu shortcut.
#   real_encoder_under_wine.sh TARGET.exe WINDOW_TOOL.exe FFMPEG.exe INSTALLER.exe
# TARGET.exe is the program's start-up routine that lists the sources and presses Start Process
# (close_target.cpp). Exit code 77 (skipped) when a tool is missing.
# Not shown by wine, so not checked here: folder names ending in a dot or a space (Windows strips them),
# the console window a console program would get on Windows, full or read-only drives, a crash of the
# real encoder, and volumes without short names.
set -euo pipefail
if [ -z "${VMC_ON_VIRTUAL_DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run is missing"; exit 77; }
    VMC_ON_VIRTUAL_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/windows/wine_prefix.sh
. "$here/wine_prefix.sh" winepath ffmpeg ffprobe python3
[ $# = 4 ] || { echo "usage: $0 TARGET.exe WINDOW_TOOL.exe FFMPEG.exe INSTALLER.exe" >&2; exit 2; }
target=$(realpath "$1") tool=$(realpath "$2") encoder=$(realpath "$3") installer=$(realpath "$4")
# Names outside ASCII pass between the shell, wine and the tools as UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
title="Vellmoor Movie Converter"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
win() { winepath -w "$1" 2>/dev/null; }
# shellcheck source=tests/windows/wait_for_text.sh
. "$here/wait_for_text.sh"
encoders_running() { wine "$tool" count ffmpeg.exe | tr -d '\r'; }

wineboot --init >"$scratch/wineboot.log" 2>&1 || { cat "$scratch/wineboot.log"; fail "wineboot failed"; }
# The temporary folder of a user whose name is Greek: the report's path holds letters outside ASCII and
# outside the code page, and a drive letter's colon and backslashes that FFREPORT must escape.
temp_win='C:\users\Χρήστης ü\Temp'
temp=$WINEPREFIX/drive_c/users/Χρήστης\ ü/Temp
mkdir -p "$temp"
for variable in TMP TEMP; do
    wine reg add 'HKCU\Environment' /v $variable /t REG_SZ /d "$temp_win" /f >/dev/null
done
wineserver -w

clips=$scratch/Quellen
out_root=$scratch/出力\ Ωμέγα
mkdir -p "$clips" "$out_root"
japanese=$clips/クリップ\ \'ア\'.mp4
greek=$clips/Κλιπ\ δύο.mov
pcm=$clips/pcm\ sound.mov
long=$clips/long.mp4
make_clip() {  # make_clip OUT SECONDS SIZE AUDIO_CODEC
    ffmpeg -v error -nostdin -f lavfi -i "testsrc=size=$3:rate=10:duration=$2" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$2" \
        -c:v libx264 -pix_fmt yuv420p -c:a "$4" -shortest "$1"
}
make_clip "$japanese" 1 320x240 aac
make_clip "$greek" 1 320x240 aac
make_clip "$pcm" 1 320x240 pcm_s16le
make_clip "$long" 30 640x480 aac

# start_batch DIR WORKDIR CODEC [NAME=VALUE...] -- SOURCE...: starts the program in WORKDIR, in the
# background, to convert the SOURCEs into DIR/out with CODEC; its report is DIR/report.txt. Sets `program`.
start_batch() {
    local dir=$1 work=$2 codec=$3 extra=() list="" source
    shift 3
    while [ "$1" != -- ]; do extra+=("$1"); shift; done
    shift
    for source in "$@"; do list+="${list:+|}$(win "$source")"; done
    mkdir -p "$dir/out"
    : >"$dir/report.txt"
    (cd "$work" && env VMC_TARGET_SOURCES="$list" VMC_TARGET_OUT="$(win "$dir/out")" \
        VMC_TARGET_REPORT="$(win "$dir/report.txt")" VMC_TARGET_CODEC="$codec" \
        VMC_TARGET_STOP_ANSWER="Stop and close" "${extra[@]}" wine "$target" >"$dir/stdout.txt" 2>&1) &
    program=$!
}
# run_batch: as start_batch, and returns after the final box was answered and the window closed.
run_batch() {
    start_batch "$@"
    until_seen "$1/report.txt" "answered Job" 600
    wine "$tool" close "$title"
    until_seen "$1/report.txt" "status 0" 60
    wait "$program"
}

# check_output FILE CODEC_NAME SOURCE_SIZE DIR: the codec, the size (the one in the name, else the
# source's) and the length of FILE, which the logged command line must name as the output.
check_output() {
    local file=$1 codec=$2 size=$3 dir=$4 name
    name=$(basename "$file")
    [[ $name =~ _([0-9]+x[0-9]+)_ ]] && size=${BASH_REMATCH[1]}
    local probed
    probed=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height \
        -show_entries format=duration -of default=noprint_wrappers=1 "$file")
    grep -qx "codec_name=$codec" <<<"$probed" || fail "$name is not $codec: $probed"
    grep -qx "width=${size%x*}" <<<"$probed" && grep -qx "height=${size#*x}" <<<"$probed" ||
        fail "$name is not $size: $probed"
    local duration
    duration=$(sed -n 's/^duration=//p' <<<"$probed")
    awk -v d="$duration" 'BEGIN { exit !(d >= 0.8 && d <= 1.3) }' || fail "$name lasts $duration s, not 1 s"
    grep -q "^log .*\"$(win "$file" | sed 's/[][\\.*^$]/\\&/g')\"" "$dir/report.txt" ||
        fail "no logged command line names $(win "$file")"
}

work=$scratch/work
mkdir -p "$work"
cp "$encoder" "$work/ffmpeg.exe"

echo "== each codec, names outside the code page"
for row in "H.264:h264" "H.265 (HEVC):hevc" "ProRes 422:prores"; do
    codec=${row%:*}
    dir=$out_root/${codec%% *}
    run_batch "$dir" "$work" "$codec" -- "$japanese" "$greek"
    grep -qx "box Job Completed." "$dir/report.txt" || { cat "$dir/report.txt"; fail "$codec: the batch failed"; }
    mapfile -t outputs < <(find "$dir/out" -type f | sort)
    [ ${#outputs[@]} = 2 ] || fail "$codec: expected two outputs, found: ${outputs[*]}"
    for output in "${outputs[@]}"; do
        check_output "$output" "${row#*:}" 320x240 "$dir"
    done
    echo "$codec: passed"
done
# The name H.264 gives the Japanese clip, without its time.
taken_name=$(cd "$out_root/H.264/out" && ls クリップ*)
taken_name=${taken_name%_????????_??????.mp4}

echo "== failures with the encoder's own words, read from its report"
dir=$out_root/failures
mkdir -p "$dir/out"
gone=$clips/gone\ ü.mp4
cp "$japanese" "$gone"
# Every name the Japanese clip can get in the next minute is taken already, by a file of the user's.
now=$(date +%s)
for second in $(seq 0 60); do
    printf 'the user'"'"'s file\n' >"$dir/out/${taken_name}_$(date -d "@$((now + second))" +%Y%m%d_%H%M%S).mp4"
done
taken_before=$(cd "$dir/out" && sha256sum -- * | sort)
temp_before=$(stat -c %Y.%y "$temp")
sleep 1
run_batch "$dir" "$work" "H.264" VMC_TARGET_REMOVE="$(win "$gone")" -- "$japanese" "$pcm" "$gone"
grep -qx "box Job finished: 3 of 3 files failed. The log lists each failure." "$dir/report.txt" ||
    { cat "$dir/report.txt"; fail "the box does not count three failures"; }
expect_line() {  # expect_line SOURCE TEXT...: the log's line on SOURCE holds each TEXT
    local source=$1 line text
    shift
    line=$(grep -F "$(win "$source")" "$dir/report.txt" | grep -v '^log .*ffmpeg\.exe' | tr '\n' ' ')
    for text in "$@"; do
        grep -qF -- "$text" <<<"$line" || { cat "$dir/report.txt"; fail "the line on $(basename "$source") lacks: $text"; }
    done
}
expect_line "$pcm" "(the encoder said: Could not find tag for codec pcm_s16le in stream #1, codec not currently supported in container)" \
    "The MP4 container cannot hold this sound: choose H.265 (HEVC) or ProRes 422."
expect_line "$gone" "No such file or directory" "The file was moved or deleted after it was listed."
expect_line "$japanese" "the output file existed before and was left untouched"
[ "$(cd "$dir/out" && sha256sum -- * | sort)" = "$taken_before" ] ||
    fail "the files at the output names changed, or others appeared: $(ls -A "$dir/out")"
[ -z "$(cd "$dir/out" && ls -A | grep '^\.' || true)" ] || fail "a claim is left: $(ls -A "$dir/out")"
[ "$(stat -c %Y.%y "$temp")" != "$temp_before" ] || fail "nothing was made in the temporary folder $temp_win"
[ -z "$(ls -A "$temp")" ] || fail "the temporary folder holds what the program left: $(ls -A "$temp")"
echo "failures: passed"

echo "== Stop and close during an encode"
dir=$out_root/stop
start_batch "$dir" "$work" "H.265 (HEVC)" -- "$long"
for _ in $(seq 600); do
    [ "$(encoders_running)" -ge 1 ] && [ -n "$(ls -A "$dir/out")" ] && break
    sleep 0.1
done
[ -n "$(ls -A "$dir/out")" ] || fail "the encoder wrote nothing within a minute"
wine "$tool" close "$title"
until_seen "$dir/report.txt" "status 0" 60
wait $program
[ "$(encoders_running)" = 0 ] || fail "an ffmpeg.exe still runs after Stop and close"
[ -z "$(ls -A "$dir/out")" ] || fail "the output folder keeps: $(ls -A "$dir/out")"
echo "stop: passed"

echo "== the silently installed program, from its shortcut's working folder"
wine "$installer" /S || fail "the silent install exited with $?"
wineserver -w
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$title.lnk"
mapfile -t fields < <(python3 "$here/shortcut_fields.py" "$shortcut")
installed=$(winepath -u "${fields[0]}" 2>/dev/null)
cmp -s "$installed/ffmpeg.exe" "$encoder" || fail "the shortcut's folder ${fields[0]} holds no shipped ffmpeg.exe"
(cd "$installed" && wine ./vellmoor-movie-converter.exe --version | grep -q "$title") ||
    fail "the installed program does not start"
dir=$out_root/installed
run_batch "$dir" "$installed" "H.264" -- "$greek"
grep -qx "box Job Completed." "$dir/report.txt" || { cat "$dir/report.txt"; fail "the installed encoder failed"; }
check_output "$(find "$dir/out" -type f)" h264 320x240 "$dir"
echo "installed: passed"
