#!/usr/bin/env bash
# The package on a booted system: this machine's own systemd, booted in a container over a
# throwaway copy of this machine (an overlay whose changes go to a temp folder and vanish with it),
# with only a loopback network and nobody logged in. Installs the package there, then: the account
# service answers on 127.0.0.1:8787 and a sign-up works; it runs as its own user with its database
# in its private folder; while it is stopped another local user cannot take the address, and the
# next connection starts it again; hushgated is active and puts a user's list into the hosts file;
# purge takes it all away. Prints both units' security exposure as systemd rates it.
#   tests/package/system-journey.sh PACKAGE.deb
set -euo pipefail
source "$(dirname "$0")/throwaway-root.sh" "$@"
machine=hushgate-journey-$$
nspawn=
cleanup() {
  if [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null; then
    # systemd-nspawn asks the container's systemd to power off; a container that does not end
    # in time is killed.
    kill -TERM "$nspawn" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$nspawn" 2>/dev/null || true
    wait "$nspawn" 2>/dev/null || true
  fi
  throwaway_cleanup
}
trap cleanup EXIT

failures=0
fail() {
  echo "package journey: FAIL: $*" >&2
  failures=$((failures + 1))
}

# The copy as a fresh desktop would be: services may start (this machine's image refuses every
# start), a user who uses Hushgate and another local user, and polkit treating the first as the
# person at the machine (no seat session in a container).
rm -f "$root/usr/sbin/policy-rc.d"
cp "$deb" "$root/var/tmp/hushgate.deb"
chroot "$root" useradd --uid 1500 --create-home grace
chroot "$root" useradd --uid 1501 --create-home mallory
cat >"$root/etc/polkit-1/rules.d/40-hushgate-journey.rules" <<'RULES'
// Test only: grace counts as the user at the machine.
polkit.addRule(function (action, subject) {
  if (action.id == "app.hushgate.blocker.change-own-lists" && subject.user == "grace") {
    return polkit.Result.YES;
  }
});
RULES
printf '127.0.0.1\tlocalhost\n' >"$root/etc/hosts"

started=$(date +%s.%N)
systemd-nspawn --quiet --boot --register=no --keep-unit -M "$machine" --private-network --tmpfs=/tmp \
  -D "$root" >"$work/console.log" 2>&1 </dev/null &
nspawn=$!
leader=
for _ in $(seq 200); do
  for child in $(pgrep -P "$nspawn" 2>/dev/null); do
    [ "$(cat "/proc/$child/comm" 2>/dev/null)" = systemd ] && leader=$child
  done
  [ -n "$leader" ] && break
  sleep 0.1
done
[ -n "$leader" ] || { cat "$work/console.log" >&2; echo "package journey: the container did not boot" >&2; exit 1; }
inside() { nsenter -t "$leader" -a env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
# The manager's bus comes up a moment after its process.
state=
for _ in $(seq 240); do
  state=$(timeout 120 nsenter -t "$leader" -a systemctl is-system-running --wait 2>&1 || true)
  case "$state" in *"Failed to connect to bus"*) sleep 0.5 ;; *) break ;; esac
done
booted=$(date +%s.%N)
case "$state" in running | degraded) ;; *) cat "$work/console.log" >&2; fail "the container's system is $state" ;; esac

# HTTP from inside the container, with Python's standard library.
http() { # METHOD PATH [JSON [TOKEN]]
  inside python3 - "$@" <<'PY'
import json, sys, urllib.request
method, path = sys.argv[1], sys.argv[2]
body = sys.argv[3].encode() if len(sys.argv) > 3 else None
request = urllib.request.Request("http://127.0.0.1:8787" + path, data=body, method=method)
request.add_header("Content-Type", "application/json")
if len(sys.argv) > 4:
    request.add_header("Authorization", "Bearer " + sys.argv[4])
try:
    with urllib.request.urlopen(request, timeout=20) as answer:
        print(answer.status, answer.read().decode())
except urllib.error.HTTPError as error:
    print(error.code, error.read().decode())
PY
}

inside dpkg -i /var/tmp/hushgate.deb >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
installed=$(date +%s.%N)
for unit in hushgated.service hushgate-account-service.socket hushgate-account-service.service; do
  [ "$(inside systemctl is-active "$unit")" = active ] || fail "$unit is not active: $(inside systemctl status "$unit" 2>&1)"
  [ "$(inside systemctl is-enabled "$unit")" = enabled ] || fail "$unit is not enabled"
done
[ -z "$(inside loginctl list-sessions --no-legend 2>/dev/null)" ] || fail "somebody is logged in"

# Signing up, with nobody logged in, as the window's page would.
answer=$(http GET /signup)
[ "${answer%% *}" = 200 ] || fail "GET /signup: $answer"
answer=$(http POST /api/auth/sign-up/email '{"name": "Grace", "email": "grace@example.com", "password": "compiler-a-0-1952"}')
[ "${answer%% *}" = 200 ] || fail "sign-up: $answer"
token=$(python3 -c 'import json, sys; print(json.loads(sys.argv[1].split(" ", 1)[1])["token"])' "$answer" 2>/dev/null || true)
answer=$(http GET /api/auth/get-session '' "$token")
case "$answer" in 200*grace@example.com*) ;; *) fail "the session after sign-up: $answer" ;; esac

# Its own user, no capabilities, the database in its private folder.
pid=$(inside systemctl show -P MainPID hushgate-account-service.service)
user=$(inside ps -o user= -p "$pid" 2>/dev/null || true)
[ "$user" = _hushgate ] || fail "the account service runs as '$user'"
[ "$(inside grep '^CapEff:' "/proc/$pid/status" | tr -d '[:space:]')" = CapEff:0000000000000000 ] \
  || fail "the account service has capabilities: $(inside grep '^CapEff:' "/proc/$pid/status")"
[ "$(inside stat -c '%U %a' /var/lib/hushgate-accounts)" = "_hushgate 700" ] \
  || fail "/var/lib/hushgate-accounts: $(inside stat -c '%U %a' /var/lib/hushgate-accounts)"
inside test -s /var/lib/hushgate-accounts/accounts.db || fail "no database in /var/lib/hushgate-accounts"

# Stopped, its address stays systemd's: another user's program cannot bind it, and the next
# connection starts the service again, with the account still there.
inside systemctl stop hushgate-account-service.service 2>/dev/null
[ "$(inside systemctl is-active hushgate-account-service.service)" != active ] || fail "the service did not stop"
bound=$(inside setpriv --reuid=mallory --regid=mallory --clear-groups python3 -c '
import socket
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", 8787)); s.listen(); print("bound")
except OSError as error:
    print(error.strerror)' 2>&1)
[ "$bound" = "Address already in use" ] || fail "another user binding 127.0.0.1:8787 while the service is stopped: $bound"
answer=$(http GET /api/auth/get-session '' "$token")
case "$answer" in 200*grace@example.com*) ;; *) fail "the session after a stop: $answer" ;; esac
[ "$(inside systemctl is-active hushgate-account-service.service)" = active ] || fail "a connection did not start the service again"

# The enforcement service: grace hands it a list over the system bus, and its site goes into
# the hosts file. (Process-start reports do not reach a container; its 2 s pass ends programs.)
from=$(date -d '-60 min' +%H:%M)
to=$(date -d '+60 min' +%H:%M)
inside setpriv --reuid=grace --regid=grace --clear-groups --reset-env busctl call --system \
  app.hushgate.Blocker1 /app/hushgate/Blocker1 app.hushgate.Blocker1 SetWebsites 'a(sss)' 1 \
  journey.example.org "$from" "$to" >"$work/busctl.log" 2>&1 || fail "SetWebsites as grace: $(cat "$work/busctl.log")"
for _ in $(seq 50); do
  grep -q '^127\.0\.0\.1 journey\.example\.org$' "$root/etc/hosts" && break
  sleep 0.1
done
grep -q '^127\.0\.0\.1 journey\.example\.org$' "$root/etc/hosts" || fail "the hosts file has no section: $(cat "$root/etc/hosts")"
[ "$(inside systemctl is-active hushgated.service)" = active ] || fail "hushgated is not active"

echo "package journey: security exposure as systemd-analyze rates it (0 safest, 10 most exposed):"
for unit in hushgate-account-service.service hushgated.service; do
  echo "  $unit: $(inside systemd-analyze security "$unit" 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: //p')"
done

# Purge: the units, the section, the accounts and their user go; the address is free again.
inside dpkg -P hushgate >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -P"; }
for unit in hushgated.service hushgate-account-service.socket hushgate-account-service.service; do
  [ "$(inside systemctl is-active "$unit")" != active ] || fail "$unit still active after purge"
done
! grep -q hushgate "$root/etc/hosts" || fail "the hosts file after purge: $(cat "$root/etc/hosts")"
[ ! -e "$root/var/lib/hushgate-accounts" ] || fail "/var/lib/hushgate-accounts left after purge"
! inside getent passwd _hushgate >/dev/null || fail "user _hushgate left after purge"
finished=$(date +%s.%N)

awk -v s="$started" -v b="$booted" -v i="$installed" -v f="$finished" 'BEGIN {
  printf "package journey: boot %.0f s, install %.0f s, the rest %.0f s (loaded machine)\n", b - s, i - b, f - i }'
if [ "$failures" -gt 0 ]; then
  echo "package journey: $failures check(s) failed" >&2
  exit 1
fi
echo "package journey: installed on a booted system, signed up with nobody logged in, address held while stopped, a list enforced, purged"
