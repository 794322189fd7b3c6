#!/usr/bin/env bash
# Load on the local account service, from a second process on loopback (wrk):
#   - the measured path: an authenticated GET /website answering a list of 50 rows;
#   - the floor, in the same run: GET /api/auth/get-session without a token (routing and JSON
#     only, no database), so the figure that matters is the ratio between the two;
#   - sign-in, slow on purpose (Argon2id at the interactive cost): the median of a few attempts.
# Usage: bench/account-service-load.sh [BUILD_DIR]   (default: build; DURATION=10s, CONNECTIONS=64)
# Exits non-zero when any request failed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
exe=$build/account-service/hushgate-account-service
duration=${DURATION:-10s}
connections=${CONNECTIONS:-64}
[ -x "$exe" ] || { echo "bench: build $exe first (cmake --build $build --target hushgate-account-service)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "bench: wrk is missing (./scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d)
service_pid=
cleanup() {
  [ -z "$service_pid" ] || { kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; } || true
  rm -rf "$work"
}
trap cleanup EXIT

"$exe" --listen 127.0.0.1:0 --db "$work/accounts.db" >"$work/out" 2>/dev/null &
service_pid=$!
for _ in $(seq 200); do grep -q listening "$work/out" && break; sleep 0.05; done
url=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/out")
[ -n "$url" ] || { echo "bench: the account service did not start" >&2; exit 1; }

json() { curl -sf -H 'Content-Type: application/json' "$@"; }
token=$(json -X POST "$url/api/auth/sign-up/email" \
  -d '{"name":"Bench","email":"bench@example.com","password":"bench-password"}' |
  sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
[ -n "$token" ] || { echo "bench: sign-up failed" >&2; exit 1; }
for i in $(seq 50); do
  json -o /dev/null -X POST "$url/website" -H "Authorization: Bearer $token" \
    -d "{\"websiteUrl\":\"site$i.example.com\",\"startTime\":\"09:00\",\"endTime\":\"17:00\"}"
done

sign_in_ms=()
for _ in 1 2 3 4 5; do
  seconds=$(json -o /dev/null -w '%{time_total}' -X POST "$url/api/auth/sign-in/email" \
    -d '{"email":"bench@example.com","password":"bench-password"}')
  sign_in_ms+=("$(awk -v s="$seconds" 'BEGIN { printf "%.0f", s * 1000 }')")
done
sign_in_median=$(printf '%s\n' "${sign_in_ms[@]}" | sort -n | sed -n 3p)

# load NAME URL [wrk options...]: runs wrk, keeps its report in $work/NAME.
load() {
  local name=$1 target=$2
  shift 2
  wrk -t2 -c"$connections" -d"$duration" --latency "$@" "$target" >"$work/$name"
}
load floor "$url/api/auth/get-session"
load list "$url/website" -H "Authorization: Bearer $token"

failed=0
report() {
  local name=$1 file=$work/$1
  local rps p50 p90 p99 errors
  rps=$(awk '/^Requests\/sec:/ { print $2 }' "$file")
  p50=$(awk '$1 == "50%" { print $2 }' "$file")
  p90=$(awk '$1 == "90%" { print $2 }' "$file")
  p99=$(awk '$1 == "99%" { print $2 }' "$file")
  errors=$(awk '/Non-2xx/ { n += $NF } /Socket errors/ { gsub(",", ""); n += $4 + $6 + $8 + $10 }
                END { print n + 0 }' "$file")
  printf '%-6s %10s req/s   p50 %-8s p90 %-8s p99 %-8s errors %s\n' \
    "$name" "$rps" "$p50" "$p90" "$p99" "$errors"
  [ "$errors" -eq 0 ] || failed=1
}

echo "account service under load: $connections connections, $duration each, 2 wrk threads"
report floor
report list
awk -v a="$(awk '/^Requests\/sec:/ { print $2 }' "$work/list")" \
    -v b="$(awk '/^Requests\/sec:/ { print $2 }' "$work/floor")" \
    'BEGIN { printf "list of 50 rows / floor throughput: %.2f\n", a / b }'
echo "sign-in (Argon2id, interactive cost): median ${sign_in_median} ms of 5 (${sign_in_ms[*]})"
if [ "$failed" -ne 0 ]; then
  echo "bench: requests failed under load" >&2
  cat "$work/floor" "$work/list" >&2
  exit 1
fi
