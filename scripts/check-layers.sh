#!/usr/bin/env bash
# Fails when an #include runs against the layers: back up them (a protocol including the engine),
# across them (the engine including a family by name), or across front ends (the command-line tool
# including the dialog's controller or the Qt front end, one front end another's). The core
# includes no toolkit either. The layers, from the bottom:
#   common <- ports <- texts, hid, firmware <- family <- flash, packet <- devices <- update <- app
# beside them the simulated gamepads (sim) and what the front ends share (frontend), then the
# front ends: platform/qt, platform/win32, cli, on the HID backends platform/linux and
# platform/windows. Tests, fuzz targets and the benchmark may include anything.
# Usage: scripts/check-layers.sh [ROOT]   (the repository by default)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

core="common ports texts hid firmware family flash packet devices update"
declare -A allowed=(
    [common]=""
    [ports]="common"
    [texts]="ports common"
    [hid]="ports common"
    [firmware]="ports common"
    [family]="hid firmware texts ports common"
    [flash]="family hid firmware texts ports common"
    [packet]="family hid firmware texts ports common"
    [devices]="flash packet family hid firmware texts ports common"
    [update]="devices family hid firmware texts ports common"
    [app]="update devices family hid firmware texts ports common"
    [sim]="devices flash packet family hid firmware texts ports common"
    [frontend]="sim devices flash packet family hid firmware texts ports common"
    [tools]="firmware flash common"
    [platform/linux]="ports common"
    [platform/windows]="ports common"
    [platform/qt]="platform/linux frontend app sim $core"
    [platform/win32]="platform/windows frontend app sim $core"
    [cli]="platform/linux platform/windows frontend sim $core"
)
# Folders whose sources may not include a toolkit's or the HID library's headers.
toolkit_free="$core app sim frontend tools"
# Folders whose sources include no system header either: the core above the ports reaches the
# system only through them.
system_free="common texts hid firmware family flash packet devices update app"

layer_of() {  # the layer a path (of a file or of an include) belongs to, or nothing
    local first=${1%%/*} rest=${1#*/}
    if [ "$first" = platform ]; then
        echo "platform/${rest%%/*}"
    elif [ "$first" != "$1" ]; then
        echo "$first"
    fi
}

status=0
for layer in "${!allowed[@]}"; do
    [ -d "$root/$layer" ] || continue
    while IFS= read -r -d '' file; do
        rel=${file#"$root"/}
        # Only the files of this layer itself, not those of a deeper layer (platform/*).
        [ "$(layer_of "$rel")" = "$layer" ] || continue
        while IFS=: read -r number include; do
            target=$(layer_of "$include")
            [ -z "$target" ] && continue            # a file beside it
            [ "$target" = "$layer" ] && continue    # its own layer
            if [[ " ${allowed[$layer]} " != *" $target "* ]]; then
                echo "$rel:$number: includes \"$include\": $layer may include only ${allowed[$layer]:-its own files}" >&2
                status=1
            fi
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
                 sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/')
        if [[ " $toolkit_free " == *" $layer "* ]]; then
            while IFS= read -r found; do
                echo "$rel:${found%%:*}: includes a toolkit's header: the core stays free of them" >&2
                status=1
            done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(Q[A-Za-z]|windows\.h|hidapi|libudev)' "$file" || true)
        fi
        if [[ " $system_free " == *" $layer "* ]]; then
            while IFS= read -r found; do
                echo "$rel:${found%%:*}: includes a system header: the core reaches the system through ports/" >&2
                status=1
            done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|fcntl|poll|signal|termios|iconv|langinfo|dirent|dlfcn|pthread|io\.h|direct\.h|sys/)' "$file" || true)
        fi
    done < <(find "$root/$layer" \( -name '*.cpp' -o -name '*.h' \) -print0)
done
if [ "$status" -eq 0 ]; then
    echo "includes: every one runs down the layers"
fi
exit "$status"
