#!/usr/bin/env bash
# The installer as packaging/windows/BuildMsi.cmake builds it from the real .wxs and a few bytes
# standing in for each program (the dialog and the command-line tool):
# - built again later (three days on the clock), in another folder and time zone, from a copy of
#   the program with another file time: the same file, byte for byte;
# - its summary dated at SOURCE_DATE_EPOCH, the cabinet's file time too;
# - from a program changed by one byte: another package code (Windows Installer takes two
#   installers with one package code for the same file), the same product code.
# Usage: msi_build_test.sh CMAKE BUILD_MSI_CMAKE WXS_IN WIXL MSIBUILD MSIINFO FAKETIME GCAB
set -uo pipefail

cmake=$1 build_msi=$2 wxs_in=$3 wixl=$4 msibuild=$5 msiinfo=$6 faketime=$7 gcab=$8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
upgrade_code=1e6eb586-cd0a-40d5-93b9-921da9a7b8aa
epoch=1700000000 # 2023-11-14 22:13:20 UTC
sed -e 's/@PROJECT_VERSION@/2.30/' -e "s/@BRIVON_UPGRADE_CODE@/$upgrade_code/" \
    -e 's/@BRIVON_PRODUCT_CODE@/6A3B5E0C-1D2F-5A4B-8C7D-9E0F1A2B3C4D/' "$wxs_in" >"$work/brivon-update.wxs"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# build NAME PROGRAM_BYTES [command prefix...]: builds $work/NAME.msi from a dialog holding the bytes
# (and the same stand-in command-line tool each time)
build() {
    local name=$1 bytes=$2
    shift 2
    mkdir -p "$work/$name"
    printf '%s' "$bytes" >"$work/$name/brivon-update.exe"
    printf '%s' 'MZ stand-in tool' >"$work/$name/brivon-update-cli.exe"
    "$@" "$cmake" -DWIXL="$wixl" -DMSIBUILD="$msibuild" -DMSIINFO="$msiinfo" -DFAKETIME="$faketime" \
        -DWXS="$work/brivon-update.wxs" -DMSI="$work/$name.msi" \
        -DPROGRAMS="$work/$name/brivon-update.exe;$work/$name/brivon-update-cli.exe" \
        -DSTAGE="$work/$name/stage" -DUPGRADE_CODE="$upgrade_code" -DSOURCE_DATE_EPOCH="$epoch" -P "$build_msi" ||
        fail "$name: BuildMsi.cmake failed"
}
summary_field() { "$msiinfo" export "$1" _SummaryInformation | tr -d '\r' | awk -F'\t' -v f="$2" '$1 == f {print $2}'; }
product_code() { "$msiinfo" export "$1" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" {print $2}'; }

build first 'MZ stand-in program'
build later 'MZ stand-in program' env TZ=Pacific/Kiritimati "$faketime" -f +3d
cmp "$work/first.msi" "$work/later.msi" || fail "the same program built again gives another installer"

for field in 12 13; do
    [ "$(summary_field "$work/first.msi" $field)" = "2023/11/14 22:13:20" ] ||
        fail "summary field $field is $(summary_field "$work/first.msi" $field), not SOURCE_DATE_EPOCH"
done
"$msiinfo" extract "$work/first.msi" brivon.cab >"$work/first.cab"
# A cabinet keeps times to two seconds.
TZ=UTC "$gcab" -l -v "$work/first.cab" | grep -q "2023-11-14 22:13:20" ||
    fail "the cabinet's file time is not SOURCE_DATE_EPOCH: $("$gcab" -l -v "$work/first.cab")"

build changed 'MZ stand-in programme'
first_code=$(summary_field "$work/first.msi" 9)
changed_code=$(summary_field "$work/changed.msi" 9)
[[ $first_code =~ ^\{[0-9A-F-]{36}\}$ ]] || fail "package code '$first_code' is not a GUID"
[ "$first_code" != "$changed_code" ] || fail "a changed program keeps package code $first_code"
[ "$(product_code "$work/first.msi")" = "$(product_code "$work/changed.msi")" ] ||
    fail "a changed program changes the product code"

[ "$failures" -eq 0 ] && echo "MSI build: reproducible, dated, one package code per content"
exit $((failures > 0))
