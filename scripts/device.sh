#!/usr/bin/env bash
# Builds the device and runs it: the phone in a browser (`tandrel-device serve`, on 127.0.0.1; it
# prints the address that signs its owner in, and runs until Ctrl-C). `scripts/device.sh tour` runs a scripted tour
# of the pasteboard, the store, the keyboard and the widget instead, leaving pictures in the device
# root. Any other arguments are a device command to run, for example `scripts/device.sh store list`.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what the device needs is installed and built; the tests and benchmarks are the test
# command's (scripts/test.sh), which builds them into the same build/.
echo "tandrel-device: 1/3 the Debian packages the device needs" >&2
bash scripts/install-deps.sh device
echo "tandrel-device: 2/3 building tandrel-device, TandrelKeyboard and TandrelWidget in build/" >&2
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTANDREL_BUILD_TESTS=OFF -DTANDREL_BUILD_BENCH=OFF -DTANDREL_BUILD_FUZZ=OFF >/dev/null
fi
cmake --build build -j"$(nproc)" --target tandrel-device >&2
echo "tandrel-device: 3/3 starting" >&2
device=build/device/tandrel-device
root=${TANDREL_DEVICE_ROOT:-$PWD/build/device-root}
if (($# == 0)); then
  # Installing again keeps what the device holds.
  "$device" --root "$root" install >/dev/null
  exec "$device" --root "$root" serve ${TANDREL_PORT:+--port "$TANDREL_PORT"}
fi
if [ "$1" != tour ]; then
  exec "$device" "$@"
fi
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
# The keyboard runs as its own process; it polls the pasteboard when shown with full access, so a
# copy made while it is hidden is offered the next time it comes up, leftmost in its strip.
"$device" --root "$root" pasteboard copy-text "Copiat din altă aplicație"
"$device" --root "$root" keyboard screenshot --out "$root/keyboard.png"
"$device" --root "$root" keyboard screenshot --out "$root/keyboard-cyrillic-dark.png" \
  --language cyrillic --appearance dark --field-type emailAddress
"$device" --root "$root" keyboard tree --page numbers --no-full-access | sed -n 1,12p
# A picture copied as a person copies a screenshot: the keyboard's own.
"$device" --root "$root" pasteboard copy-image "$root/keyboard.png"
# The strip with its clips (the picture leftmost, captured as the keyboard appears); a touch on the
# second clip types it into the field, a touch on the first puts the picture back on the pasteboard.
"$device" --root "$root" keyboard play "shot $root/keyboard-strip.png" "tap-clip 2" "tap-clip 1" \
  "shot $root/keyboard-copied.png"
"$device" --root "$root" pasteboard show
"$device" --root "$root" store list --limit 3
# Typing a Romanian greeting: one capital from shift (its single tap acts once the double-tap
# window has passed), and "ă" from the popup a long press on "a" opens, with its picture.
"$device" --root "$root" keyboard play "tap shift" "wait 0.4" "tap b" "tap u" "tap n" \
  "down a" "wait 0.4" "move 45 0" "shot $root/keyboard-diacritics.png" "up" \
  "tap space" "tap z" "tap i" "tap u" "tap a"
# The widget runs as its own process too. Each timeline records what is on the pasteboard first (a
# text already stored is not stored again), then draws the newest clip in the family asked for.
"$device" --root "$root" pasteboard copy-text "Ne vedem la 18:00 în fața teatrului"
"$device" --root "$root" widget gallery
for family in systemSmall systemMedium accessoryRectangular accessoryInline; do
  "$device" --root "$root" widget timeline --family "$family" --out "$root/widget-$family.png"
done
# A device with nothing copied yet: the widget's empty state.
empty="$root/empty-device"
rm -rf "$empty"
"$device" --root "$empty" install
"$device" --root "$empty" widget timeline --out "$root/widget-empty.png"
