#!/usr/bin/env bash
# Builds the program and every test with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# and runs the whole suite there; any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
# The flags are the asan preset's (CMakePresets.json). GCC warns of maybe-uninitialized values inside its
# own headers once ASan instruments them (false positives that the plain build does not show), so that
# one warning is off there. Debug adds no optimisation of its own, so -O1 stays; the plain build already
# covers RelWithDebInfo.
cmake --preset asan
cmake --build --preset asan -j2
# No strict_string_checks: libxkbcommon hands strndup a counted, unterminated name, which is allowed.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan-suppressions.txt"
ctest --preset asan -j2
