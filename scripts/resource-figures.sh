#!/usr/bin/env bash
# Resource figures of the tools, with public tools only (/usr/bin/time -v from the package
# "time", heaptrack, the benchmark binaries):
#   - peak memory of the command-line tool for updates of 1 KiB to 16 MiB (simulated flash
#     gamepad, on the virtual clock), and its heap at the peak split by heaptrack into the tool's
#     and the simulated gamepad's (which keeps the flash it was written, in the same process);
#   - peak memory of the desktop dialog for a 1 MiB update (brivon-dialog-measure: the same
#     window and controller, answered by a program instead of a person);
#   - peak memory of the dialog shown with no device, and its time from start to shown;
#   - time and peak memory of the command-line tool's `info` and `update` of junk: files of
#     zeros, 1 MiB and 64 MiB (the largest file taken), which it refuses.
# The dialog runs on Qt's offscreen platform so that no display is needed.
# Usage: scripts/resource-figures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh time heaptrack
cmake --preset release >/dev/null
targets=(brivon-update brivon-dialog-measure brivon-fwgen brivon-bench)
if grep -q add_executable cli/CMakeLists.txt 2>/dev/null; then
    targets+=(brivon-update-cli)
fi
cmake --build --preset release -j"$(nproc)" --target "${targets[@]}" >/dev/null

bin=build/release
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Peak resident memory (MiB) of a command, from /usr/bin/time -v; the command's own output goes
# to $work/out.
peak_mib() {
    /usr/bin/time -v -o "$work/time" "$@" >"$work/out" 2>&1 || {
        echo "failed: $*" >&2
        cat "$work/out" >&2
        return 1
    }
    awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time"
}

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -n1), $(nproc) cores, Linux $(uname -r);" \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo

echo "| figure | value |"
echo "|---|---|"

# The heap at its peak, from heaptrack, in MiB: "tool T, simulated gamepad S", where S is what
# was allocated under the simulated gamepad's code (its flash pages and the record of its writes).
heap_split() {
    rm -f "$work"/heap.*
    heaptrack -o "$work/heap" "$@" >"$work/out" 2>&1 || {
        echo "failed under heaptrack: $*" >&2
        cat "$work/out" >&2
        return 1
    }
    heaptrack_print "$work"/heap.* --flamegraph-cost-type peak -F "$work/stacks" >/dev/null 2>&1
    awk '{ if ($0 ~ /brivon::sim::/) sim += $NF; else tool += $NF }
         END { printf "tool %.2f, simulated gamepad %.2f", tool / 1048576, sim / 1048576 }' "$work/stacks"
}

# The command-line tool: images of 1 KiB to 16 MiB onto a simulated flash gamepad (chip 0x3009),
# on the virtual clock: the same reports as on the real clock, without the waits.
cli="$bin/cli/brivon-update-cli"
if [ -x "$cli" ]; then
    for kib in 1 1024 4096 16384; do
        "$bin/tools/brivon-fwgen" -q -o "$work/fw.dat" --version 3.10 --chip 0x3009 --start 0x08003400 \
            --pattern $((kib * 1024))
        run=("$cli" --yes --simulate flash,chip=0x3009,version=300 update "$work/fw.dat")
        size="$kib KiB"
        [ "$kib" -ge 1024 ] && size="$((kib / 1024)) MiB"
        mib=$(BRIVON_SIM_VIRTUAL_CLOCK=1 peak_mib "${run[@]}")
        heap=$(BRIVON_SIM_VIRTUAL_CLOCK=1 heap_split "${run[@]}")
        echo "| command-line tool, $size flash update: peak memory | $mib MiB (heap at the peak, MiB: $heap) |"
    done
    # Junk: zeros, read as an empty section every 28 bytes, refused with what `info` reads in them
    # (a sparse file: its reads come from memory, as a file read a moment before would).
    for zeros in 1 64; do
        truncate -s "${zeros}M" "$work/zeros.dat"
        for command in info update; do
            run=("$cli" info "$work/zeros.dat")
            [ "$command" = update ] && run=("$cli" --yes --simulate flash,chip=0x3009,version=300 update "$work/zeros.dat")
            BRIVON_SIM_VIRTUAL_CLOCK=1 /usr/bin/time -v -o "$work/time" "${run[@]}" >"$work/out" 2>&1 || true
            figures=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = t[n] + 60 * t[n - 1] }
                                  /Maximum resident set size/ { m = $2 / 1024 }
                                  END { printf "%.2f s, %.1f MiB peak", s, m }' "$work/time")
            echo "| command-line tool, \`$command\` of $zeros MiB of zeros (refused) | $figures |"
        done
    done
else
    echo "| command-line tool, 1 MiB flash update: peak memory | skipped: this tree has no brivon-update-cli yet |"
fi

# The dialog: a whole 1 MiB update, flash and packet; and a 1 KiB one, which shows what the file
# dialog and the message boxes cost without an image worth the name.
for run in "flash 1024 1 MiB" "packet 1024 1 MiB" "flash 1 1 KiB"; do
    set -- $run
    mib=$(peak_mib "$bin/bench/brivon-dialog-measure" --family "$1" --size-kib "$2")
    took=$(sed -n 's/.* in \([0-9.]*\) s$/\1/p' "$work/out")
    echo "| dialog, $3 $4 $1 update: peak memory | $mib MiB (update took $took s at latency 0) |"
done

# The dialog with no device: memory once shown, and time from start to shown (median of 5; the
# time includes the process's exit).
mib=$(BRIVON_QUIT_WHEN_SHOWN=1 peak_mib "$bin/platform/brivon-update")
echo "| dialog shown, no device: peak memory | $mib MiB |"
times=()
for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    BRIVON_QUIT_WHEN_SHOWN=1 "$bin/platform/brivon-update" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)
echo "| dialog, start to shown (and closed), no device: median of 5 | $median ms (runs: ${times[*]} ms) |"

# The benchmark's in-process update, the tool and the simulated gamepad together.
mib=$(peak_mib "$bin/bench/brivon-bench" --family flash --size-kib 1024 --latency-us 0)
echo "| brivon-bench, one 1 MiB flash update in process: peak memory | $mib MiB |"
