# Sourced by sandbox.sh: the local account service on 127.0.0.1:8787 inside the sandbox's own
# network, with a fresh database in the sandbox folder. Its output goes to
# $HUSHGATE_SANDBOX/account-service.log.
account_service=${HUSHGATE_ACCOUNT_SERVICE:-$repo/build/account-service/hushgate-account-service}
if [ -x "$account_service" ]; then
  "$account_service" --listen 127.0.0.1:8787 --db "$HUSHGATE_SANDBOX/accounts.db" \
    >"$HUSHGATE_SANDBOX/account-service.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    curl -fsS -o /dev/null http://127.0.0.1:8787/signup 2>/dev/null && break
    sleep 0.1
  done
  curl -fsS -o /dev/null http://127.0.0.1:8787/signup || {
    echo "sandbox: the account service did not answer:" >&2
    cat "$HUSHGATE_SANDBOX/account-service.log" >&2
    exit 1
  }
else
  echo "sandbox: no account service at $account_service; started without one" >&2
fi
