#!/usr/bin/env bash
# Close requests from another Windows program to the program's window under wine, on a virtual display,
# during a batch whose stand-in encoder holds until told and starts a helper process of its own:
# WM_CLOSE answered "Go on" and "Stop and close", the end of the session, and the final box, which keeps
# the keyboard when the window behind it is clicked and ignores WM_CLOSE while it is open.
#   close_under_wine.sh TARGET.exe WINDOW_TOOL.exe FAKE_ENCODER.exe
# TARGET.exe is the program's start-up routine that lists the sources and presses Start Process
# (close_target.cpp). Exit code 77 (skipped) when a tool is missing.
set -euo pipefail
# shellcheck source=tests/windows/wine_prefix.sh
. "$(dirname "$0")/wine_prefix.sh" winepath xvfb-run
target=$(realpath "$1")
tool=$(realpath "$2")
fake=$(realpath "$3")
helpers=$(cd "$(dirname "$0")" && pwd)/wait_for_text.sh
export tool target fake helpers

# xvfb-run starts its command through sh, which passes no exported shell functions on.
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  win() { winepath -w "$1" 2>/dev/null; }
  . "$helpers"
  alive() { wine "$tool" alive "$1" >/dev/null 2>&1; }
  until_ended() {  # until_ended PID...: fails when one still runs after half a minute
    for _ in $(seq 300); do
      local running=0
      for pid in "$@"; do alive "$pid" && running=1; done
      [ $running = 0 ] && return 0
      sleep 0.1
    done
    return 1
  }
  wineboot --init >/dev/null 2>&1
  wineserver -w
  title="Vellmoor Movie Converter"
  question="box A conversion is running. Stop it and close the program?"
  start_target() {  # start_target DIR STOP_ANSWER ANSWER: the program on a fresh tree, in the background
    local dir=$1
    mkdir -p "$dir/work" "$dir/in" "$dir/out"
    cp "$fake" "$dir/work/ffmpeg.exe"
    printf x >"$dir/in/a.mp4"; printf x >"$dir/in/b.mp4"
    : >"$dir/report.txt"
    (cd "$dir/work" &&
     VMC_TARGET_SOURCES="$(win "$dir/in/a.mp4")|$(win "$dir/in/b.mp4")" VMC_TARGET_OUT="$(win "$dir/out")" \
     VMC_TARGET_REPORT="$(win "$dir/report.txt")" VMC_TARGET_STOP_ANSWER="$2" VMC_TARGET_ANSWER="$3" \
     FAKE_ENCODER_HOLD="$(win "$dir/go")" FAKE_ENCODER_STARTED="$(win "$dir/started.pid")" \
     FAKE_ENCODER_CHILD="$(win "$dir/helper.pid")" FAKE_ENCODER_WRITE_OUTPUT=1 \
     wine "$target" >"$dir/stdout.txt" 2>&1) &
  }
  row() {  # row NAME STOP_ANSWER HOW
    local dir=$scratch/$1
    start_target "$dir" "$2" always
    for _ in $(seq 600); do grep -q . "$dir/helper.pid" 2>/dev/null && break; sleep 0.1; done
    grep -q . "$dir/helper.pid" 2>/dev/null || { echo "$1: the encoder did not start"; cat "$dir/report.txt"; return 1; }
    for _ in $(seq 100); do grep -q . "$dir/started.pid" 2>/dev/null && break; sleep 0.1; done
    encoder=$(tr -d "\r\n" <"$dir/started.pid"); helper=$(tr -d "\r\n" <"$dir/helper.pid")
    if [ "$3" = endsession ]; then
      wine "$tool" endsession "$title"
    else
      wine "$tool" close "$title"
      until_seen "$dir/report.txt" "$question" 30
    fi
    if [ "$2" = "Go on" ]; then
      : >"$dir/go"
      until_seen "$dir/report.txt" "answered Job Completed." 60
      [ "$(ls "$dir/out" | wc -l)" = 2 ] || { echo "$1: expected two outputs"; ls "$dir/out"; return 1; }
      wine "$tool" close "$title"
      until_seen "$dir/report.txt" "status 0" 30
      # The request answered "Go on" was not carried out later: the window closed on the second one.
      ! grep -qF "close event from the program" "$dir/report.txt" ||
        { echo "$1: the window closed after Go on"; cat "$dir/report.txt"; return 1; }
    else
      until_seen "$dir/report.txt" "status 0" 30
      ! grep -qF "box Job Completed." "$dir/report.txt" || { echo "$1: the batch went on"; return 1; }
      [ -z "$(ls "$dir/out")" ] || { echo "$1: output left behind"; ls "$dir/out"; return 1; }
    fi
    until_ended "$encoder" "$helper" || { echo "$1: a process of the encoder is still running"; return 1; }
    wait
    echo "$1: passed"
  }
  # The final box is modal: a click into the window behind it leaves the keyboard with the box, whose
  # default button Return presses; WM_CLOSE sent meanwhile is ignored, as by the owner of a modal box.
  keyboard_row() {
    local dir=$scratch/keyboard
    mkdir -p "$dir"; : >"$dir/go"
    start_target "$dir" "" never
    until_seen "$dir/report.txt" "box Job Completed." 120
    wine "$tool" close "$title"
    wine "$tool" click "$title" 12 460
    wine "$tool" key return
    until_seen "$dir/report.txt" "answered Job Completed." 30
    wine "$tool" close "$title"
    until_seen "$dir/report.txt" "status 0" 30
    local open; open=$(sed -n "/^box Job Completed./,/^answered Job Completed./p" "$dir/report.txt")
    ! grep -q "close event" <<<"$open" || { echo "keyboard: WM_CLOSE got through the box"; cat "$dir/report.txt"; return 1; }
    [ "$(grep -c "close event from the window system" "$dir/report.txt")" = 1 ] ||
      { echo "keyboard: expected one close event, after the box"; cat "$dir/report.txt"; return 1; }
    wait
    echo "keyboard: passed"
  }
  row "WM_CLOSE, go on" "Go on" close
  row "WM_CLOSE, stop and close" "Stop and close" close
  row "end of session" "" endsession
  keyboard_row
'
