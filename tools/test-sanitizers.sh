#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# and runs the whole suite there; any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# GCC warns of maybe-uninitialized values inside its own headers once ASan instruments them (false
# positives that the plain build does not show), so that one warning is off here.
flags="-O1 -g -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -Wno-maybe-uninitialized"
# Debug adds no optimisation of its own, so -O1 stays; the plain build already covers RelWithDebInfo.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-asan -j2
# No strict_string_checks: libxkbcommon hands strndup a counted, unterminated name, which is allowed.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan-suppressions.txt"
ctest --test-dir build-asan --output-on-failure -j2
