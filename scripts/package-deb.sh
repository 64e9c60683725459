#!/usr/bin/env bash
# Builds the Debian package brivon-update from the release build (building what is missing
# first), then checks it with lintian and the metainfo with appstreamcli.
# The result: build/packages/brivon-update_VERSION_ARCH.deb
# Usage: scripts/package-deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# help2man writes the manual pages; dpkg-shlibdeps (dpkg-dev) and file find the libraries
# the programs need; lintian and appstream check the result.
scripts/setup-deps.sh help2man dpkg-dev file lintian appstream desktop-file-utils

# The same sources give the same package: its dates are those of the last commit.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"
    export SOURCE_DATE_EPOCH
fi

cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
rm -f build/packages/brivon-update_*.deb
cpack --config build/release/CPackConfig.cmake -B build/packages
rm -rf build/packages/_CPack_Packages
deb="$(ls build/packages/brivon-update_*.deb)"

# No error and no warning; what the package keeps on purpose is overridden inside it, with the reason.
lintian --fail-on error,warning "$deb"
# The metainfo, desktop entry and icons as they are in the package, and how they fit together.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
appstreamcli validate-tree --no-net "$work"
desktop-file-validate "$work"/usr/share/applications/brivon-update.desktop
echo "Built: $deb"
