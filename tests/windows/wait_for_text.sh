# shellcheck shell=bash
# Sourced by the wine scripts that watch a report file the program under test writes.
#   until_seen FILE TEXT SECONDS   returns once FILE holds TEXT; prints FILE and fails after SECONDS
until_seen() {
    for _ in $(seq $(($3 * 10))); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "not seen in $1 within $3 s: $2"
    cat "$1" 2>/dev/null || true
    return 1
}
