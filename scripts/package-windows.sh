#!/usr/bin/env bash
# Builds the Windows packages on Debian: the MSI installer (msitools' wixl) and the portable zip,
# both with the dialog and the command-line tool, from the Windows cross build (building what goes
# into them first), and checks the protections and the kind of their programs.
# The results: build/packages/brivon-update-VERSION-x64.msi and brivon-update-VERSION-win64.zip
# Usage: scripts/package-windows.sh
#   BRIVON_BUILD_ROOT=DIR builds in DIR/windows and writes DIR/packages instead of build/...
set -euo pipefail
cd "$(dirname "$0")/.."

# wixl builds the installer, msibuild (msitools) sets its package code and msiinfo reads it back;
# faketime gives both the sources' date.
scripts/setup-deps.sh wixl msitools faketime zip unzip
scripts/windows-build.sh brivon_package_contents

root="${BRIVON_BUILD_ROOT:-build}"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/windows/CMakeCache.txt")"
mkdir -p "$root/packages"
rm -f "$root"/packages/brivon-update-*-x64.msi "$root"/packages/brivon-update-*-win64.zip
cp "$root/windows/brivon-update-$version-x64.msi" "$root/packages/"
cpack --config "$root/windows/CPackConfig.cmake" -B "$root/packages"
rm -rf "$root/packages/_CPack_Packages"
msi="$root/packages/brivon-update-$version-x64.msi"
zip="$root/packages/brivon-update-$version-win64.zip"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The installer carries the program's version, which Programs and Features shows and
# upgrades compare.
msiinfo export "$msi" Property >"$work/properties"
grep -q "^ProductVersion	$version" "$work/properties" ||
    { echo "$msi does not carry ProductVersion $version" >&2; exit 1; }
# Every program keeps the protections Windows gives: address space layout randomisation with
# 64-bit addresses (its relocations kept, so that it can be moved) and no code run from data.
unzip -q "$zip" -d "$work"
for exe in "$work"/*/*.exe; do
    x86_64-w64-mingw32-objdump -p "$exe" >"$work/headers"
    for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
        grep -q "^[[:space:]]*$flag\$" "$work/headers" ||
            { echo "$(basename "$exe") is linked without $flag" >&2; exit 1; }
    done
    if grep -q "relocations stripped" "$work/headers"; then
        echo "$(basename "$exe") has lost its relocations: Windows cannot move it" >&2
        exit 1
    fi
    # The dialog a windows program, the command-line tool a console one (Windows gives it the
    # console it is started from); each with its manifest (long paths, the tested versions).
    case "$(basename "$exe")" in
        brivon-update-cli.exe) subsystem="(Windows CUI)" ;;
        *) subsystem="(Windows GUI)" ;;
    esac
    grep -q "^Subsystem.*$subsystem" "$work/headers" ||
        { echo "$(basename "$exe") is not a $subsystem program" >&2; exit 1; }
    grep -aq "longPathAware" "$exe" || { echo "$(basename "$exe") carries no manifest" >&2; exit 1; }
done
echo "Built: $msi $zip"
