#!/usr/bin/env bash
# The main job: installs what is missing, builds the tools, generates a firmware
# file with our own generator and runs a complete update against the simulated gamepad.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
build/release/tests/brivon_tests --gtest_brief=1
