#!/usr/bin/env bash
# Builds the Windows packages of brivon-update.exe on Debian: the MSI installer (msitools'
# wixl) and the portable zip, from the Windows cross build (building what is missing first).
# The results: build/packages/brivon-update-VERSION-x64.msi and brivon-update-VERSION-win64.zip
# Usage: scripts/package-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# wixl builds the installer; msiinfo (msitools) reads it back below.
scripts/setup-deps.sh wixl msitools zip unzip
scripts/windows-build.sh

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)"
cmake --build --preset windows --target brivon_msi
mkdir -p build/packages
rm -f build/packages/brivon-update-*-x64.msi build/packages/brivon-update-*-win64.zip
cp "build/windows/brivon-update-$version-x64.msi" build/packages/
cpack --config build/windows/CPackConfig.cmake -B build/packages
rm -rf build/packages/_CPack_Packages

# The installer carries the program's version, which Programs and Features shows and
# upgrades compare.
msi="build/packages/brivon-update-$version-x64.msi"
msiinfo export "$msi" Property | grep -q "^ProductVersion	$version" ||
    { echo "$msi does not carry ProductVersion $version" >&2; exit 1; }
echo "Built: $msi build/packages/brivon-update-$version-win64.zip"
