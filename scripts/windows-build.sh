#!/usr/bin/env bash
# Builds the Windows exe on Debian with mingw-w64, installing what is missing first.
# The result: build/windows/platform/win32/brivon-update.exe (needs no DLL of its own).
# Usage: scripts/windows-build.sh [target ...]   (everything by default)
#   BRIVON_BUILD_ROOT=DIR builds in DIR/windows instead of build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
          googletest wine wine64 fonts-wine xvfb xauth x11-utils imagemagick fonts-wqy-microhei locales
          # The emulated-pad tests' Linux side, built for this machine: umockdev's testbed and preload,
          # and the Linux command-line tool the Windows one is compared with.
          pkg-config libgtest-dev libumockdev-dev umockdev libhidapi-dev libudev-dev nlohmann-json3-dev libpcap-dev)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
# The Chinese smoke test runs wine with this locale.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
    "${sudo_cmd[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi

dir="${BRIVON_BUILD_ROOT:-build}/windows"
cmake --preset windows -B "$dir"
what="${*:-everything}"
if [ $# -gt 0 ]; then set -- --target "$@"; fi
cmake --build "$dir" -j"$(nproc)" "$@"
echo "Built in $dir: $what"
