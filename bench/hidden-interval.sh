#!/usr/bin/env bash
# Whether the page's one-minute timer keeps its minute in a window hidden for MINUTES (default
# 11) minutes, as the lists' background loads need. Takes as long as that.
#   bench/hidden-interval.sh [BUILD_DIR]   (default: build; needs hushgate)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
cmake --build "$build" --target hushgate >/dev/null
(cd tests/window && { [ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund; })
HUSHGATE_BINARY=$build/hushgate tests/window/sandbox.sh node bench/hidden-interval.mjs
