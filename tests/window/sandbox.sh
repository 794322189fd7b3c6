#!/usr/bin/env bash
# Runs COMMAND... on a private desktop: its own mount, network and PID namespaces (only `lo`, up;
# only the sandbox's own processes in sight), a temp file bound over /etc/hosts, temp HOME and XDG
# folders, Xvfb on a free display, openbox and trayer. Nothing of the machine's own hosts file,
# configuration, network or processes is touched: a program blocked inside is ended only where
# the sandbox started it.
#
#   tests/window/sandbox.sh COMMAND...
#
# Inside, the command finds:
#   HUSHGATE_SANDBOX       the sandbox folder (removed afterwards)
#   HUSHGATE_HOSTS         the file bound over /etc/hosts
#   HUSHGATE_OPENED_URLS   one line per address handed to the system browser
#   DISPLAY, HOME, XDG_*   the private desktop and folders
#   HUSHGATE_ARTIFACTS     where screenshots go (default: artifacts/ of the repository)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

if [ "${HUSHGATE_SANDBOX_INSIDE:-}" != 1 ]; then
  [ $# -gt 0 ] || { echo "usage: $0 COMMAND..." >&2; exit 2; }
  # A witness outside: a plain sleep of the machine's. Tests inside block copies of sleep, which
  # a kill pass knows as the same program, so a pass that reached beyond the sandbox would end it.
  setpriv --pdeathsig KILL sleep infinity </dev/null >/dev/null 2>&1 &
  witness=$!
  disown
  trap 'kill "$witness" 2>/dev/null || true' EXIT
  status=0
  # --kill-child: whatever the sandbox started ends with it.
  unshare --mount --net --pid --mount-proc --fork --kill-child -- \
    env HUSHGATE_SANDBOX_INSIDE=1 "$0" "$@" || status=$?
  if ! kill -0 "$witness" 2>/dev/null; then
    echo "sandbox: a sleep outside the sandbox (pid $witness) was ended during the run; a kill" \
      "pass reached processes it must not see (this run's, or another run's on this machine)" >&2
    [ "$status" -ne 0 ] || status=1
  fi
  exit "$status"
fi

# The first process of a PID namespace of its own: a kill pass inside finds nothing else.
[ "$$" = 1 ] || { echo "sandbox: not in a PID namespace of its own (pid $$)" >&2; exit 1; }

mount --make-rprivate /
ip link set lo up

export HUSHGATE_SANDBOX
HUSHGATE_SANDBOX=$(mktemp -d "${TMPDIR:-/tmp}/hushgate-sandbox.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  umount /etc/hosts 2>/dev/null || true
  rm -rf "$HUSHGATE_SANDBOX"
}
trap cleanup EXIT

# The hosts file the program may rewrite: a copy of a plain one, bound over /etc/hosts.
export HUSHGATE_HOSTS=$HUSHGATE_SANDBOX/hosts
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$HUSHGATE_HOSTS"
mount --bind "$HUSHGATE_HOSTS" /etc/hosts

export HOME=$HUSHGATE_SANDBOX/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$HUSHGATE_SANDBOX/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
# The machine's system bus stays out of reach: a window finds no enforcement service there and
# enforces the lists itself, unless a test starts a bus of its own with the service on it.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$HUSHGATE_SANDBOX/no-system-bus

# The system browser: records the address instead of opening it.
export HUSHGATE_OPENED_URLS=$HUSHGATE_SANDBOX/opened-urls
mkdir -p "$HUSHGATE_SANDBOX/bin"
cat >"$HUSHGATE_SANDBOX/bin/xdg-open" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$1" >>"$HUSHGATE_OPENED_URLS"
SCRIPT
chmod +x "$HUSHGATE_SANDBOX/bin/xdg-open"
export PATH=$HUSHGATE_SANDBOX/bin:$PATH

export HUSHGATE_ARTIFACTS=${HUSHGATE_ARTIFACTS:-$repo/artifacts}
mkdir -p "$HUSHGATE_ARTIFACTS"

# The desktop: a display, a window manager (fullscreen and activation need one), a tray host.
Xvfb -screen 0 1280x800x24 -nolisten tcp -displayfd 3 3>"$HUSHGATE_SANDBOX/display" \
  >"$HUSHGATE_SANDBOX/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$HUSHGATE_SANDBOX/display" ] && break; sleep 0.1; done
[ -s "$HUSHGATE_SANDBOX/display" ] || { echo "sandbox: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$HUSHGATE_SANDBOX/display")

openbox >"$HUSHGATE_SANDBOX/openbox.log" 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 28 --SetDockType true \
  --transparent false --tint 0x303030 >"$HUSHGATE_SANDBOX/trayer.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xdotool search --classname trayer >/dev/null 2>&1 && break
  sleep 0.1
done

# Services the journeys need (the account service on 127.0.0.1:8787, for one) start here: each
# services.d/*.sh is sourced in order and may add its process ids to `pids`.
for service in "$here"/services.d/*.sh; do
  [ -e "$service" ] || continue
  # shellcheck source=/dev/null
  source "$service"
done

status=0
"$@" || status=$?
exit "$status"
