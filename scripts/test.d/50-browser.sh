# Browser tests: Debian's Chromium, driven by playwright-core, against the built front end and the
# real local account service with a fresh database. Everything runs in a private network
# namespace, so the service's and the page server's fixed ports never meet a developer's.
set -euo pipefail
source scripts/lib.sh
configure_and_build build -- hushgate-account-service
export HUSHGATE_ACCOUNT_SERVICE=$PWD/build/account-service/hushgate-account-service
export HUSHGATE_ARTIFACTS=${HUSHGATE_ARTIFACTS:-$PWD/artifacts}

cd frontend
npm run --silent build
npx tsc -p e2e/tsconfig.json
# The summary line "browser: N passed, N failed" comes from the tests' own reporter.
exec unshare --net --fork bash -c \
  'ip link set lo up && exec npx vitest run --config e2e/vitest.config.ts'
