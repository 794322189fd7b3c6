#!/usr/bin/env bash
# From the click on "Block" in the daily window dialog to the hosts file holding the website, in
# the real window with the local account service, step by step (service POST, list reload, hand-
# over to the backend, hosts write). Floors measured in the same run: one bridge call and one
# list request from the page.
#   bench/block-latency.sh [BUILD_DIR] [RUNS]   (default: build, 15; needs hushgate and the service)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
cmake --build "$build" --target hushgate hushgate-account-service >/dev/null
(cd tests/window && { [ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund; })
HUSHGATE_BINARY=$build/hushgate \
  HUSHGATE_ACCOUNT_SERVICE=$build/account-service/hushgate-account-service \
  HUSHGATE_BLOCK_RUNS=${2:-15} tests/window/sandbox.sh node bench/block-latency.mjs
