# The core's tests under ThreadSanitizer: the locks and the schedulers are where races hide.
set -euo pipefail
source scripts/lib.sh
configure_and_build build-tsan -DHUSHGATE_SANITIZE=thread \
  -DHUSHGATE_DESKTOP=OFF -DHUSHGATE_ACCOUNT_SERVICE=OFF -DHUSHGATE_BENCHMARKS=OFF
# TSan's shadow memory needs the classic address layout on kernels with high mmap entropy.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
setarch "$(uname -m)" -R bash -c 'source scripts/lib.sh && run_ctest build-tsan -L core'
