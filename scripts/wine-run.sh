#!/usr/bin/env bash
# Runs a Windows program of the cross build under wine, quietly and without questions:
# a private wine prefix (made on first use), no debug channels, no offers to install
# Mono or Gecko. ctest uses it as the emulator of the Windows build.
# Usage: scripts/wine-run.sh program.exe [argument ...]
#        scripts/wine-run.sh wineserver [option ...]   (the prefix's server, e.g. -w: wait for its end)
set -euo pipefail

export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# Programs with windows use a prefix of their own (BRIVON_WINE_PREFIX_NAME=.wine-brivon-display):
# one wine server shows all windows of its default desktop on the display of whichever
# program started it first, so headless and displayed runs must not share one.
export WINEPREFIX="${WINEPREFIX:-${HOME:-/tmp}/${BRIVON_WINE_PREFIX_NAME:-.wine-brivon}}"
export WINEARCH="${WINEARCH:-win64}"

wine_bin="$(command -v wine || command -v wine64)"

# Initialise the prefix once; parallel test runs wait for the first one to finish it.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            "$wine_bin" wineboot --init >/dev/null 2>&1 || true
            wineserver -w || true
        fi
    ) 9>"$WINEPREFIX.lock"
fi

if [ "${1:-}" = wineserver ]; then
    shift
    exec wineserver "$@"
fi
exec "$wine_bin" "$@"
