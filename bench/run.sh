#!/usr/bin/env bash
# Builds the benchmarks and runs each against its reference, alternating, and prints one table.
#   bash bench/run.sh               full sizes, 5 rounds (a few minutes)
#   bash bench/run.sh --rounds 9    more rounds
#   bash bench/run.sh --tiny        tiny sizes, one round: only shows that everything runs
# --prebuilt DIR uses the benchmark programs in DIR instead of building them. With valgrind installed
# (the build installs it), the start-ups' instructions are counted too, once; never at tiny sizes.
set -euo pipefail
cd "$(dirname "$0")/.."
prebuilt=
args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --prebuilt) prebuilt=$2; shift 2 ;;
        *) args+=("$1"); shift ;;
    esac
done
if [ -z "$prebuilt" ]; then
    bash tools/install-deps.sh
    bash tools/install-deps.sh valgrind
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVMC_BUILD_GUI=ON >/dev/null
    cmake --build build -j2 --target bench_driver >&2
    prebuilt=build/bench
fi
ffmpeg=$(command -v ffmpeg) || { echo "ffmpeg is not installed" >&2; exit 1; }
counter=()
if valgrind=$(command -v valgrind); then counter=(--valgrind "$valgrind"); fi
exec "$prebuilt/bench_driver" --ffmpeg "$ffmpeg" "${counter[@]}" "${args[@]}"
