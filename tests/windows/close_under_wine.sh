#!/usr/bin/env bash
# Close requests from another Windows program to the program's window under wine, on a virtual display,
# during a batch whose stand-in encoder holds until told and starts a helper process of its own:
# WM_CLOSE answered "Go on" and "Stop and close", and the end of the session.
#   close_under_wine.sh TARGET.exe WINDOW_TOOL.exe FAKE_ENCODER.exe
# TARGET.exe is the program's start-up routine that lists the sources and presses Start Process
# (close_target.cpp). Exit code 77 (skipped) when a tool is missing.
set -euo pipefail
# shellcheck source=tests/windows/wine_prefix.sh
. "$(dirname "$0")/wine_prefix.sh" winepath xvfb-run
target=$(realpath "$1")
tool=$(realpath "$2")
fake=$(realpath "$3")
export tool target fake

# xvfb-run starts its command through sh, which passes no exported shell functions on.
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  win() { winepath -w "$1" 2>/dev/null; }
  until_seen() {  # until_seen FILE TEXT SECONDS
    for _ in $(seq $(($3 * 10))); do
      grep -qF -- "$2" "$1" 2>/dev/null && return 0
      sleep 0.1
    done
    echo "not seen in $1: $2"; cat "$1" 2>/dev/null || true
    return 1
  }
  alive() { wine "$tool" alive "$1" >/dev/null 2>&1; }
  wineboot --init >/dev/null 2>&1
  wineserver -w
  title="Vellmoor Movie Converter"
  question="box A conversion is running. Stop it and close the program?"
  row() {  # row NAME STOP_ANSWER HOW
    local dir=$scratch/$1
    mkdir -p "$dir/work" "$dir/in" "$dir/out"
    cp "$fake" "$dir/work/ffmpeg.exe"
    printf x >"$dir/in/a.mp4"; printf x >"$dir/in/b.mp4"
    : >"$dir/report.txt"
    (cd "$dir/work" &&
     VMC_TARGET_SOURCES="$(win "$dir/in/a.mp4")|$(win "$dir/in/b.mp4")" VMC_TARGET_OUT="$(win "$dir/out")" \
     VMC_TARGET_REPORT="$(win "$dir/report.txt")" VMC_TARGET_STOP_ANSWER="$2" \
     FAKE_ENCODER_HOLD="$(win "$dir/go")" FAKE_ENCODER_STARTED="$(win "$dir/started.pid")" \
     FAKE_ENCODER_CHILD="$(win "$dir/helper.pid")" FAKE_ENCODER_WRITE_OUTPUT=1 \
     wine "$target" >"$dir/stdout.txt" 2>&1) &
    for _ in $(seq 600); do [ -s "$dir/helper.pid" ] && break; sleep 0.1; done
    [ -s "$dir/helper.pid" ] || { echo "$1: the encoder did not start"; cat "$dir/report.txt"; return 1; }
    sleep 1
    encoder=$(tr -d "\r\n" <"$dir/started.pid"); helper=$(tr -d "\r\n" <"$dir/helper.pid")
    if [ "$3" = endsession ]; then
      wine "$tool" endsession "$title"
    else
      wine "$tool" close "$title"
      until_seen "$dir/report.txt" "$question" 30
    fi
    if [ "$2" = "Go on" ]; then
      : >"$dir/go"
      until_seen "$dir/report.txt" "box Job Completed." 60
      sleep 1
      ! grep -q "^status" "$dir/report.txt" || { echo "$1: the window closed after Go on"; return 1; }
      [ "$(ls "$dir/out" | wc -l)" = 2 ] || { echo "$1: expected two outputs"; ls "$dir/out"; return 1; }
      wine "$tool" close "$title"
      until_seen "$dir/report.txt" "status 0" 30
    else
      until_seen "$dir/report.txt" "status 0" 30
      ! grep -qF "box Job Completed." "$dir/report.txt" || { echo "$1: the batch went on"; return 1; }
      [ -z "$(ls "$dir/out")" ] || { echo "$1: output left behind"; ls "$dir/out"; return 1; }
    fi
    sleep 1
    if alive "$encoder" || alive "$helper"; then echo "$1: a process of the encoder is still running"; return 1; fi
    wait
    echo "$1: passed"
  }
  row "WM_CLOSE, go on" "Go on" close
  row "WM_CLOSE, stop and close" "Stop and close" close
  row "end of session" "" endsession
'
