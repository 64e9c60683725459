#!/usr/bin/env bash
# Smoke test of brivon-update.exe under a virtual X display and wine, looked at by the probe
# program from outside.
#  - Without FAMILY: no supported device; the probe checks what the user sees (title, texts,
#    the disabled button), a screenshot of the dialog is saved, the dialog is closed.
#  - With FAMILY (flash or packet): the exe runs in demo mode with that simulated gamepad and the
#    probe makes a whole update through the dialog; screenshots of the confirmation, the
#    completion box and the dialog after it are saved. flash-unverified: a flash pad that answers
#    no read of its image, whose completion box says it was not verified.
# Usage: smoke.sh brivon-update.exe brivon_smoke_probe.exe en|zh SCREENSHOT-DIR [flash|flash-unverified|packet]
set -euo pipefail

exe="$1" probe="$2" lang="$3" shots="$4" family="${5:-}"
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

mkdir -p "$shots"
desktop="brivon-$lang${family:+-$family}"

# A screenshot of the dialog's window alone (start), or of the whole wine desktop trimmed to
# what is on it (the dialog with the box it owns).
screenshot() {
    local out="$1" what="$2" window
    sleep 0.5  # let the last paint reach the screen
    if [ "$what" = dialog ]; then
        window="$(xwininfo -root -tree | awk '/"brivon-update.exe"/ && !/Default IME/ && !/1x1\+/ {print $1; exit}')"
        import -window "${window:-root}" "$out"
    else
        window="$(xwininfo -root -tree | awk -v name="\"$desktop - Wine desktop\"" 'index($0, name) {print $1; exit}')"
        import -window "${window:-root}" -trim +repage "$out"
    fi
    echo "screenshot: $out"
}

# Demo mode: the simulated gamepad answers each report after 1 ms, as over USB, on the real
# clock; the probe's firmware file (version 1.37, 16 KiB) keeps the update to a second or two.
device_version=130
probe_update=(--update "${family%-unverified}")
case "$family" in
    "") unset BRIVON_SIMULATE ;;
    flash) export BRIVON_SIMULATE="flash,chip=0x3009,version=$device_version,latency-us=1000" ;;
    flash-unverified)
        export BRIVON_SIMULATE="flash,chip=0x3009,version=$device_version,latency-us=1000,read-protected"
        probe_update+=(--not-verified)
        ;;
    packet) export BRIVON_SIMULATE="packet,family=0x0105,variant=1,type=1,version=$device_version,latency-us=1000" ;;
    *) echo "unknown family '$family' (flash, flash-unverified or packet)" >&2; exit 2 ;;
esac

# A wine desktop window of its own, so the dialog gets wine's frame and caption.
"$wine_run" explorer "/desktop=$desktop,480x320" "$exe" &
app=$!

status=0
if [ -z "$family" ]; then
    "$wine_run" "$probe" --language "$lang" --desktop "$desktop" --wait-seconds 90 || status=$?
    if [ "$status" -eq 0 ]; then
        screenshot "$shots/screenshot-windows-$lang.png" dialog
    fi
else
    # The probe says "shot NAME" when something is to be pictured and waits for a line back.
    pipes="$(mktemp -d)"
    mkfifo "$pipes/to-probe" "$pipes/from-probe"
    "$wine_run" "$probe" --language "$lang" --desktop "$desktop" --wait-seconds 90 "${probe_update[@]}" --close \
        --device-version "$device_version" --file-version 137 <"$pipes/to-probe" >"$pipes/from-probe" 2>&1 &
    probe_pid=$!
    exec 3>"$pipes/to-probe" 4<"$pipes/from-probe"
    while IFS= read -r line <&4; do
        line="${line%$'\r'}"
        echo "$line"
        if [[ "$line" == "shot "* ]]; then
            screenshot "$shots/screenshot-windows-$family-${line#shot }-$lang.png" desktop
            echo go >&3
        fi
    done
    exec 3>&- 4<&-
    rm -rf "$pipes"
    wait "$probe_pid" || status=$?
fi
if [ -z "$family" ]; then
    "$wine_run" "$probe" --language "$lang" --desktop "$desktop" --close --wait-seconds 30 || status=$?
fi

# The wine desktop ends with its last window; do not leave it behind if it does not.
for _ in $(seq 1 100); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$app" 2>/dev/null; then
    kill "$app" 2>/dev/null || true
fi
wait "$app" 2>/dev/null || true
# The next test starts its own desktop: let this one's wine processes and server end first.
timeout 30 "$wine_run" wineserver -w || true
exit "$status"
