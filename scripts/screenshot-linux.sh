#!/usr/bin/env bash
# Takes the README's screenshots of the Linux dialog: starts brivon-update under a virtual
# X server (xvfb-run) in English and in Chinese with no gamepad, and saves what it shows.
# It uses the dialog's developer hook BRIVON_SCREENSHOT=file.png (grab once shown, then close).
# Usage: scripts/screenshot-linux.sh [build dir]   (build/release by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
binary="$build/platform/brivon-update"
if [ ! -x "$binary" ]; then
    echo "no $binary: build first (cmake --preset release && cmake --build --preset release)" >&2
    exit 1
fi
mkdir -p docs
shoot() {
    local lang="$1" out="$2"
    # A fresh, empty HID picture: no gamepad, so the button is disabled as at a first start.
    env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG="$lang" QT_QPA_PLATFORM=xcb BRIVON_SCREENSHOT="$out" \
        xvfb-run --auto-servernum --server-args="-screen 0 800x600x24 -dpi 96" "$binary"
    echo "wrote $out"
}
shoot C.UTF-8 docs/screenshot-linux-en.png
shoot zh_CN.UTF-8 docs/screenshot-linux-zh.png
