# The front end: lint, format, unit tests (the session and list tests run against the real local
# account service, built here first), and the build that the desktop executable embeds.
set -euo pipefail
source scripts/lib.sh
configure_and_build build -- hushgate-account-service
export HUSHGATE_ACCOUNT_SERVICE=$PWD/build/account-service/hushgate-account-service

cd frontend
npm run --silent lint
npm run --silent format:check
npm test
npm run --silent build
