# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under wine: skips (exit 77) when a tool is missing,
# and gives each run a scratch folder with a wine prefix of its own, quiet and without Mono or Gecko,
# which is ended and removed on exit.
#   . wine_prefix.sh TOOL...
# Sets and exports `scratch` and WINEPREFIX.

for wine_prefix_tool in wine wineserver wineboot "$@"; do
    command -v "$wine_prefix_tool" >/dev/null || { echo "SKIP: $wine_prefix_tool is missing"; exit 77; }
done
unset wine_prefix_tool
scratch=$(mktemp -d)
export scratch WINEPREFIX=$scratch/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset WAYLAND_DISPLAY
wine_prefix_cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap wine_prefix_cleanup EXIT
