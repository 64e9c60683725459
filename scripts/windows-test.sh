#!/usr/bin/env bash
# Builds the Windows exe and its tests, then runs them through wine: the core suite, the
# Win32 front end's tests, the command-line tool's tests and the smoke tests of the exe in
# English and Chinese (its start, and a whole update of each simulated gamepad family).
# Usage: scripts/windows-test.sh [--update-screenshots]
#   --update-screenshots  copies the smoke test's screenshots to docs/
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/windows-build.sh
start=$(date +%s)
# Wine's first start in a fresh prefix takes a while; make it before the timed tests. The display
# prefix's server is let end before the tests: a wine server shows its windows on the display of
# the program that started it, and this one started without a display.
scripts/wine-run.sh cmd /c exit >/dev/null 2>&1 || true
BRIVON_WINE_PREFIX_NAME=.wine-brivon-display scripts/wine-run.sh cmd /c exit >/dev/null 2>&1 || true
timeout 30 scripts/wine-run.sh wineserver -w || true
BRIVON_WINE_PREFIX_NAME=.wine-brivon-display timeout 30 scripts/wine-run.sh wineserver -w || true
ctest --preset windows -j"$(nproc)"
echo "Windows tests under wine: $(( $(date +%s) - start )) s"

if [ "${1:-}" = "--update-screenshots" ]; then
    # The start with no gamepad, and a flash-command pad's update: confirmation, completion box,
    # the dialog after it.
    for lang in en zh; do
        cp build/windows/screenshots/screenshot-windows-$lang.png docs/
        for step in confirm done after; do
            cp build/windows/screenshots/screenshot-windows-flash-$step-$lang.png docs/
        done
    done
    echo "Screenshots copied to docs/"
fi
