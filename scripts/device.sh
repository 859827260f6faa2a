#!/usr/bin/env bash
# Builds the device and runs it: a short tour of the store on a scratch device root (until the
# browser page exists). Pass a command to run that instead, e.g. `scripts/device.sh store list`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
device=build/device/tandrel-device
if (($#)); then
  exec "$device" "$@"
fi
root=${TANDREL_DEVICE_ROOT:-$PWD/build/device-root}
set -x
"$device" --root "$root" install
"$device" --root "$root" store add-text "Bună ziua"
"$device" --root "$root" store add-text "https://example.com/path" --kind link
"$device" --root "$root" store add-text "482913"
"$device" --root "$root" store list
