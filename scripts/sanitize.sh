#!/usr/bin/env bash
# Builds everything with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer into
# build-asan/ with Clang (the benchmarks too, so every program is compiled by both compilers with
# warnings as errors; they are not run here), and runs the whole test suite there; ends with
# ctest's summary line. Any report stops the program that made it, so the test fails.
# scripts/lsan.supp lists the only leaks let through: fontconfig's and Pango's process-long caches.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-asan
bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDREL_WERROR=ON \
  -DCMAKE_CXX_COMPILER=clang++-14 -DTANDREL_BUILD_FUZZ=OFF \
  -DTANDREL_SANITIZERS=address,undefined >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
# The browser tests drive the same server the raw HTTP tests check here; their waits are for a
# person's pace, not for a sanitized build's.
ctest --output-on-failure -j"$(nproc)" -LE e2e
