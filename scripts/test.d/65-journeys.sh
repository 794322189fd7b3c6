# Whole user journeys in the real window: the built program and the local account service
# (started by tests/window/services.d) in the window sandbox, driven through DevTools and the X
# server; one of them as a user who is not root, with hushgated on a private bus. One journey at a
# time: they share the display and its tray. Uses build/ from the core stage and the front end
# from the front-end stage.
set -euo pipefail
source scripts/lib.sh
targets=(hushgate hushgate-account-service)
# The journey with the enforcement service runs when the service is built.
if grep -q '^build hushgated:' build/build.ninja; then targets+=(hushgated); fi
cmake --build build --target "${targets[@]}"
npm_ci tests/window
tests/window/sandbox.sh node --test --test-concurrency=1 --test-reporter=spec \
  tests/window/journeys/*.test.mjs
