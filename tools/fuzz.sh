#!/usr/bin/env bash
# Builds the fuzzers with clang into build-fuzz/ and runs each for a while (60 s unless told otherwise):
#   bash tools/fuzz.sh                  every target, 60 s each
#   bash tools/fuzz.sh 300 naming       one target, 300 s
#   bash tools/fuzz.sh --replay         only replay the committed seeds (what tools/test.sh does)
# New inputs go to build-fuzz/found/<target>/, crashes to build-fuzz/crashes/; the committed seeds in
# fuzz/corpus/ are only read. A crash worth keeping is copied into fuzz/corpus/<target>/ by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
if [ "${1:-}" = --replay ]; then
    exec ctest --preset fuzz -j2
fi

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(startup_note mo_reader po_loading naming language encoder_report plural_forms)
mkdir -p build-fuzz/crashes
failed=()
for t in "${targets[@]}"; do
    mkdir -p "build-fuzz/found/$t"
    echo "== $t for ${seconds}s"
    build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/crashes/$t-" "build-fuzz/found/$t" "fuzz/corpus/$t" || failed+=("$t")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "Crashed: ${failed[*]} (inputs in build-fuzz/crashes/)"
    exit 1
fi
