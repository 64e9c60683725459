#!/usr/bin/env bash
# The include check (scripts/check-layers.sh) against trees made for it: each wrong include fails
# it and is named with its file and line; a tree whose includes run down the layers passes.
# Usage: check_layers_test.sh CHECK_SCRIPT
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree NAME FILE CONTENT...: a tree of its own holding FILE with the lines given.
tree() {
    local dir=$work/$1 file=$2
    shift 2
    mkdir -p "$dir/$(dirname "$file")"
    printf '%s\n' "$@" >"$dir/$file"
    echo "$dir"
}

# expect_fail WHAT FILE CONTENT: the check refuses the tree, naming FILE:LINE.
expect_fail() {
    local what=$1 file=$2 dir output
    shift 2
    dir=$(tree "fail-$RANDOM" "$file" '// a wrong include' "$@")
    if output=$(bash "$check" "$dir" 2>&1); then
        echo "FAIL: $what passed the check"
        failures=$((failures + 1))
    elif [[ "$output" != *"$file:2:"* ]]; then
        echo "FAIL: $what: the check did not name $file:2: $output"
        failures=$((failures + 1))
    else
        echo "ok: $what is refused: $output"
    fi
}

expect_fail "a channel including the engine (back up)" hid/Bad.h '#include "update/UpdateEngine.h"'
expect_fail "the engine including a family by name (across)" update/Bad.cpp '#include "flash/FlashBootloader.h"'
expect_fail "the command-line tool including the dialog's controller" cli/Bad.cpp '#include "app/UpdateDlg.h"'
expect_fail "one front end including another" platform/qt/Bad.cpp '#include "cli/Console.h"'
expect_fail "the command-line tool including the Win32 dialog" cli/Bad.cpp '#include "platform/win32/Win32Dialog.h"'
expect_fail "the Windows HID backend including the dialog" platform/windows/Bad.cpp '#include "platform/win32/Win32Dialog.h"'
expect_fail "the Linux HID backend including the channel" platform/linux/Bad.cpp '#include "hid/Hid.h"'
expect_fail "the core including a toolkit" firmware/Bad.cpp '#include <QObject>'
expect_fail "the core including a system header" firmware/Bad.cpp '#include <unistd.h>'

good=$(tree good hid/Good.h '#include <cstdint>' '#include "ports/HidSystem.h"' '#include "hid/DeviceTable.h"')
mkdir -p "$good/update" && printf '#include "family/DeviceFamily.h"\n#include "hid/Hid.h"\n' >"$good/update/Good.cpp"
if output=$(bash "$check" "$good" 2>&1); then
    echo "ok: includes that run down the layers pass"
else
    echo "FAIL: a good tree was refused: $output"
    failures=$((failures + 1))
fi
exit "$failures"
