#!/usr/bin/env bash
# Installs, checks, removes and purges a built Hushgate package in a throwaway copy of this
# machine: a private mount namespace with an overlay over / whose changes go to a temp folder and
# vanish with it. The machine's own files, package database and hosts file do not change.
#   tests/package/install-remove.sh PACKAGE.deb
set -euo pipefail
source "$(dirname "$0")/throwaway-root.sh" "$@"
mkdir "$work/expected"
for fs in proc sys dev; do mount --rbind "/$fs" "$root/$fs"; done
cp "$deb" "$root/tmp/hushgate.deb"

failures=0
fail() {
  echo "package: FAIL: $*" >&2
  failures=$((failures + 1))
}
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
status() { in_root dpkg-query -W -f='${Status}' hushgate 2>/dev/null || true; }
dpkg_in_root() {
  in_root dpkg "$@" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg $*"; }
}
# Blocks in force: the installed hosts writer writes its section, the browser policies are set,
# and there is state for one user.
block() {
  echo example.com | in_root hushgate-hosts-writer || fail "hushgate-hosts-writer"
  grep -q '^127.0.0.1 example.com$' "$1" || fail "no section written: $(cat "$1")"
  in_root /usr/libexec/hushgate-browser-policies write || fail "hushgate-browser-policies write"
  for file in $chromium_policy $chrome_policy; do
    grep -qs '"DnsOverHttpsMode": "off"' "$root$file" || fail "no policy in $file"
  done
  grep -qs '"Locked": true' "$root$firefox_policy" || fail "no policy in $firefox_policy"
  mkdir -p "$root/var/lib/hushgate/1000"
  echo '{"websites": []}' >"$root/var/lib/hushgate/1000/blocked.json"
}
# After removal nothing of the policies is left, and the administrator's Firefox policies are as
# they were, byte for byte.
policies_gone() {
  for file in $chromium_policy $chrome_policy; do
    [ ! -e "$root$file" ] || fail "$file left after removal"
  done
  [ ! -e "$root/etc/opt/chrome" ] || fail "/etc/opt/chrome left after removal"
  cmp "$work/expected/firefox-policies.json" "$root$firefox_policy" \
    || fail "Firefox policies after removal: $(cat "$root$firefox_policy")"
}
chromium_policy=/etc/chromium/policies/managed/hushgate-dns-over-https.json
chrome_policy=/etc/opt/chrome/policies/managed/hushgate-dns-over-https.json
firefox_policy=/usr/lib/firefox-esr/distribution/policies.json
autostart=$root/etc/xdg/autostart/app.hushgate.Hushgate.desktop
enabled=$root/etc/systemd/system/multi-user.target.wants/hushgated.service
units="hushgated.service hushgate-account-service.socket hushgate-account-service.service"

# systemd, as far as the maintainer scripts see it: running, with each call that would reach the
# manager recorded (for a stop, with whether the hosts section was still there: the service must
# stop before its section and policies are taken away, or it writes them back; and which units
# were masked by then, or a bus call or a connection could start them again), and its unit files
# handled by the real systemctl, offline on this root.
mkdir -p "$root/run/systemd/system"
calls=$root/tmp/systemctl-calls
mv "$root/usr/bin/systemctl" "$root/usr/bin/systemctl.real"
cat >"$root/usr/bin/systemctl" <<'SCRIPT'
#!/bin/sh
case " $* " in
  *" start "* | *" restart "* | *" stop "* | *" daemon-reload "* | *" is-active "*)
    echo "$*" >>/tmp/systemctl-calls
    case " $* " in
      *" stop "*)
        grep -q '^# hushgate-start' /etc/hosts && echo "(section still there)" >>/tmp/systemctl-calls
        for unit in "$@"; do
          [ "$(readlink "/etc/systemd/system/$unit")" != /dev/null ] || echo "(masked $unit)" >>/tmp/systemctl-calls
        done
        ;;
      *" is-active "*) exit 3 ;;
    esac
    exit 0
    ;;
  *" --root="*) exec /usr/bin/systemctl.real "$@" ;;
esac
exec /usr/bin/systemctl.real --root=/ "$@"
SCRIPT
chmod 755 "$root/usr/bin/systemctl"
# A container's policy that forbids starting services (exit 101) is not a desktop's.
printf '#!/bin/sh\nexit 0\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
called() { grep -qx -- "$1" "$calls" 2>/dev/null; }

# Install, and both programs start with the libraries their package pulled in.
printf '127.0.0.1\tlocalhost\n# the administrator'"'"'s own lines\n10.0.0.1 intranet\n' >"$root/etc/hosts"
cp "$root/etc/hosts" "$work/expected/hosts"
# Firefox as Debian installs it (its distribution folder a link into /usr/share), with an
# administrator's policy file.
mkdir -p "$root/usr/share/firefox-esr/distribution" "$root/usr/lib/firefox-esr"
ln -sfn ../../share/firefox-esr/distribution "$root/usr/lib/firefox-esr/distribution"
printf '{"policies": {"DisableAppUpdate": true,\n  "DNSOverHTTPS": {"Enabled": true}}}\n' \
  >"$root$firefox_policy"
cp "$root$firefox_policy" "$work/expected/firefox-policies.json"
dpkg_in_root -i /tmp/hushgate.deb
[ "$(status)" = "install ok installed" ] || fail "status after install: $(status)"
# The service is enabled for every boot and started now.
for wants in multi-user.target.wants/hushgated.service sockets.target.wants/hushgate-account-service.socket \
  multi-user.target.wants/hushgate-account-service.service; do
  case "$(readlink "$root/etc/systemd/system/$wants")" in */systemd/system/"${wants#*/}") ;; *) false ;; esac \
    || fail "${wants#*/} not enabled: $(ls -l "$root/etc/systemd/system/$wants" 2>&1)"
done
called "--quiet --system start $units" || fail "the services not started: $(cat "$calls")"
in_root systemd-analyze verify $units >"$work/verify.log" 2>&1 || fail "systemd-analyze verify: $(cat "$work/verify.log")"
# The account service's own user, that owns nothing else and cannot log in.
entry=$(in_root getent passwd _hushgate) || fail "no user _hushgate"
case "$entry" in *:/var/lib/hushgate-accounts:/usr/sbin/nologin) ;; *) fail "user _hushgate: $entry" ;; esac
# Every command answers --help and --version, with no display, no bus and no database.
for command in hushgate hushgate-account-service hushgate-hosts-writer /usr/libexec/hushgated \
  /usr/libexec/hushgate-browser-policies; do
  in_root "$command" --help </dev/null >"$work/help.log" 2>&1 && grep -qi '^usage: ' "$work/help.log" \
    || fail "$command --help: $(cat "$work/help.log")"
  [ "$(in_root "$command" --version </dev/null 2>&1)" = "$(basename "$command") $(dpkg-deb -f "$deb" Version)" ] \
    || fail "$command --version: $(in_root "$command" --version 2>&1)"
done
if in_root hushgate >"$work/app.log" 2>&1; then fail "hushgate ran without a display"; fi
grep -q 'no display' "$work/app.log" || fail "hushgate did not start: $(cat "$work/app.log")"

# An upgrade keeps the blocks in force while the new version is unpacked, and restarts the
# service with the new program.
block "$root/etc/hosts"
cp "$root/etc/hosts" "$work/blocked-hosts"
rm -f "$calls"
dpkg_in_root -i /tmp/hushgate.deb
cmp -s "$work/blocked-hosts" "$root/etc/hosts" || fail "hosts file changed by an upgrade: $(cat "$root/etc/hosts")"
called "--quiet --system restart hushgated.service hushgate-account-service.service" \
  || fail "the services not restarted: $(cat "$calls")"
# The socket keeps the address through the upgrade.
called "--quiet --system start hushgate-account-service.socket" || fail "the socket not started: $(cat "$calls")"
! grep -q "stop\|restart.*socket" "$calls" || fail "stopped by an upgrade: $(cat "$calls")"

# Remove (blocks still in force): the service stops first, then the hosts section and the browser
# policies go, the administrator's lines stay byte for byte; the state and the login entry (a
# configuration file) stay until purge.
rm -f "$calls"
dpkg_in_root -r hushgate
called "stop $units" || fail "the services not stopped: $(cat "$calls" 2>&1)"
called "(section still there)" || fail "hushgated.service stopped after the hosts section was removed"
for unit in $units; do
  called "(masked $unit)" || fail "$unit stopped before it was masked: $(cat "$calls")"
done
cmp "$work/expected/hosts" "$root/etc/hosts" || fail "hosts file after removal: $(cat "$root/etc/hosts")"
policies_gone
[ ! -e "$root/usr/bin/hushgate" ] || fail "/usr/bin/hushgate left after removal"
[ -d "$root/var/lib/hushgate" ] || fail "/var/lib/hushgate removed before purge"
[ -e "$autostart" ] || fail "the login entry removed before purge"
[ "$(status)" = "deinstall ok config-files" ] || fail "status after removal: $(status)"
# Nothing starts the services while their programs are gone.
for unit in $units; do
  [ "$(readlink "$root/etc/systemd/system/$unit")" = /dev/null ] || fail "$unit not masked after removal"
done

# Purge: the state, the accounts, their user and the login entry go too.
mkdir -p "$root/var/lib/hushgate-accounts"
echo accounts >"$root/var/lib/hushgate-accounts/accounts.db"
dpkg_in_root -P hushgate
[ ! -e "$root/var/lib/hushgate" ] || fail "/var/lib/hushgate left after purge"
[ ! -e "$root/var/lib/hushgate-accounts" ] || fail "/var/lib/hushgate-accounts left after purge"
! in_root getent passwd _hushgate >/dev/null || fail "user _hushgate left after purge"
! in_root getent group _hushgate >/dev/null || fail "group _hushgate left after purge"
[ ! -e "$autostart" ] || fail "the login entry left after purge"

# A hosts file bound into place, as in containers, cannot be replaced; it is rewritten in place.
dpkg_in_root -i /tmp/hushgate.deb
printf '127.0.0.1\tlocalhost\n' >"$work/bound-hosts"
cp "$work/bound-hosts" "$work/expected/bound-hosts"
mount --bind "$work/bound-hosts" "$root/etc/hosts"
block "$work/bound-hosts"
dpkg_in_root -P hushgate
cmp "$work/expected/bound-hosts" "$work/bound-hosts" || fail "bound hosts file after purge: $(cat "$work/bound-hosts")"
umount "$root/etc/hosts"
policies_gone

# Nothing of Hushgate is left in the copy.
rm "$root/tmp/hushgate.deb" "$calls"
mv "$root/usr/bin/systemctl.real" "$root/usr/bin/systemctl"
[ -z "$(status)" ] || [ "$(status)" = "unknown ok not-installed" ] || fail "status after purge: $(status)"
# (systemd-analyze verify looked the units' manual page up, which man keeps formatted in its cache.)
left=$(cd "$work/changes" && find . -iname '*hushgate*' -not -path './var/cache/man/*')
[ -z "$left" ] || fail "left after purge: $left"

if [ "$failures" -gt 0 ]; then
  echo "package: $failures check(s) failed" >&2
  exit 1
fi
echo "package: installed, removed and purged in a throwaway root; the hosts file is as it was"
