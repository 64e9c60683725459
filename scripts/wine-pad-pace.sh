#!/usr/bin/env bash
# The pace of the Windows build's HID path under wine against an emulated gamepad: a dialog flash
# update of 16 KiB with its read-back (three times); the cost of one exchange and of a drain of the
# report queue, empty and with three reports queued; and the same 64 KiB flash update (with its
# read-back) and packet update through the Linux tool (hidapi) and the Windows tool under wine,
# side by side, with the Linux report path's own exchange and drain. Not a test: it prints figures
# for docs/performance.md. Run it on a quiet machine.
# Usage: scripts/wine-pad-pace.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/windows-build.sh
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "wine: $(wine --version 2>/dev/null || wine64 --version)"
build/windows/tests/win/wine-pad-tests --gtest_also_run_disabled_tests --gtest_filter='WinePace.*' | grep '^pace: '
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
