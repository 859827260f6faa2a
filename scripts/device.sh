#!/usr/bin/env bash
# Builds the device and runs it: a short tour of the pasteboard and the clip store on a scratch
# device root (until the browser page exists). Pass a command to run that instead, for example
# `scripts/device.sh store list`.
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
"$device" --root "$root" pasteboard copy-text "Bună ziua"
"$device" --root "$root" capture
"$device" --root "$root" pasteboard copy-text "https://example.com/path"
"$device" --root "$root" capture
"$device" --root "$root" pasteboard copy-text "hunter2" --concealed
"$device" --root "$root" capture
"$device" --root "$root" store add-text "482913"
"$device" --root "$root" pasteboard show
"$device" --root "$root" store list
