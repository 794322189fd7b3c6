#!/usr/bin/env bash
# Devices keeping their lists current, on a service on SQLite and on PostgreSQL:
#   - paced: DEVICES simulated devices (default 10,000) each load both lists once a minute with
#     the tag of the list they hold (account-service-polling.mjs): the rate held, latency, and
#     the CPU and memory of the service and of the PostgreSQL server;
#   - saturated (wrk): the unchanged list's answer, 304 after the session's lookup and one of the
#     list's version, against two floors measured in the same run: GET /api/auth/get-session
#     without a token (no database) and with one (the session's lookup alone).
# The load generators run on the same machine as the service.
# Usage: bench/account-service-polling.sh [BUILD_DIR]   (default: build; DEVICES=10000,
#        DURATION=60 seconds paced, WRK_DURATION=10s, SETUPS="sqlite postgres")
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
build=${1:-build}
exe=$build/account-service/hushgate-account-service
[ -x "$exe" ] || { echo "bench: build $exe first" >&2; exit 1; }
command -v wrk >/dev/null || { echo "bench: wrk is missing (./scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d)
postgres=
service=
cleanup() {
  [ -z "$service" ] || { kill "$service" 2>/dev/null && wait "$service" 2>/dev/null || true; }
  [ -z "$postgres" ] || stop_postgres "$postgres"
  rm -rf "$work"
}
trap cleanup EXIT

# wrk's count of answers other than 304, for the conditional requests.
cat >"$work/not-modified.lua" <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init() unexpected = 0 end
function response(status) if status ~= 304 then unexpected = unexpected + 1 end end
function done()
  local n = 0
  for _, thread in ipairs(threads) do n = n + thread:get("unexpected") end
  io.write(string.format("Unexpected answers: %d\n", n))
end
LUA

rps() { awk '/^Requests\/sec:/ { printf "%.0f", $2 }' "$1"; }

failed=0
for setup in ${SETUPS:-sqlite postgres}; do
  database_pid=
  case $setup in
    sqlite)
      db=$work/accounts.db
      seed=(sqlite3 "$db")
      ;;
    postgres)
      postgres=$(mktemp -d /tmp/hushgate-postgres.XXXXXX)
      db=$(start_postgres "$postgres")
      seed=(psql --quiet --no-psqlrc "$db")
      database_pid=$(head -n1 "$postgres/data/postmaster.pid")
      ;;
    *) echo "bench: unknown setup $setup" >&2; exit 1 ;;
  esac
  "$exe" --listen 127.0.0.1:0 --db "$db" >"$work/out" 2>/dev/null &
  service=$!
  for _ in $(seq 200); do grep -q listening "$work/out" && break; sleep 0.05; done
  url=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/out")
  [ -n "$url" ] || { echo "bench: the account service did not start on $setup" >&2; exit 1; }

  echo "$setup"
  SERVICE_PID=$service DATABASE_PID=$database_pid node bench/account-service-polling.mjs "$url" "${seed[@]}"

  token=$(curl -sf -H 'Content-Type: application/json' -X POST "$url/api/auth/sign-up/email" \
    -d '{"name":"Bench","email":"bench@example.com","password":"bench-password"}' |
    sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
  tag=$(curl -sf -D - -o /dev/null -H "Authorization: Bearer $token" "$url/website" |
    sed -n 's/^[Ee][Tt][Aa][Gg]: *\([^[:space:]]*\).*/\1/p')
  [ -n "$tag" ] || { echo "bench: no tag for the list" >&2; exit 1; }
  time=${WRK_DURATION:-10s}
  wrk -t2 -c64 -d"$time" "$url/api/auth/get-session" >"$work/floor"
  wrk -t2 -c64 -d"$time" -H "Authorization: Bearer $token" "$url/api/auth/get-session" >"$work/session"
  wrk -t2 -c64 -d"$time" -s "$work/not-modified.lua" -H "Authorization: Bearer $token" \
    -H "If-None-Match: $tag" "$url/website" >"$work/unchanged"
  unexpected=$(sed -n 's/^Unexpected answers: //p' "$work/unchanged")
  errors=$(awk '/Socket errors/ { gsub(",", ""); n += $4 + $6 + $8 + $10 } END { print n + 0 }' \
    "$work/floor" "$work/session" "$work/unchanged")
  awk -v f="$(rps "$work/floor")" -v s="$(rps "$work/session")" -v u="$(rps "$work/unchanged")" \
    -v x="$unexpected" -v e="$errors" 'BEGIN {
      printf "  saturated: get-session %d req/s without a token, %d with one; unchanged list (304) %d req/s\n", f, s, u
      printf "  304 / get-session: %.2f without a token, %.2f with one (answers not 304: %d, socket errors: %d)\n", u / f, u / s, x, e }'
  [ "$unexpected" = 0 ] && [ "$errors" = 0 ] || failed=1
  kill "$service" && wait "$service" 2>/dev/null || true
  service=
done
[ "$failed" -eq 0 ] || { echo "bench: requests failed" >&2; exit 1; }
