# The main build: core, account service, desktop executable and their ctest suites.
set -euo pipefail
source scripts/lib.sh
configure_and_build build
run_ctest build
