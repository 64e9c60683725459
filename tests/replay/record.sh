#!/usr/bin/env bash
# Records the transcripts in this folder: whole updates of our own simulated gamepads on the
# virtual clock, each with the firmware file brivon-fwgen made for it, and the copy that must fail
# its replay, one byte of one written report changed. The tests replay them (tests/cli); run this
# again when a change to the tool changes the reports it writes, and commit what it writes.
# Usage: tests/replay/record.sh [BUILD_DIR]   (build/release by default; it needs brivon-update-cli
# and brivon-fwgen built there)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/release}" && pwd)
cli=$build/cli/brivon-update-cli
fwgen=$build/tools/brivon-fwgen
export BRIVON_SIM_VIRTUAL_CLOCK=1 LC_ALL=C LANG=C
unset LANGUAGE
cd "$here"

# record NAME DEVICE FWGEN-OPTION...: NAME.dat from the options, NAME.jsonl from its update.
record() {
    local name=$1 device=$2
    shift 2
    "$fwgen" -q -o "$name.dat" "$@"
    if ! output=$("$cli" --simulate "$device" --yes --transcript "$name.jsonl" update "$name.dat" 2>&1); then
        echo "$output" >&2
        exit 1
    fi
    echo "recorded $name.jsonl ($(wc -l <"$name.jsonl") lines)"
}

record flash-update "flash,chip=0x3009,version=130,latency-us=250" \
    --version 137 --start 0x08003400 --chip 0x3009 --pattern 200 --seed 11
record flash-group-update "flash,chip=0x5111,version=130,latency-us=250" \
    --version 138 --beta 1 --start 0x01018000 --chip 0x5111 --pattern 150 --seed 12
record packet-update "packet,family=0x0105,variant=1,type=1,version=130,latency-us=250" \
    --version 138 --beta 2 --pattern 100 --seed 13

# The 4th report the tool writes to the packet pad carries the image's first piece: its byte 20
# (counted from the report id, 0) is changed, as if the file had been another one.
awk -v report=4 -v byte=20 '
    /"dir":"out"/ && ++outs == report {
        at = index($0, "\"report\":\"") + length("\"report\":\"") + 2 * byte + 1
        digit = substr($0, at, 1)
        $0 = substr($0, 1, at - 1) (digit == "0" ? "1" : "0") substr($0, at + 1)
    }
    { print }
' packet-update.jsonl >packet-update-edited.jsonl
echo "wrote packet-update-edited.jsonl (report 4, byte 20 changed)"
