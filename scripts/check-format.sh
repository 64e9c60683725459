#!/usr/bin/env bash
# Fails when a C++ source is not laid out as .clang-format says. Fix with:
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
