# The account service's suite again under AddressSanitizer and UndefinedBehaviorSanitizer (the
# main build runs it plainly): it drives SQLite, libsodium and the HTTP library through their
# C-style interfaces, where a wrong length or a dangling pointer shows only under a sanitizer.
set -euo pipefail
source scripts/lib.sh
dir=build-account-service-asan
configure_and_build "$dir" -DHUSHGATE_SANITIZE=address,undefined \
  -DHUSHGATE_DESKTOP=OFF -DHUSHGATE_BENCHMARKS=OFF -- account-service-tests
run_ctest "$dir" -L account-service-tests
