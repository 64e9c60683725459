#!/usr/bin/env bash
# The bash completion of brivon-update-cli, called as bash calls it: the words typed so far in
# COMP_WORDS (with "--opt=value" split at "=" as bash splits it), the answers in COMPREPLY.
# Usage: completion_test.sh COMPLETION_FILE
set -uo pipefail

# shellcheck source=/dev/null
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir firmware
touch fw.dat old.dat notes.txt pad.jsonl pad.pcapng bus.pcap firmware/inner.dat

failures=0
# expect "WORDS TYPED" "EXPECTED ANSWERS" (sorted, space-separated); a typed line ending in a
# space completes a new, empty word.
expect() {
    local line=$1 want=$2 got
    read -ra COMP_WORDS <<<"brivon-update-cli $line"
    if [[ $line == *" " || -z $line ]]; then COMP_WORDS+=(""); fi
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _brivon_update_cli
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
    if [[ $got != "$want" ]]; then
        echo "FAIL: brivon-update-cli $line<TAB>: got '$got', want '$want'"
        failures=$((failures + 1))
    fi
}

# Commands first, options when a dash is typed.
expect "" "info list update version"
expect "u" "update"
expect "--v" "--version"
expect "list --t" "--trace --transcript"
# Firmware files and directories for info and update, one file only.
expect "update " "firmware fw.dat old.dat"
expect "info o" "old.dat"
expect "--yes update fw.dat " ""
expect "list " ""
# An option's value is not taken for the command, written either way.
expect "--simulate flash " "info list update version"
expect "--simulate = flash --wait 3 u" "update"
expect "--transcript log.jsonl update " "firmware fw.dat old.dat"
# --simulate: the family, then that family's settings after each comma.
expect "--simulate " "flash, packet,"
expect "--simulate = p" "packet,"
expect "--simulate flash,c" "flash,chip-id-silent flash,chip="
expect "--simulate flash,chip=0x3009,d" "flash,chip=0x3009,denied flash,chip=0x3009,drop-write="
expect "--simulate packet,d" "packet,denied"
expect "--simulate packet,type=1,fa" "packet,type=1,fail-after= packet,type=1,family="
expect "--simulate flash,fa" ""
expect "--simulate = flash,chip=1,sil" "flash,chip=1,silent flash,chip=1,silent-after="
# --transcript takes any file name; --wait a number.
expect "--transcript n" "notes.txt"
expect "--wait " ""
# The options of several pads, JSON and replay; --replay takes transcripts and captures (and
# directories).
expect "--al" "--all --allow-older --allow-reinstall"
expect "--j" "--json"
expect "--no" "--no-verify"
expect "--replay " "bus.pcap firmware pad.jsonl pad.pcapng"
expect "--replay = p" "pad.jsonl pad.pcapng"
expect "--replay pad.jsonl --device /dev/hidraw3 u" "update"
expect "--device " ""
expect "update --all " "firmware fw.dat old.dat"

if ((failures > 0)); then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "all completion cases passed"
