#!/usr/bin/env bash
# Load on the local account service, from other processes on loopback (wrk):
#   - the measured path: an authenticated GET /website answering a list of 50 rows;
#   - the floor, in the same setup: GET /api/auth/get-session without a token (routing and JSON
#     only, no database), so the figure that matters is the ratio between the two;
#   - sign-in, slow on purpose (Argon2id at the interactive cost): the median of a few attempts.
# Three setups, each with its own floor: the service on a SQLite file ("sqlite"), on a throwaway
# PostgreSQL server ("postgres"), and two services on that one PostgreSQL database sharing the
# connections between them ("two-services").
# Usage: bench/account-service-load.sh [BUILD_DIR]   (default: build; DURATION=10s,
#        CONNECTIONS=64, SETUPS="sqlite postgres two-services")
# Exits non-zero when any request failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
build=${1:-build}
exe=$build/account-service/hushgate-account-service
duration=${DURATION:-10s}
connections=${CONNECTIONS:-64}
setups=${SETUPS:-sqlite postgres two-services}
[ -x "$exe" ] || { echo "bench: build $exe first (cmake --build $build --target hushgate-account-service)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "bench: wrk is missing (./scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d)
postgres=
service_pids=()
stop_services() {
  local pid
  for pid in "${service_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  service_pids=()
}
cleanup() {
  stop_services
  [ -z "$postgres" ] || stop_postgres "$postgres"
  rm -rf "$work"
}
trap cleanup EXIT

# start_service DB: starts a service on DB and adds its URL to urls.
start_service() {
  local out url
  out=$(mktemp "$work/out.XXXXXX")
  "$exe" --listen 127.0.0.1:0 --db "$1" >"$out" 2>/dev/null &
  service_pids+=($!)
  for _ in $(seq 200); do grep -q listening "$out" && break; sleep 0.05; done
  url=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$out")
  [ -n "$url" ] || { echo "bench: the account service did not start on $1" >&2; exit 1; }
  urls+=("$url")
}

json() { curl -sf -H 'Content-Type: application/json' "$@"; }

# prepare URL: an account with 50 websites; prints its token.
prepare() {
  local url=$1 token
  token=$(json -X POST "$url/api/auth/sign-up/email" \
    -d '{"name":"Bench","email":"bench@example.com","password":"bench-password"}' |
    sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
  [ -n "$token" ] || { echo "bench: sign-up failed" >&2; exit 1; }
  for i in $(seq 50); do
    json -o /dev/null -X POST "$url/website" -H "Authorization: Bearer $token" \
      -d "{\"websiteUrl\":\"site$i.example.com\",\"startTime\":\"09:00\",\"endTime\":\"17:00\"}"
  done
  echo "$token"
}

# load NAME PATH URL... [-- wrk options]: runs wrk against each URL at once, the connections
# shared among them; keeps each report in $work/NAME.N.
load() {
  local name=$1 path=$2
  shift 2
  local urls=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do urls+=("$1"); shift; done
  [ $# -eq 0 ] || shift
  local each=$((connections / ${#urls[@]})) n=0 pids=() time=${DURATION:-$duration}
  for url in "${urls[@]}"; do
    n=$((n + 1))
    wrk -t2 -c"$each" -d"$time" --latency "$@" "$url$path" >"$work/$name.$n" &
    pids+=($!)
  done
  wait "${pids[@]}"
}

failed=0
# report SETUP NAME: the requests per second of all of NAME's reports together, their worst
# percentiles and their errors.
report() {
  local setup=$1 name=$2
  local files=("$work/$name".*)
  local rps p50 p90 p99 errors
  rps=$(awk '/^Requests\/sec:/ { n += $2 } END { printf "%.0f", n }' "${files[@]}")
  p50=$(awk '$1 == "50%" { print $2 }' "${files[@]}" | sort -h | tail -1)
  p90=$(awk '$1 == "90%" { print $2 }' "${files[@]}" | sort -h | tail -1)
  p99=$(awk '$1 == "99%" { print $2 }' "${files[@]}" | sort -h | tail -1)
  errors=$(awk '/Non-2xx/ { n += $NF } /Socket errors/ { gsub(",", ""); n += $4 + $6 + $8 + $10 }
                END { print n + 0 }' "${files[@]}")
  printf '%-13s %-6s %8s req/s   p50 %-8s p90 %-8s p99 %-8s errors %s\n' \
    "$setup" "$name" "$rps" "$p50" "$p90" "$p99" "$errors"
  [ "$errors" -eq 0 ] || { failed=1; cat "${files[@]}" >&2; }
  echo "$rps" >"$work/$name.rps"
}

echo "account service under load: $connections connections, $duration each, 2 wrk threads per service"
for setup in $setups; do
  case $setup in
    sqlite) dbs=("$work/accounts.db") ;;
    postgres | two-services)
      if [ -z "$postgres" ]; then
        postgres=$(mktemp -d /tmp/hushgate-postgres.XXXXXX)
        database=$(start_postgres "$postgres")
      fi
      # Each setup its own schema, so the second starts empty.
      schema=bench_${setup//-/_}
      psql --quiet --no-psqlrc "$database" -c "CREATE SCHEMA $schema"
      url="$database&options=-csearch_path%3D$schema"
      dbs=("$url")
      [ "$setup" = postgres ] || dbs=("$url" "$url")
      ;;
    *) echo "bench: unknown setup $setup" >&2; exit 1 ;;
  esac
  urls=()
  for db in "${dbs[@]}"; do start_service "$db"; done
  token=$(prepare "${urls[0]}")
  # Warm-up, not counted: the services open their database connections as requests come.
  DURATION=2s load warm /website "${urls[@]}" -- -H "Authorization: Bearer $token"
  rm -f "$work"/floor.* "$work"/list.*
  load floor /api/auth/get-session "${urls[@]}"
  load list /website "${urls[@]}" -- -H "Authorization: Bearer $token"
  report "$setup" floor
  report "$setup" list
  awk -v a="$(cat "$work/list.rps")" -v b="$(cat "$work/floor.rps")" -v s="$setup" \
    'BEGIN { printf "%-13s list of 50 rows / floor throughput: %.2f\n", s, a / b }'
  if [ "$setup" = sqlite ]; then
    sign_in_ms=()
    for _ in 1 2 3 4 5; do
      seconds=$(json -o /dev/null -w '%{time_total}' -X POST "${urls[0]}/api/auth/sign-in/email" \
        -d '{"email":"bench@example.com","password":"bench-password"}')
      sign_in_ms+=("$(awk -v s="$seconds" 'BEGIN { printf "%.0f", s * 1000 }')")
    done
    median=$(printf '%s\n' "${sign_in_ms[@]}" | sort -n | sed -n 3p)
    echo "sqlite        sign-in (Argon2id, interactive cost): median $median ms of 5 (${sign_in_ms[*]})"
  fi
  stop_services
done
if [ "$failed" -ne 0 ]; then
  echo "bench: requests failed under load" >&2
  exit 1
fi
