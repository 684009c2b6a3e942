#!/usr/bin/env bash
# Runs a command on a virtual display of its own with a real window manager (openbox), as a desktop user
# has one: close buttons, Alt+F4 and close requests from other programs travel through it.
#   with_window_manager.sh COMMAND [ARGUMENT...]
set -euo pipefail
for tool in Xvfb openbox xdotool wmctrl xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (bash tools/install-deps.sh installs it)" >&2; exit 1; }
done
home=$(mktemp -d)
cleanup() {
    [ -z "${wm:-}" ] || kill "$wm" 2>/dev/null || true
    [ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$home"
}
trap cleanup EXIT
# A display number of our own: the first whose lock and socket are free.
for n in $(seq 90 199); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$home/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 100); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
# A home and configuration of its own, so that the user's settings change nothing.
HOME=$home XDG_CONFIG_HOME=$home/.config openbox --sm-disable >"$home/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start" >&2; cat "$home/openbox.log" >&2; exit 1; }
"$@"
