#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it with the tree's .clang-format, and
# names the files. With --fix it formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh clang-format
mode=(--dry-run -Werror)
[ "${1:-}" != --fix ] || mode=(-i)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
    mapfile -d '' files < <(find src tests bench fuzz -name '*.cpp' -print0 -o -name '*.h' -print0)
fi
report=$(mktemp)
trap 'rm -f "$report"' EXIT
if ! clang-format --style=file "${mode[@]}" "${files[@]}" 2>"$report"; then
    grep -o '^[^:]*\.\(cpp\|h\)' "$report" | sort -u | sed 's/^/not formatted: /' >&2
    echo "Run: bash tools/check-format.sh --fix" >&2
    exit 1
fi
