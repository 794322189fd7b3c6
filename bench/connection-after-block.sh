#!/usr/bin/env bash
# Whether a browser connection opened before a website block keeps working after it, with
# hushgated doing the blocking as installed: Debian's Chromium (or Firefox ESR), headless, run by a person's account
# (uid 1500), against two stand-in sites on a network namespace of their own (a veth pair with
# documentation addresses) that also answers their names as a DNS server would. hushgated runs on
# a private bus with a mock polkit and writes the hosts file of a copy of /etc bound over /etc in
# a mount namespace of the bench's own (and the browser policies there and in a folder bound over
# Firefox ESR's), so the machine's hosts file, policies, bus and network are never touched. Prints one line per step; see connection-after-block.mjs.
#   bench/connection-after-block.sh [ended|kept]   whether hushgated ends open connections
#                                                  (default: ended; kept = before this change)
#   HUSHGATE_BROWSER=firefox       Debian's Firefox ESR instead of Chromium
#   HUSHGATE_BLOCK_FIRST=1         another user's website block active before the browser starts,
#                                  so that the browser policies stand when it starts
#   HUSHGATE_SETTLE_MS (2000)      wait after the block before the first checks
#   HUSHGATE_IDLE_WAIT_MS (15000)  further wait before the last checks
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${HUSHGATE_MEASURE_INSIDE:-}" != 1 ]; then
  (cd tests/window && { [ -d node_modules/playwright-core ] || npm ci --no-audit --no-fund; })
  hushgated=${HUSHGATED:-build/hushgated}
  [ -x "$hushgated" ] || { echo "build hushgated first (or set HUSHGATED)" >&2; exit 1; }
  export HUSHGATED=$(realpath "$hushgated")
  exec unshare --mount --net --fork --kill-child -- env HUSHGATE_MEASURE_INSIDE=1 "$0" "$@"
fi

mount --make-rprivate /
ip link set lo up
folder=$(mktemp -d "${TMPDIR:-/tmp}/hushgate-measure.XXXXXX")
chmod 755 "$folder"
pids=()
stop() {
  [ -f "$folder/site.pid" ] && kill "$(cat "$folder/site.pid")" 2>/dev/null || true
  # unshare --fork ignores a plain kill while its child runs.
  for p in "${pids[@]}"; do { kill -KILL "$p" && wait "$p"; } 2>/dev/null || true; done
  umount /etc 2>/dev/null || true
  rm -rf "$folder"
}
trap stop EXIT

# The sites' own namespace, joined to this one by a veth pair.
unshare --net --kill-child -- sleep infinity &
pids+=($!)
site_ns=$!
# Until unshare has made the namespace, the pair's end would land in this one.
until [ "$(readlink /proc/$site_ns/ns/net)" != "$(readlink /proc/self/ns/net)" ]; do sleep 0.02; done
ip link add v0 type veth peer name v1 netns "$site_ns"
ip addr add 192.0.2.2/24 dev v0
ip link set v0 up
at_site() { nsenter --target "$site_ns" --net -- "$@"; }
for address in 192.0.2.1/24 192.0.2.3/24 192.0.2.53/24; do at_site ip addr add "$address" dev v1; done
at_site ip link set v1 up
at_site ip link set lo up

# /etc as the person's machine has it: the sites' names come from the DNS server; the hosts file
# holds only localhost until hushgated writes its section.
cp -a /etc "$folder/etc"
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$folder/etc/hosts"
printf 'nameserver 192.0.2.53\n' >"$folder/etc/resolv.conf"
echo 'person:x:1500:1500::/home/person:/bin/sh' >>"$folder/etc/passwd"
echo 'person:x:1500:' >>"$folder/etc/group"
mount --bind "$folder/etc" /etc
mkdir -p "$folder/home"
chown 1500:1500 "$folder/home"

# nsenter runs the sites as a child of its own: the sites' node is ended by its pid.
at_site sh -c 'echo $$ >"$0" && exec node bench/connection-after-block.mjs site' \
  "$folder/site.pid" >"$folder/site.log" 2>&1 &

# The browsers' policies as installed: Chromium's in the copy of /etc, Firefox ESR's in a folder
# of the bench's own bound over its distribution folder.
if [ -d /usr/share/firefox-esr/distribution ]; then
  mkdir "$folder/firefox-distribution"
  mount --bind "$folder/firefox-distribution" /usr/share/firefox-esr/distribution
fi
end_connections=--end-connections
[ "${1:-ended}" = kept ] && end_connections=
# The system bus stand-in, polkit answering yes, and hushgated: the tests' launcher prints the
# bus's address once the service owns its name.
mkdir "$folder/bus"
/usr/bin/python3 tests/service/private_bus.py "$folder/bus" \
  --allow app.hushgate.blocker.change-own-lists -- \
  "$HUSHGATED" --state-dir="$folder/state" --hosts-file=/etc/hosts --browser-policies \
  $end_connections >"$folder/bus-address" 2>"$folder/service.log" &
pids+=($!)
until [ -s "$folder/bus-address" ]; do
  kill -0 "${pids[-1]}" 2>/dev/null || { cat "$folder/service.log" >&2; exit 1; }
  sleep 0.05
done
export DBUS_SYSTEM_BUS_ADDRESS=$(cat "$folder/bus-address")
if [ -n "${HUSHGATE_BLOCK_FIRST:-}" ]; then
  # Another user's block, active before the browser starts: the policies stand at its start.
  busctl --address="$DBUS_SYSTEM_BUS_ADDRESS" call app.hushgate.Blocker1 /app/hushgate/Blocker1 \
    app.hushgate.Blocker1 SetWebsites 'a(sss)' 1 earlier.test "$(date -d -1hour +%H:%M)" \
    "$(date -d +2hours +%H:%M)"
fi

setpriv --reuid=1500 --regid=1500 --clear-groups env HOME="$folder/home" \
  TMPDIR="$folder/home" node --experimental-websocket bench/connection-after-block.mjs
