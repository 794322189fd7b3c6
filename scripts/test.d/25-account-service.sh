# The account service's suite again under AddressSanitizer and UndefinedBehaviorSanitizer (the
# main build runs it plainly): it drives SQLite, libsodium and the HTTP library through their
# C-style interfaces, where a wrong length or a dangling pointer shows only under a sanitizer.
set -euo pipefail
source scripts/lib.sh
dir=build-account-service-asan
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUSHGATE_SANITIZE=address,undefined \
  -DHUSHGATE_DESKTOP=OFF -DHUSHGATE_BENCHMARKS=OFF >"$dir.configure.log" 2>&1 \
  || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs" --target account-service-tests
run_ctest "$dir" -L account-service-tests
