#!/usr/bin/env bash
# Configures and builds into build/ (Release with debug info). CI=true turns warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
# Tests, benchmarks and fuzzers named on, since scripts/device.sh may have configured build/ without
# them.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDREL_WERROR="$werror" \
  -DTANDREL_BUILD_TESTS=ON -DTANDREL_BUILD_BENCH=ON -DTANDREL_BUILD_FUZZ=ON >/dev/null
cmake --build build -j"$(nproc)"
