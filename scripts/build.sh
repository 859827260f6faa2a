#!/usr/bin/env bash
# Configures and builds into build/ (Release with debug info). CI=true turns warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDREL_WERROR="$werror" >/dev/null
cmake --build build -j"$(nproc)"
