#!/usr/bin/env bash
# The packages can be checked against the sources: a second build of the same commit, in another
# folder, later, in another time zone, locale and umask, gives the same .deb, .msi and .zip byte
# for byte. The first build is the usual one (build/release, build/windows, build/packages; the
# packaging scripts build what is missing); the second builds only what goes into the packages,
# in build/reproducible/, made afresh each time. A difference fails the check, and diffoscope
# (installed then) says where the two files differ.
# Usage: scripts/package-reproducible.sh [deb] [windows]   (both by default)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh faketime

parts=("$@")
if [ ${#parts[@]} -eq 0 ]; then parts=(deb windows); fi
second=build/reproducible
rm -rf "$second"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
differ=()

step() { printf '\n== %s\n' "$*"; }

# The second build, in an environment as unlike the first's as a builder's may be: more than a year
# later on its clock (faketime), 14 hours ahead of UTC (a date written in local time is a day off
# too), in Chinese, with group-writable files.
second_build() {
    (
        umask 0002
        export TZ=Pacific/Kiritimati LC_ALL=zh_CN.UTF-8 BRIVON_BUILD_ROOT="$second"
        faketime -f +400d "$@"
    )
}

# An MSI as files diffoscope can compare: its summary, each table, each stream (the cabinet with
# the programs among them).
msi_unpack() {
    local msi dir="$2" table stream
    msi="$(realpath "$1")"
    mkdir -p "$dir"
    (
        # A table's binary cells are exported as files in a folder of the table's name.
        cd "$dir"
        msiinfo suminfo "$msi" >summary
        for table in $(msiinfo tables "$msi"); do msiinfo export "$msi" "$table" >"table-$table"; done
        for stream in $(msiinfo streams "$msi"); do msiinfo extract "$msi" "$stream" >"stream-$stream" || true; done
    )
}

explain() {
    local first="$1" other="$2" options=()
    # diffoscope pulls in many packages: installed only when there is a difference to explain,
    # without the tools it merely recommends (gcab lets it open the MSI's cabinet).
    scripts/setup-deps.sh diffoscope gcab >/dev/null
    case "$first" in
        *.msi)
            msi_unpack "$first" "$work/first.msi.d"
            msi_unpack "$other" "$work/second.msi.d"
            first="$work/first.msi.d" other="$work/second.msi.d"
            options=(--exclude-directory-metadata yes) # the unpacked files' own times
            ;;
    esac
    diffoscope --text - --max-text-report-size 200000 "${options[@]}" "$first" "$other" || true
}

compare() {
    local first="$1" name
    name="$(basename "$first")"
    if cmp "$first" "$second/packages/$name"; then
        echo "Same: $name ($(sha256sum <"$first" | cut -d' ' -f1))"
    else
        step "$name differs between the two builds"
        explain "$first" "$second/packages/$name"
        differ+=("$name")
    fi
}

for part in "${parts[@]}"; do
    case "$part" in
        deb)
            step "The Debian package, first build"
            scripts/package-deb.sh
            step "The Debian package, second build in $second"
            second_build scripts/package-deb.sh
            compare "$(ls build/packages/brivon-update_*.deb)"
            ;;
        windows)
            step "The Windows packages, first build"
            scripts/package-windows.sh
            step "The Windows packages, second build in $second"
            second_build scripts/package-windows.sh
            compare "$(ls build/packages/brivon-update-*-x64.msi)"
            compare "$(ls build/packages/brivon-update-*-win64.zip)"
            ;;
        *)
            echo "unknown part '$part' (deb, windows)" >&2
            exit 2
            ;;
    esac
done
if [ ${#differ[@]} -gt 0 ]; then
    echo "NOT REPRODUCIBLE: two builds of the same sources gave different ${differ[*]} (diffoscope above)" >&2
    exit 1
fi
step "Reproducible: ${parts[*]}"
