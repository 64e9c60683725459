#!/usr/bin/env bash
# The packages as a user meets them, each installed, run and removed again:
#   deb      the Debian package installed with apt-get, both programs run from /usr/bin (a
#            simulated update included), the udev rule, desktop entry, metainfo, manual pages
#            and completion where they belong; then purged, leaving nothing behind.
#   windows  the MSI installed silently under wine, the installed dialog started for the smoke
#            test and the installed command-line tool run (a simulated update included), then
#            uninstalled, leaving nothing behind; the portable zip's contents, its tool run too.
# Installs what is missing and builds the packages first (scripts/package-deb.sh,
# scripts/package-windows.sh). Run as root or with sudo available: it installs the package.
# Usage: scripts/package-test.sh [deb] [windows]   (both by default)
set -euo pipefail
cd "$(dirname "$0")/.."

parts=("$@")
if [ ${#parts[@]} -eq 0 ]; then parts=(deb windows); fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

step() { printf '\n== %s\n' "$*"; }
fail() {
    echo "package test FAILED: $*" >&2
    exit 1
}
# Paths (one a line, in $1) that exist now.
existing() { while IFS= read -r path; do if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi; done <"$1"; }

deb_round_trip() {
    scripts/package-deb.sh
    # The firmware file for the simulated update comes from our generator.
    cmake --build build/release -j"$(nproc)" --target brivon-fwgen
    local deb version
    deb="$(ls build/packages/brivon-update_*.deb)"
    version="$(dpkg-deb -f "$deb" Version)"

    if dpkg-query -W -f='${Status}' brivon-update 2>/dev/null | grep -q installed; then
        step "Removing the brivon-update installed before this test"
        "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 purge -y -qq brivon-update
    fi
    # The package's paths that are not there yet must be gone again after the purge.
    dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||; s|/$||' | grep -v '^$' >"$work/deb-paths"
    existing "$work/deb-paths" >"$work/there-before"

    step "Installing $deb"
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq "./$deb"
    dpkg -L brivon-update | grep -vx "/\." >"$work/installed"

    step "Both programs from /usr/bin"
    [ "$(command -v brivon-update-cli)" = /usr/bin/brivon-update-cli ] || fail "brivon-update-cli is not /usr/bin's"
    /usr/bin/brivon-update-cli --version
    /usr/bin/brivon-update-cli --version | grep -qx "brivon-update-cli $version (HID backend: hidapi-hidraw)" ||
        fail "brivon-update-cli --version does not name version $version and the hidapi-hidraw backend"
    [ "$(/usr/bin/brivon-update --version)" = "brivon-update $version" ] ||
        fail "brivon-update --version does not say version $version"

    step "A simulated update with the installed command-line tool"
    build/release/tools/brivon-fwgen -q -o "$work/gamepad-v1.37.dat" --version 1.37 --start 0x08003400 --chip 0x3009 \
        --pattern 4096
    BRIVON_SIM_VIRTUAL_CLOCK=1 /usr/bin/brivon-update-cli --simulate flash,chip=0x3009,version=130 --yes \
        update "$work/gamepad-v1.37.dat" >"$work/update.out"
    cat "$work/update.out"
    grep -qx "Firmware upgraded!" "$work/update.out" || fail "the simulated update did not say \"Firmware upgraded!\""

    step "The files around the programs"
    cmp data/70-brivon-update.rules /usr/lib/udev/rules.d/70-brivon-update.rules
    desktop-file-validate /usr/share/applications/brivon-update.desktop
    appstreamcli validate --no-net /usr/share/metainfo/com.brivon.update.metainfo.xml
    for size in 16 24 32 48 64 128 256; do
        file "/usr/share/icons/hicolor/${size}x${size}/apps/brivon-update.png" | grep -q "PNG image data, $size x $size" ||
            fail "no ${size}x${size} icon"
    done
    for page in brivon-update brivon-update-cli; do
        zcat "/usr/share/man/man1/$page.1.gz" | grep -q "^\.SH NAME" || fail "no manual page for $page"
    done
    bash -c 'source /usr/share/bash-completion/completions/brivon-update-cli && complete -p brivon-update-cli' >/dev/null ||
        fail "the bash completion does not load"
    echo "udev rule, desktop entry, metainfo, icons, manual pages and completion in place"

    step "Purging brivon-update"
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 purge -y -qq brivon-update
    if dpkg-query -W -f='${Status}' brivon-update 2>/dev/null | grep -q installed; then
        fail "brivon-update is still known to dpkg after the purge"
    fi
    existing "$work/installed" | grep -vxF -f "$work/there-before" >"$work/left" || true
    if [ -s "$work/left" ]; then
        cat "$work/left"
        fail "the purge left the files above behind"
    fi
    echo "Removed: nothing of it left ($(wc -l <"$work/installed") paths checked)"
}

# The command-line tool at the Windows path $1 (installed, or unzipped) run as a user runs it: its
# version and HID backend, then a whole update of a simulated flash gamepad with a firmware file of
# our generator (the replay tests' own), on the virtual clock.
windows_cli_round_trip() {
    local cli="$1" version="$2" fw
    scripts/wine-run.sh "$cli" --version | tr -d '\r' >"$work/cli-version"
    cat "$work/cli-version"
    grep -qx "brivon-update-cli $version (HID backend: win32-hid)" "$work/cli-version" ||
        fail "$cli --version does not name version $version and the win32-hid backend"
    fw="$(scripts/wine-run.sh winepath -w "$PWD/tests/replay/flash-update.dat" | tr -d '\r')"
    BRIVON_SIM_VIRTUAL_CLOCK=1 scripts/wine-run.sh "$cli" --simulate flash,chip=0x3009,version=130 --yes update "$fw" \
        >"$work/cli-update.out"
    cat "$work/cli-update.out"
    grep -qx "Firmware upgraded!" "$work/cli-update.out" || fail "the simulated update did not say \"Firmware upgraded!\""
}

windows_round_trip() {
    scripts/package-windows.sh
    # The probe that plays the user in the smoke test.
    scripts/windows-build.sh brivon_smoke_probe
    local version msi zip
    version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)"
    msi="build/packages/brivon-update-$version-x64.msi"
    zip="build/packages/brivon-update-$version-win64.zip"
    local exe=build/windows/platform/win32/brivon-update.exe
    local cli=build/windows/cli/brivon-update-cli.exe

    step "The portable zip: $zip"
    unzip -q "$zip" -d "$work/zip"
    (cd "$work/zip" && find . -type f | sort) >"$work/zip-files"
    printf '%s\n' "./brivon-update-$version-win64/brivon-update-cli.exe" "./brivon-update-$version-win64/brivon-update.exe" \
        >"$work/zip-expected"
    cmp -s "$work/zip-files" "$work/zip-expected" ||
        fail "the zip holds $(paste -sd ' ' "$work/zip-files") instead of brivon-update.exe and brivon-update-cli.exe"
    cmp "$exe" "$work/zip/brivon-update-$version-win64/brivon-update.exe"
    cmp "$cli" "$work/zip/brivon-update-$version-win64/brivon-update-cli.exe"
    windows_cli_round_trip "$(scripts/wine-run.sh winepath -w "$work/zip/brivon-update-$version-win64/brivon-update-cli.exe" |
        tr -d '\r')" "$version"

    # A wine prefix of its own, made afresh: the tests' prefixes never see an installation, and
    # nothing from an earlier run counts. No Linux menu entries for the Start-menu shortcut.
    local prefix="${HOME:-/tmp}/.wine-brivon-install"
    export WINEPREFIX="$prefix" WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
    rm -rf "$prefix"
    scripts/wine-run.sh cmd /c exit >/dev/null 2>&1 || true
    wineserver -w
    local program_dir="$prefix/drive_c/Program Files/Brivon Update"
    local msi_path product uninstall_key
    msi_path="$(scripts/wine-run.sh winepath -w "$msi" | tr -d '\r')"
    product="$(msiinfo export "$msi" Property | awk -F'\t' '$1 == "ProductCode" {print $2}' | tr -d '\r')"
    uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
    # The Start-menu entry, for all users (or the user's own menu, where wine puts it).
    shortcuts() { (cd "$prefix/drive_c" && find . -path "*/Start Menu/Programs/Brivon Update.lnk"); }
    snapshot() { (cd "$prefix/drive_c" && find . -path ./windows -prune -o -print | sort) >"$1"; }
    snapshot "$work/wine-before"

    step "Installing $msi silently under wine"
    scripts/wine-run.sh msiexec /i "$msi_path" /qn
    wineserver -w
    [ -f "$program_dir/brivon-update.exe" ] || fail "brivon-update.exe is not under Program Files"
    cmp "$exe" "$program_dir/brivon-update.exe"
    [ -f "$program_dir/brivon-update-cli.exe" ] || fail "brivon-update-cli.exe is not under Program Files"
    cmp "$cli" "$program_dir/brivon-update-cli.exe"
    [ -n "$(shortcuts)" ] || fail "no Start-menu shortcut"
    scripts/wine-run.sh reg query "$uninstall_key" /v DisplayVersion | tr -d '\r' >"$work/arp"
    grep -q "DisplayVersion.*REG_SZ.*$version\$" "$work/arp" || fail "Programs and Features does not show version $version"
    echo "Installed: $program_dir/brivon-update.exe and brivon-update-cli.exe, $(shortcuts), version $version in Programs and Features"

    step "The installed command-line tool"
    windows_cli_round_trip "C:\\Program Files\\Brivon Update\\brivon-update-cli.exe" "$version"
    wineserver -w

    step "The installed exe, for the smoke test"
    tests/win/smoke.sh "$program_dir/brivon-update.exe" build/windows/tests/win/brivon_smoke_probe.exe en \
        "$work/installed-exe-shots"
    wineserver -w

    step "Uninstalling it"
    scripts/wine-run.sh msiexec /x "$msi_path" /qn
    wineserver -w
    snapshot "$work/wine-after"
    if ! diff "$work/wine-before" "$work/wine-after"; then
        fail "the uninstallation left the files above behind (or removed some)"
    fi
    if scripts/wine-run.sh reg query "$uninstall_key" >/dev/null 2>&1; then
        fail "Programs and Features still lists Brivon Update"
    fi
    wineserver -w
    echo "Uninstalled: nothing of it left in C:\\ nor in Programs and Features"
    rm -rf "$prefix"
}

for part in "${parts[@]}"; do
    case "$part" in
        deb) deb_round_trip ;;
        windows) windows_round_trip ;;
        *) fail "unknown part '$part' (deb, windows)" ;;
    esac
done
step "Package round trips passed: ${parts[*]}"
