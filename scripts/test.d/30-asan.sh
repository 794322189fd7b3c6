# The core's tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source scripts/lib.sh
configure_and_build build-asan -DHUSHGATE_SANITIZE=address,undefined \
  -DHUSHGATE_DESKTOP=OFF -DHUSHGATE_ACCOUNT_SERVICE=OFF -DHUSHGATE_BENCHMARKS=OFF
run_ctest build-asan -L core
