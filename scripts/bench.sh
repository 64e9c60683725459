#!/usr/bin/env bash
# Installs what is missing, builds the release benchmark and runs it: whole updates against the
# simulated bootloaders on the real clock, timed against the protocol's floor.
# Usage: scripts/bench.sh [brivon-bench options]   (scripts/bench.sh --help lists them)
# The default table (both families, 64 KiB to 1 MiB, latency 0, 250 µs and 1 ms) takes about
# two minutes. Run it on a quiet machine: other busy processes delay every wake-up.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target brivon-bench >/dev/null

machine() {
    local model cores
    model=$(lscpu | sed -n 's/^Model name: *//p' | head -n1)
    cores=$(nproc)
    echo "Machine: ${model:-unknown CPU}, ${cores} cores, Linux $(uname -r); load average $(cut -d' ' -f1-3 /proc/loadavg)"
}
case " $* " in
*" --help "* | *" -h "*) ;;
*) machine; echo ;;
esac
status=0
build/release/bench/brivon-bench "$@" || status=$?
case " $* " in
*" --help "* | *" -h "*) ;;
*) echo; echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)" ;;
esac
exit "$status"
