#!/usr/bin/env bash
# Builds everything, checks how folders depend on each other and runs every test; then the same
# suite under ASan and UBSan, then a short run of every fuzz target. Each step ends with its own
# summary line and a failure stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
python3 scripts/check-layering.py --quiet
(cd build && ctest --output-on-failure -j"$(nproc)")
bash scripts/sanitize.sh
bash scripts/fuzz.sh
