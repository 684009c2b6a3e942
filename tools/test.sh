#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then prints the wall and processor
# minutes of each step (also in build/test-times.txt).
#   bash tools/test.sh            every suite, the Windows program's under wine included
#   bash tools/test.sh --native   the native suites only: no builds for Windows, no wine
set -euo pipefail
cd "$(dirname "$0")/.."
windows=1
case "${1:-}" in
    --native) windows=0 ;;
    "") ;;
    *) echo "usage: $0 [--native]" >&2; exit 2 ;;
esac
mkdir -p build
times_file=build/test-times.txt
: >"$times_file"

# timed NAME COMMAND...: runs the command and notes its wall and processor minutes. Processor time is
# what the command's processes used; the third-party builds started below are not among them.
timed() {
    local name=$1 started cpu_before cpu_after
    shift
    started=$(date +%s)
    cpu_before=$(children_cpu_seconds)
    "$@"
    cpu_after=$(children_cpu_seconds)
    awk -v n="$name" -v w=$(($(date +%s) - started)) -v c="$cpu_after" -v b="$cpu_before" \
        'BEGIN { printf "%-48s %6.1f %6.1f\n", n, w / 60, (c - b) / 60 }' >>"$times_file"
}
# The user and system time of this shell's ended children, in seconds.
children_cpu_seconds() {
    local ticks
    ticks=$(getconf CLK_TCK)
    # Fields 16 and 17 of /proc/PID/stat: the children's user and system ticks. The command name in
    # field 2 holds no space here (bash).
    awk -v t="$ticks" '{ printf "%.1f\n", ($16 + $17) / t }' "/proc/$$/stat"
}

timed "Installing packages" bash tools/install-deps.sh
timed "Checking the format" bash tools/check-format.sh

# Qt and ffmpeg for Windows take longest to build, and the tests leave the processors idle for long
# stretches: both start now, at the lowest priority, beside the rest. The Windows step waits for them
# (they hold a lock while they build). They are not children of this shell, so the steps' processor
# times leave them out; their logs give their own. They stay in this session: in a session of their own,
# Linux would share the processors between the sessions evenly, whatever their priority.
for third_party in qt ffmpeg; do
    [ $windows = 1 ] || break
    (bash -c "TIMEFORMAT='build times %R %U %S'; time bash tools/build-$third_party-windows.sh" \
        </dev/null >"build/$third_party-windows.log" 2>&1 &)
done

# The builds are the presets in CMakePresets.json: every warning there is an error.
timed "Native build (build/)" bash -c 'cmake --preset dev && cmake --build --preset dev -j"$(nproc)"'
timed "Native tests" ctest --preset dev -j"$(nproc)"
timed "Sanitizer build and tests (build-asan/)" bash tools/test-sanitizers.sh
timed "Fuzzers' seeds (build-fuzz/)" bash tools/fuzz.sh --replay
# The Windows program's build holds the core's Windows tests too (tools/test-windows.sh builds those
# alone, for a machine without Qt for Windows).
[ $windows = 0 ] || timed "Windows program and tests (build-windows-gui/)" bash tools/test-windows-gui.sh

for third_party in qt ffmpeg; do
    [ $windows = 1 ] || break
    # Found built in the cache, it took no time here.
    awk -v n="$third_party for Windows (in the background)" '/^build times / {
        printf "%-48s %6.1f %6.1f\n", n, $3 / 60, ($4 + $5) / 60 }' "build/$third_party-windows.log" >>"$times_file"
done
echo "Minutes per step (wall, processor):"
cat "$times_file"
