#!/usr/bin/env bash
# Builds the Debian package brivon-update from the release build (building what goes into it
# first), then checks it: lintian, the programs' hardening, the metainfo and the desktop entry.
# The result: build/packages/brivon-update_VERSION_ARCH.deb
# Usage: scripts/package-deb.sh
#   BRIVON_BUILD_ROOT=DIR builds in DIR/release and writes DIR/packages instead of build/...
set -euo pipefail
cd "$(dirname "$0")/.."

# help2man writes the manual pages; dpkg-shlibdeps (dpkg-dev) and file find the libraries
# the programs need; lintian, hardening-check (devscripts) and appstream check the result.
scripts/setup-deps.sh help2man dpkg-dev file lintian devscripts appstream desktop-file-utils

root="${BRIVON_BUILD_ROOT:-build}"
cmake --preset release -B "$root/release" >/dev/null
cmake --build "$root/release" -j"$(nproc)" --target brivon_package_contents
rm -f "$root"/packages/brivon-update_*.deb
# CPack gives the .deb's members the modes of the files it writes for them.
(umask 0022 && cpack --config "$root/release/CPackConfig.cmake" -B "$root/packages")
rm -rf "$root/packages/_CPack_Packages"
deb="$(ls "$root"/packages/brivon-update_*.deb)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# No error and no warning; what the package keeps on purpose is overridden inside it, with the
# reason. Its notes are shown, and none may be about hardening: lintian tells missing hardening
# only as a note.
lintian -I --fail-on error,warning "$deb" | tee "$work/lintian"
if grep -q "hardening-" "$work/lintian"; then
    echo "$deb: a program lacks the distribution's hardening (lintian's notes above)" >&2
    exit 1
fi
dpkg-deb -x "$deb" "$work/root"
# Every program hardened as Debian's own: stack protector, fortified libc calls, full RELRO with
# immediate binding, PIE. Not control-flow protection: Debian 12 builds nothing with it, and its C
# runtime's start files, linked into every program, lack the marks a program needs to carry it.
# (hardening-check reads readelf's English.)
LC_ALL=C hardening-check --nocfprotection "$work"/root/usr/bin/*
# The metainfo, desktop entry and icons as they are in the package, and how they fit together.
appstreamcli validate-tree --no-net "$work/root"
desktop-file-validate "$work"/root/usr/share/applications/brivon-update.desktop
echo "Built: $deb"
