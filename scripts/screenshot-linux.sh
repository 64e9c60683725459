#!/usr/bin/env bash
# Takes the screenshots of the Linux dialog in docs/: brivon-update under a virtual X server
# with a real window manager, in English and in Chinese, in demo mode with a simulated
# flash-command gamepad (BRIVON_SIMULATE), driven as a user would with xdotool:
#   screenshot-linux-LANG.png           the dialog at start, the gamepad present
#   screenshot-linux-confirm-LANG.png   the confirmation, over the dialog
#   screenshot-linux-done-LANG.png      the completion box, over the dialog
#   screenshot-linux-after-LANG.png     the dialog once the box is answered
# Each picture is the window manager's frame with what it holds, so the title bar, its
# buttons and the standard buttons of the boxes are seen as a user sees them.
# Usage: scripts/screenshot-linux.sh [--wm icewm|openbox] [build dir]   (build/release by default)
# IceWM draws the buttons a window asks for; Openbox draws its own set on every window.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

wm=icewm
if [ "${1:-}" = "--wm" ]; then
    wm="$2"
    shift 2
fi
build="${1:-build/release}"
binary="$build/platform/brivon-update"
fwgen="$build/tools/brivon-fwgen"
if [ ! -x "$binary" ] || [ ! -x "$fwgen" ]; then
    echo "no $binary or $fwgen: build first (cmake --preset release && cmake --build --preset release)" >&2
    exit 1
fi

if [ -z "${BRIVON_SCREENSHOT_INSIDE_X:-}" ]; then
    # What the pictures need: the window manager, the X tools, ImageMagick, the locales.
    scripts/setup-deps.sh "$wm" xdotool x11-utils imagemagick locales
    if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
        sudo_cmd=()
        if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
        "${sudo_cmd[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
    fi
    export BRIVON_SCREENSHOT_INSIDE_X=1
    exec xvfb-run --auto-servernum --server-args="-screen 0 800x600x24 -dpi 96" "$0" --wm "$wm" "$build"
fi

# A home of its own: the window manager starts with its defaults and leaves nothing behind.
work="$(mktemp -d)"
app="" wm_pid=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# IceWM's title font as a desktop's: small enough for the dialog's title with the pad's version.
mkdir -p "$HOME/.icewm"
printf 'TitleFontNameXft="sans-serif:size=8"\n' >"$HOME/.icewm/preferences"
"$wm" >"$work/wm.log" 2>&1 &
wm_pid=$!
for _ in $(seq 1 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
sleep 1  # announced is not yet managing: give it a moment to settle

firmware="$work/gamepad-v1.37.dat"
"$fwgen" -q -o "$firmware" --version 1.37 --start 0x08003400 --chip 0x3009 --pattern 16384

# The visible windows of process $app other than those given, one per line.
other_windows() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
        case " $* " in *" $id "*) ;; *) echo "$id" ;; esac
    done
}
# Waits for a new visible window of the dialog's process and prints its id.
wait_window() {
    local id
    for _ in $(seq 1 200); do
        id="$(other_windows "$@" | head -n 1)"
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "no new window appeared" >&2
    return 1
}
# The frame of a window on the screen, the window manager's border and title bar included:
# "x y width height".
frame() {
    local left=0 right=0 top=0 bottom=0 extents
    extents="$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')"
    if [ -n "$extents" ]; then IFS=, read -r left right top bottom <<<"$extents"; fi
    xwininfo -id "$1" | awk -v l="$left" -v r="$right" -v t="$top" -v b="$bottom" '
        /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /^ *Width/ {w=$NF} /^ *Height/ {h=$NF}
        END {print x - l, y - t, w + l + r, h + t + b}'
}
# A picture of the screen around the frames of the given windows.
shoot() {
    local out="$1" x0=100000 y0=100000 x1=0 y1=0 x y w h id
    shift
    sleep 0.5  # let the last paint reach the screen
    for id in "$@"; do
        read -r x y w h < <(frame "$id")
        ((x < x0)) && x0=$x
        ((y < y0)) && y0=$y
        ((x + w > x1)) && x1=$((x + w))
        ((y + h > y1)) && y1=$((y + h))
    done
    import -window root -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage "$root/docs/$out"
    echo "wrote docs/$out"
}
# Clicks the point at fractions (per mille) of a window's inside.
click() {
    local id="$1" fx="$2" fy="$3" X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$id")"
    xdotool mousemove "$((X + WIDTH * fx / 1000))" "$((Y + HEIGHT * fy / 1000))" click 1
}

take() {
    local lang="$1" suffix="$2" dialog files confirm done
    (cd "$work" && env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG="$lang" QT_QPA_PLATFORM=xcb \
        BRIVON_SIMULATE="flash,chip=0x3009,version=130,latency-us=1000" "$root/$binary") &
    app=$!
    dialog="$(wait_window)"
    # A window the window manager has taken carries its frame's extents.
    for _ in $(seq 1 100); do
        xprop -id "$dialog" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '=' && break
        sleep 0.1
    done
    if ! xprop -id "$dialog" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; then
        echo "$wm did not take the dialog's window (its log follows):" >&2
        cat "$work/wm.log" >&2
        exit 1
    fi
    sleep 1  # the version query at start
    shoot "screenshot-linux-$suffix.png" "$dialog"

    # The update button (the template puts it at 109..131 of 138 dialog units down).
    click "$dialog" 500 870
    files="$(wait_window "$dialog")"
    xdotool windowactivate --sync "$files" 2>/dev/null || true
    xdotool type --delay 10 "$firmware"
    xdotool key Return
    confirm="$(wait_window "$dialog" "$files")"
    shoot "screenshot-linux-confirm-$suffix.png" "$dialog" "$confirm"
    xdotool windowactivate --sync "$confirm" 2>/dev/null || true
    xdotool key Return  # OK
    done="$(wait_window "$dialog" "$files" "$confirm")"
    shoot "screenshot-linux-done-$suffix.png" "$dialog" "$done"
    xdotool windowactivate --sync "$done" 2>/dev/null || true
    xdotool key Return
    while [ -n "$(other_windows "$dialog")" ]; do sleep 0.1; done
    shoot "screenshot-linux-after-$suffix.png" "$dialog"

    kill "$app"
    wait "$app" 2>/dev/null || true
    app=""
}

take C.UTF-8 en
take zh_CN.UTF-8 zh
