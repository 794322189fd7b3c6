# The parsers that read outside input, fuzzed: the targets in fuzz/ built with clang's libFuzzer
# under AddressSanitizer and UndefinedBehaviorSanitizer, each run for a short bounded time from its
# seeds in fuzz/corpus/<name>/, two at a time. New inputs gather in build-fuzz/corpus/<name>/ and
# are read again by the next run; an input that breaks a target is kept in
# build-fuzz/findings/<name>/ and its log is shown.
#   HUSHGATE_FUZZ_SECONDS=600 ./scripts/test fuzz    a longer run
set -euo pipefail
source scripts/lib.sh
dir=build-fuzz
configure_and_build "$dir" -DCMAKE_CXX_COMPILER=clang++-19 -DHUSHGATE_FUZZ=ON \
  -DHUSHGATE_SANITIZE=address,undefined -DHUSHGATE_DESKTOP=OFF -DHUSHGATE_BENCHMARKS=OFF \
  -- fuzz-targets
seconds=${HUSHGATE_FUZZ_SECONDS:-20}

# fuzz_one NAME: runs the target; prints one line with its figures, or its log when it failed.
fuzz_one() {
  local name=$1
  local log=$dir/findings/$name.log
  mkdir -p "$dir/corpus/$name" "$dir/findings/$name"
  if "$dir/fuzz/fuzz-$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/$name/" \
    "$dir/corpus/$name" "fuzz/corpus/$name" >"$log" 2>&1; then
    local runs coverage
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "fuzz: $name: $runs runs in $seconds s, $coverage"
  else
    tail -n 60 "$log"
    echo "fuzz: $name FAILED (input kept in $dir/findings/$name/)"
    return 1
  fi
}

failed=0
running=0
for corpus in fuzz/corpus/*/; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$(basename "$corpus")" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
