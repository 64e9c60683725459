#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, if any is missing.
# Usage: scripts/setup-deps.sh [extra package ...]
set -euo pipefail

# qt6-translations-l10n: Qt's own buttons in Chinese; libxkbcommon-dev: what Qt's CMake
# package looks for (without it configuring says "Could NOT find XKB").
# wixl, msitools, faketime, gcab: the test of how the Windows installer is built.
# libpcap-dev: the command-line tool replays USB captures; tshark (with text2pcap): the tests open
# the captures it writes and make captures of their own.
packages=(cmake g++ make pkg-config clang-format libgtest-dev
          qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libxkbcommon-dev libxcb1-dev libhidapi-dev libudev-dev
          libumockdev-dev umockdev nlohmann-json3-dev libpcap-dev tshark
          xvfb xauth fonts-wqy-microhei locales wixl msitools faketime gcab "$@")
# Locales the tests run under: Chinese texts, and a decimal comma that must not reach the figures.
locales=(zh_CN de_DE)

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
    # wireshark-common asks whether users may capture; answered before it asks (no), and through
    # env so that sudo does not drop the non-interactive front end.
    echo "wireshark-common wireshark-common/install-setuid boolean false" | "${sudo_cmd[@]}" debconf-set-selections
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
for l in "${locales[@]}"; do
    if ! locale -a 2>/dev/null | grep -qix "$l.utf8"; then
        "${sudo_cmd[@]}" localedef -i "$l" -f UTF-8 "$l.UTF-8"
    fi
done
# And Chinese in a character set other than UTF-8: the command-line tool converts its output.
if ! locale -a 2>/dev/null | grep -qix "zh_CN.gb18030"; then
    "${sudo_cmd[@]}" localedef -i zh_CN -f GB18030 zh_CN.GB18030
fi
