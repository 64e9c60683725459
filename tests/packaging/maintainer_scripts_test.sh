#!/usr/bin/env bash
# The package's postinst and postrm with a stand-in udevadm that records its calls: with udev
# running they reload the rules and re-apply them to the HID nodes present; where udev does not
# run (no udevadm, or no daemon answering it: a container, a chroot) they call nothing more and
# succeed. dpkg's other calls (upgrade, abort-*) leave udev alone.
# Usage: maintainer_scripts_test.sh DIR_WITH_POSTINST_AND_POSTRM
set -uo pipefail

scripts=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/empty"
cat >"$work/bin/udevadm" <<'FAKE'
#!/bin/sh
echo "udevadm $*" >>"$UDEVADM_LOG"
if [ "$1 $2" = "control --ping" ]; then [ "$UDEV_RUNNING" = yes ]; fi
FAKE
chmod +x "$work/bin/udevadm"

reload_and_trigger="udevadm control --ping --timeout=5|udevadm control --reload-rules|udevadm trigger --subsystem-match=hidraw --action=change"
ping_only="udevadm control --ping --timeout=5"

failures=0
# expect SCRIPT ARGUMENT UDEV(running|stopped|absent) EXPECTED_CALLS ("|"-separated)
expect() {
    local script=$1 argument=$2 udev=$3 want=$4 path=$work/bin got status
    : >"$work/log"
    if [ "$udev" = absent ]; then path=$work/empty; fi
    env -i PATH="$path" UDEVADM_LOG="$work/log" UDEV_RUNNING="$([ "$udev" = running ] && echo yes)" \
        /bin/sh "$scripts/$script" "$argument"
    status=$?
    got=$(paste -sd '|' "$work/log")
    if [ "$status" -ne 0 ] || [ "$got" != "$want" ]; then
        echo "FAIL: $script $argument with udev $udev: status $status, calls '$got', want '$want'"
        failures=$((failures + 1))
    fi
}

for udev in running stopped absent; do
    case $udev in
        running) calls=$reload_and_trigger ;;
        stopped) calls=$ping_only ;;
        absent) calls= ;;
    esac
    expect postinst configure "$udev" "$calls"
    expect postrm remove "$udev" "$calls"
    expect postrm purge "$udev" "$calls"
done
expect postinst abort-upgrade running ""
expect postrm upgrade running ""
expect postrm failed-upgrade running ""

if ((failures > 0)); then
    echo "$failures maintainer script case(s) failed"
    exit 1
fi
echo "all maintainer script cases passed"
