#!/usr/bin/env bash
# The main job: installs what is missing, builds the command-line tool and our firmware
# generator, makes a firmware file with the generator and runs complete updates of the
# simulated gamepad (both bootloader families) on the real clock, as a user would: one after the
# other, one replayed from its transcript, and both at once.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target brivon-update-cli brivon-fwgen

cli=build/release/cli/brivon-update-cli
fwgen=build/release/tools/brivon-fwgen
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
firmware="$work/gamepad-v1.37.dat"

step() { printf '\n== %s\n' "$*"; }
# Shows each command as it would be typed (the tools by name, the work directory as $work),
# then runs it, so every line of output has its command above it.
run() {
    local program="$1" shown arg
    shift
    shown="$(basename "$program")"
    for arg in "$@"; do
        arg="${arg//"$work"/\$work}"
        if [[ "$arg" =~ ^[][A-Za-z0-9_./:,=+\$-]+$ ]]; then shown+=" $arg"; else shown+=" $(printf '%q' "$arg")"; fi
    done
    printf '$ %s\n' "$shown"
    "$program" "$@"
}

step "A firmware file made by our own generator (brivon-fwgen)"
echo "(\$work is $work, removed at the end)"
run "$fwgen" -q -o "$firmware" --version 1.37 --start 0x08003400 --chip 0x3009 --pattern 4096
run "$cli" info "$firmware"

# Each answer of the simulated gamepad arrives 1 ms after its request, as over USB.
flash_pad="flash,chip=0x3009,version=130,latency-us=1000"
packet_pad="packet,family=0x0105,variant=1,type=1,version=130,latency-us=1000"

step "The simulated gamepad with the flash-command bootloader: $flash_pad"
run "$cli" --simulate "$flash_pad" list
run "$cli" --simulate "$flash_pad" version
run "$cli" --simulate "$flash_pad" --yes --transcript "$work/flash.jsonl" update "$firmware"
echo "($(grep -c '"dir":"\(out\|in\)"' "$work/flash.jsonl") reports exchanged; --transcript wrote each of them)"

step "The simulated gamepad with the packet bootloader: $packet_pad"
run "$cli" --simulate "$packet_pad" list
run "$cli" --simulate "$packet_pad" version
run "$cli" --simulate "$packet_pad" --yes --transcript "$work/packet.jsonl" update "$firmware"
echo "($(grep -c '"dir":"\(out\|in\)"' "$work/packet.jsonl") reports exchanged)"

step "The flash update again, its transcript standing in for the gamepad (--replay)"
run "$cli" --replay "$work/flash.jsonl" --yes update "$firmware"

step "Both gamepads at once (--all), one worker each"
run "$cli" --simulate "$flash_pad" --simulate "$packet_pad" --yes --all update "$firmware"

step "Done: both gamepads were updated to 1.37"
