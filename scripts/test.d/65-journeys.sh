# Whole user journeys in the real window: the built program and the local account service
# (started by tests/window/services.d) in the window sandbox, driven through DevTools and the X
# server. Uses build/ from the core stage and the front end from the front-end stage.
set -euo pipefail
source scripts/lib.sh
cmake --build build --target hushgate hushgate-account-service
npm_ci tests/window
tests/window/sandbox.sh node --test --test-reporter=spec tests/window/journeys/*.test.mjs
