# The account service's suite again under AddressSanitizer and UndefinedBehaviorSanitizer (the
# main build runs it plainly): it drives SQLite, libpq, libsodium and the HTTP library through
# their C-style interfaces, where a wrong length or a dangling pointer shows only under a
# sanitizer. Then the same suite and the front end's tests against the real service on
# PostgreSQL, on a throwaway server of this run.
set -euo pipefail
source scripts/lib.sh
dir=build-account-service-asan
configure_and_build "$dir" -DHUSHGATE_SANITIZE=address,undefined \
  -DHUSHGATE_DESKTOP=OFF -DHUSHGATE_BENCHMARKS=OFF -- account-service-tests
run_ctest "$dir" -L account-service-tests

postgres=$(mktemp -d /tmp/hushgate-postgres.XXXXXX)
trap 'stop_postgres "$postgres"' EXIT
HUSHGATE_TEST_POSTGRES=$(start_postgres "$postgres")
export HUSHGATE_TEST_POSTGRES
echo "account-service: the suite on PostgreSQL"
run_ctest "$dir" -L account-service-tests
echo "account-service: the front end's tests of the service on PostgreSQL"
export HUSHGATE_ACCOUNT_SERVICE=$PWD/$dir/account-service/hushgate-account-service
cd frontend
npx vitest run src/lib/session src/lib/block-lists
