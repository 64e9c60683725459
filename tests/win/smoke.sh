#!/usr/bin/env bash
# Smoke test of brivon-update.exe: starts it under a virtual X display and wine with no
# supported device, lets the probe check what the user sees (title, texts, the disabled
# button), saves a screenshot of the dialog and closes it.
# Usage: smoke.sh brivon-update.exe brivon_smoke_probe.exe en|zh screenshot.png
set -euo pipefail

exe="$1" probe="$2" lang="$3" shot="$4"
here="$(cd "$(dirname "$0")" && pwd)"
wine_run="$here/../../scripts/wine-run.sh"

if [ "$lang" = zh ]; then
    if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
        echo "the zh_CN.UTF-8 locale is missing (scripts/windows-build.sh makes it)" >&2
        exit 1
    fi
    export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
else
    export LANG=en_US.UTF-8 LC_ALL=C.UTF-8
fi
unset LANGUAGE LC_MESSAGES

if [ -z "${BRIVON_SMOKE_INSIDE_X:-}" ]; then
    # Restart this script inside a fresh virtual display.
    export BRIVON_SMOKE_INSIDE_X=1
    exec xvfb-run -a -s "-screen 0 640x480x24" "$0" "$@"
fi

mkdir -p "$(dirname "$shot")"
# A wine desktop window of its own, so the dialog gets wine's frame and caption.
"$wine_run" explorer "/desktop=brivon-$lang,400x300" "$exe" &
app=$!

status=0
"$wine_run" "$probe" --language "$lang" --desktop "brivon-$lang" --wait-seconds 90 || status=$?

if [ "$status" -eq 0 ]; then
    sleep 1  # let the last paint reach the screen
    window="$(xwininfo -root -tree | awk '/"brivon-update.exe"/ && !/Default IME/ && !/1x1\+/ {print $1; exit}')"
    if [ -n "$window" ]; then
        import -window "$window" "$shot"
    else
        import -window root "$shot"
    fi
    echo "screenshot: $shot"
fi

"$wine_run" "$probe" --language "$lang" --desktop "brivon-$lang" --close --wait-seconds 30 || status=$?

# The wine desktop ends with its last window; do not leave it behind if it does not.
for _ in $(seq 1 100); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app" 2>/dev/null; then
    kill "$app" 2>/dev/null || true
fi
wait "$app" 2>/dev/null || true
exit "$status"
