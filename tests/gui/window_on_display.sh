#!/usr/bin/env bash
# Starts the real program on a virtual display with a window manager, from a working folder whose name
# has a space and that holds a start-up note, checks where its window opened and how large it is, and
# keeps a screenshot for a person to look at.
#   window_on_display.sh [--wine WINDOW_TOOL] PROGRAM SHOT.png
# The window's top-left corner is at 452,143 and its inner area 783 by 480; where the inner area lands
# follows from the frame around it, whatever the height of its caption:
# - natively the frame is the window manager's, as _NET_FRAME_EXTENTS gives it;
# - with --wine, PROGRAM is the Windows program, run under wine in a prefix of its own. The X window is
#   the inner area alone, and wine keeps it where Windows has it, whatever the window manager draws
#   around it: the frame is Windows', as WINDOW_TOOL reports it. Qt takes the side and bottom borders
#   for the invisible resize borders of Windows 10, so the visible corner is the inner area's left edge
#   on the frame's top edge.
# Exit code 77 (skipped) when a tool is missing.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
wine=''
window_tool=''
if [ "${1:-}" = --wine ]; then
    wine=1
    window_tool=$(realpath "$2")
    shift 2
fi
program=$(realpath "$1")
shot=$(realpath -m "$2")
tools=(Xvfb openbox xdotool wmctrl xprop xwininfo)
if [ -n "$wine" ]; then
    # shellcheck source=tests/windows/wine_prefix.sh
    . "$here/../windows/wine_prefix.sh" "${tools[@]}"
else
    for t in "${tools[@]}"; do
        command -v "$t" >/dev/null || { echo "SKIP: $t is missing"; exit 77; }
    done
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
fi
work="$scratch/work folder"
mkdir -p "$work"
cd "$work"
printf 'Start-up note, first line\r\nsecond line\r\n' >summary.txt
export program shot wine window_tool

"$here/with_window_manager.sh" bash -c '
  set -euo pipefail
  title="Vellmoor Movie Converter"
  if [ -n "$wine" ]; then
    wineboot --init >/dev/null 2>&1
    # Without it, wine shows "Arial" in a serif face.
    wine reg add "HKCU\\Software\\Wine\\Fonts\\Replacements" /v Arial /d "Liberation Sans" /f >/dev/null 2>&1
    wineserver -w
    wine "$program" & pid=$!
    # Wine starts slowly on a busy machine; this waits for the window, it measures nothing.
    tries=1200
  else
    "$program" & pid=$!
    tries=100
  fi
  # Until the window is shown in its frame: the window manager gives the frame before it shows it.
  id=
  for _ in $(seq $tries); do
    # Whole outputs read: with pipefail, a reader that stops early fails the pipe. A window that goes
    # away during the walk (wine makes and drops a few while it starts) fails the walk: the next try
    # comes.
    id=$({ xwininfo -root -tree 2>/dev/null || true; } | awk "/\"$title\"/ && !id {id = \$1} END {print id}")
    if [ -n "$id" ] && xwininfo -id "$id" | grep "Map State: IsViewable" >/dev/null &&
       xprop -id "$id" _NET_FRAME_EXTENTS | grep = >/dev/null; then
      break
    fi
    id=
    sleep 0.1
  done
  [ -n "$id" ] || { echo "window did not open"; kill $pid; exit 1; }
  info=$(xwininfo -id "$id")
  x=$(awk "/Absolute upper-left X/ {print \$4}" <<<"$info")
  y=$(awk "/Absolute upper-left Y/ {print \$4}" <<<"$info")
  w=$(awk "/Width:/ {print \$2}" <<<"$info")
  h=$(awk "/Height:/ {print \$2}" <<<"$info")
  echo "X window at $x,$y size ${w}x$h"
  if [ -n "$wine" ]; then
    # window X Y WIDTH HEIGHT client X Y WIDTH HEIGHT
    read -r _ fx fy fw fh _ cx cy cw ch < <(wine "$window_tool" place "$title" | tr -d "\r") ||
      { echo "no place for the window from $window_tool"; exit 1; }
    echo "Windows: frame at $fx,$fy size ${fw}x$fh, inner area at $cx,$cy size ${cw}x$ch"
    corner="$cx,$fy" inner="$cx,$cy,$cw,$ch"
  else
    read -r left _ top _ < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed "s/.*= *//; s/,/ /g")
    echo "frame: left border $left, top with the caption $top"
    corner="$((x - left)),$((y - top))" inner="$x,$y,$w,$h"
  fi
  if command -v import >/dev/null; then import -window root "$shot" || true; fi
  if [ -n "$wine" ]; then wineserver -k || true; else kill $pid; fi
  wait $pid || true
  [ "$corner" = "452,143" ] || { echo "expected the corner of the window at 452,143, not $corner"; exit 1; }
  [ "$x,$y,$w,$h" = "$inner" ] || { echo "expected the X window on the inner area, at $inner"; exit 1; }
  [ "$w,$h" = "783,480" ] || { echo "expected the inner area 783x480"; exit 1; }
'
