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
# A display of our own: the server takes the first free number itself and writes it once it is ready,
# so that tests started side by side cannot pick the same one.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$home/display" >"$home/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 600); do [ -s "$home/display" ] && break; sleep 0.1; done
[ -s "$home/display" ] || { echo "Xvfb did not start" >&2; cat "$home/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$home/display")
# A home and configuration of its own, so that the user's settings change nothing.
HOME=$home XDG_CONFIG_HOME=$home/.config openbox --sm-disable >"$home/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || { echo "openbox did not start" >&2; cat "$home/openbox.log" >&2; exit 1; }
"$@"
