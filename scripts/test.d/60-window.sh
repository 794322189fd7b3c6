# The real window: the built program under Xvfb in a private sandbox (its own mounts, network
# and hosts file), driven through DevTools and the X server. Uses build/ from the core stage.
set -euo pipefail
source scripts/lib.sh
cmake --build build --target hushgate
npm_ci tests/window
tests/window/sandbox.sh node --test --test-concurrency=1 tests/window/*.test.mjs
