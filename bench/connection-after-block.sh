#!/usr/bin/env bash
# Whether a browser connection opened before a website block keeps working after it: Debian's
# Chromium, headless, against a page server on loopback. Runs in its own mount and network
# namespaces (only `lo`, up) with a copy of /etc bound over /etc, so that the hosts file can be
# replaced the way the hosts writer replaces it (a new file renamed over it, which the browser's
# watch on /etc notices) and the machine's own hosts file is never touched. Prints one line per
# step; see connection-after-block.mjs.
#   bench/connection-after-block.sh [rename|in-place]   how the block is written (default: rename)
#   HUSHGATE_SETTLE_MS (2000)      wait after the hosts write before the first checks
#   HUSHGATE_IDLE_WAIT_MS (15000)  further wait before the last checks
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${HUSHGATE_MEASURE_INSIDE:-}" != 1 ]; then
  (cd tests/window && { [ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund; })
  exec unshare --mount --net --fork --kill-child -- env HUSHGATE_MEASURE_INSIDE=1 "$0" "$@"
fi

mount --make-rprivate /
ip link set lo up
folder=$(mktemp -d "${TMPDIR:-/tmp}/hushgate-measure.XXXXXX")
trap 'umount /etc 2>/dev/null || true; rm -rf "$folder"' EXIT
cp -a /etc "$folder/etc"
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$folder/etc/hosts"
mount --bind "$folder/etc" /etc
export HOME=$folder/home
mkdir -p "$HOME"

HUSHGATE_HOSTS_WRITE=${1:-rename} node bench/connection-after-block.mjs
