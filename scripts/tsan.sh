#!/usr/bin/env bash
# Builds the core test suite with ThreadSanitizer and runs the tests in which the update worker
# runs on its own thread beside the UI thread: whole updates of both families, the fault matrix
# (device notices, unplugging and a close during updates), notices with version queries around
# running updates, and the dialog's start, close and device-change handling.
# Usage: scripts/tsan.sh [gtest filter]
set -euo pipefail
cd "$(dirname "$0")/.."
filter="${1:-Concurrency.*:FaultMatrix*:BadFiles.*:PacketUpdate.*:FlashUpdate.*:Dialog*}"
scripts/setup-deps.sh
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$(nproc)" --target brivon_tests
# halt_on_error: the first race fails the run.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
    build/tsan/tests/brivon_tests --gtest_filter="$filter" --gtest_brief=1
