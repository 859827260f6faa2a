#!/usr/bin/env bash
# Installs the browser tests' npm packages (tests/e2e) exactly as the lock file pins them, with
# `npm ci`; does nothing, and needs no network, when node_modules already holds that lock file's
# packages.
set -euo pipefail
cd "$(dirname "$0")/../tests/e2e"
stamp=node_modules/.tandrel-lock.sha256
wanted=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
echo "$wanted" >"$stamp"
