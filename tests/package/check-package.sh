#!/usr/bin/env bash
# Checks a built Hushgate package without installing it: its control fields, its exact file list,
# lintian, the menu, login and software-centre entries against their validators, the icon sizes,
# the account service's units, the binaries' hardening, and the script that takes the hosts
# section out on removal, against a table of hosts files.
#   tests/package/check-package.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "package: FAIL: $*" >&2
  failures=$((failures + 1))
}

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
version=$(sed -n 's/^project(hushgate VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[ "$(field Package)" = hushgate ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
# The libraries both programs link, the display plugins the window needs and the helpers the
# maintainer scripts call, by package name.
for dependency in libqt6webenginewidgets6 libqt6network6 libsqlite3-0 libsodium23 qt6-qpa-plugins \
  init-system-helpers; do
  field Depends | grep -Eq "(^|, )$dependency( |,|$)" || fail "Depends lacks $dependency: $(field Depends)"
done
field Recommends | grep -Eq '(^|, )pkexec( |,|$)' || fail "Recommends lacks pkexec: $(field Recommends)"

# Every file with its mode and owner; nothing more, nothing less.
icons=""
for size in 16 22 24 32 48 64 128 256; do
  icons+="-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x${size}/apps/app.hushgate.Hushgate.png"$'\n'
done
expected=$(sort <<LIST
-rw-r--r-- root/root ./etc/xdg/autostart/app.hushgate.Hushgate.desktop
-rw-r--r-- root/root ./etc/default/hushgate-account-service
-rw-r--r-- root/root ./usr/lib/systemd/system/hushgate-account-service.service
-rw-r--r-- root/root ./usr/lib/systemd/system/hushgate-account-service.socket
-rw-r--r-- root/root ./usr/lib/sysusers.d/hushgate.conf
-rw-r--r-- root/root ./usr/share/doc/hushgate/copyright
-rw-r--r-- root/root ./usr/share/doc/hushgate/changelog.gz
-rw-r--r-- root/root ./usr/share/lintian/overrides/hushgate
-rw-r--r-- root/root ./usr/share/man/man1/hushgate.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/hushgate-account-service.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/hushgate-hosts-writer.1.gz
-rw-r--r-- root/root ./usr/share/man/man8/hushgated.8.gz
-rw-r--r-- root/root ./usr/share/man/man8/hushgate-browser-policies.8.gz
-rwxr-xr-x root/root ./usr/bin/hushgate
-rwxr-xr-x root/root ./usr/bin/hushgate-account-service
-rwxr-xr-x root/root ./usr/bin/hushgate-hosts-writer
-rwxr-xr-x root/root ./usr/libexec/hushgated
-rw-r--r-- root/root ./usr/lib/systemd/system/hushgated.service
-rw-r--r-- root/root ./usr/share/dbus-1/system-services/app.hushgate.Blocker1.service
-rw-r--r-- root/root ./usr/share/dbus-1/system.d/app.hushgate.Blocker1.conf
-rw-r--r-- root/root ./usr/share/polkit-1/actions/app.hushgate.blocker.policy
-rwxr-xr-x root/root ./usr/libexec/hushgate-browser-policies
-rw-r--r-- root/root ./usr/share/applications/app.hushgate.Hushgate.desktop
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/app.hushgate.Hushgate.svg
-rw-r--r-- root/root ./usr/share/metainfo/app.hushgate.Hushgate.metainfo.xml
-rw-r--r-- root/root ./usr/share/polkit-1/actions/org.hushgate.hosts-writer.policy
${icons%$'\n'}
LIST
)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort)
diff <(echo "$expected") <(echo "$actual") >"$work/files.diff" || fail "file list (- expected, + packaged):
$(cat "$work/files.diff")"

# Maintainer scripts and the one configuration file dpkg keeps an administrator's edits of.
dpkg-deb -e "$deb" "$work/control"
[ "$(sort "$work/control/conffiles" | tr '\n' ' ')" = \
  "/etc/default/hushgate-account-service /etc/xdg/autostart/app.hushgate.Hushgate.desktop " ] \
  || fail "conffiles: $(cat "$work/control/conffiles")"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "$script missing or not executable"
done

# The entries against their validators, the login entry's command, the icon sizes.
dpkg-deb -x "$deb" "$work/root"
apps=$work/root/usr/share/applications
autostart=$work/root/etc/xdg/autostart/app.hushgate.Hushgate.desktop
for entry in "$apps/app.hushgate.Hushgate.desktop" "$autostart"; do
  desktop-file-validate "$entry" || fail "desktop-file-validate ${entry#"$work/root"}"
done
appstreamcli validate --no-net "$work/root/usr/share/metainfo/app.hushgate.Hushgate.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || fail "appstreamcli validate: $(cat "$work/appstream.log")"
grep -qx 'Exec=hushgate --hidden' "$autostart" || fail "the login entry does not start the window hidden"
# pkexec runs the writer only from the path its action names.
policy=$work/root/usr/share/polkit-1/actions/org.hushgate.hosts-writer.policy
grep -q '<annotate key="org.freedesktop.policykit.exec.path">/usr/bin/hushgate-hosts-writer</annotate>' \
  "$policy" || fail "the polkit action does not name /usr/bin/hushgate-hosts-writer"
for size in 16 22 24 32 48 64 128 256; do
  png=$work/root/usr/share/icons/hicolor/${size}x${size}/apps/app.hushgate.Hushgate.png
  got=$(identify -format '%wx%h' "$png" 2>/dev/null || echo missing)
  [ "$got" = "${size}x${size}" ] || fail "icon ${size}x${size} is $got"
done

# Debian's checks: nothing left but the warnings the overrides file gives a reason for, each on
# the comment line above it.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 \
  || fail "lintian:
$(cat "$work/lintian.log")"
overrides=$work/root/usr/share/lintian/overrides/hushgate
awk '!/^#/ && NF && prev !~ /^# ./ { print } { prev = $0 }' "$overrides" >"$work/unexplained"
[ ! -s "$work/unexplained" ] || fail "lintian overrides without a reason above them: $(cat "$work/unexplained")"
zcat "$work/root/usr/share/doc/hushgate/changelog.gz" | head -1 | grep -q "^hushgate ($version) " \
  || fail "the changelog's last version is not $version"
# A manual page for each command, and each command built with the distribution's hardening:
# fortified functions, full read-only relocations bound at start.
for program in "$work"/root/usr/bin/* "$work"/root/usr/libexec/*; do
  name=$(basename "$program")
  ls "$work"/root/usr/share/man/man[18]/"$name".[18].gz >/dev/null 2>&1 || fail "no manual page for $name"
  grep -Eq 'BIND_NOW|FLAGS.*\bNOW\b' <<<"$(readelf -dW "$program")" || fail "$name is not linked with -z now"
  grep -q GNU_RELRO <<<"$(readelf -lW "$program")" || fail "$name has no read-only relocations"
  grep -q '__[a-z_]*_chk' <<<"$(readelf --dyn-syms -W "$program")" || fail "$name uses no fortified functions"
done

# The account service's units: the socket holds loopback 8787, and the service runs as its own
# user, with its database folder private, sandboxed like the enforcement service.
units=$work/root/usr/lib/systemd/system
grep -qx 'ListenStream=127.0.0.1:8787' "$units/hushgate-account-service.socket" \
  || fail "the socket unit does not hold 127.0.0.1:8787"
while read -r line; do
  grep -qxF -- "$line" "$units/hushgate-account-service.service" || fail "account service unit lacks $line"
done <<'LINES'
User=_hushgate
EnvironmentFile=-/etc/default/hushgate-account-service
StateDirectory=hushgate-accounts
StateDirectoryMode=0700
Restart=on-failure
CapabilityBoundingSet=
NoNewPrivileges=yes
ProtectSystem=strict
ProtectHome=yes
PrivateTmp=yes
PrivateDevices=yes
RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6
SystemCallFilter=@system-service
MemoryDenyWriteExecute=yes
LINES
grep -q '^u _hushgate ' "$work/root/usr/lib/sysusers.d/hushgate.conf" || fail "sysusers.d does not create _hushgate"

# The removal script on hosts files: only the marked lines go, every other byte stays, and a
# section that is not closed is left alone with a warning.
prerm=$work/control/prerm
hosts_case() {
  local name=$1 action=$2 before=$3 after=$4 warns=$5
  local root=$work/prerm-$name
  mkdir -p "$root/etc"
  printf "$before" >"$root/etc/hosts"
  chmod 644 "$root/etc/hosts"
  DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=hushgate DPKG_MAINTSCRIPT_NAME=prerm sh "$prerm" "$action" \
    2>"$root/stderr" || fail "$name: prerm $action failed"
  printf "$after" >"$root/expected"
  cmp -s "$root/expected" "$root/etc/hosts" || fail "$name: hosts file after prerm $action:
$(od -c "$root/etc/hosts")"
  [ "$(stat -c %a "$root/etc/hosts")" = 644 ] || fail "$name: mode is $(stat -c %a "$root/etc/hosts")"
  # (The masks of the services are the only other thing prerm leaves in the tree.)
  [ "$(ls "$root/etc" | grep -vx systemd)" = hosts ] || fail "$name: left beside the hosts file: $(ls "$root/etc")"
  if [ "$warns" = warns ]; then
    grep -q 'not paired' "$root/stderr" || fail "$name: no warning"
  else
    [ ! -s "$root/stderr" ] || fail "$name: unexpected output: $(cat "$root/stderr")"
  fi
}
section='# hushgate-start\n127.0.0.1 example.com\n::1 example.com\n# hushgate-end\n'
#          name             action   before                                     after                      warns
hosts_case at-end           remove   "127.0.0.1\tlocalhost\n$section"           '127.0.0.1\tlocalhost\n'   quiet
hosts_case lines-after      remove   "a\n${section}b\n# note"                   'a\nb\n# note'             quiet
hosts_case two-sections     remove   "${section}a\n${section}"                  'a\n'                      quiet
hosts_case crlf-and-blanks  remove   'a\r\n  # hushgate-start \r\nx\r\n# hushgate-end\r\n' 'a\r\n'    quiet
hosts_case no-final-newline remove   'a\n# hushgate-start\nx\n# hushgate-end'   'a\n'                      quiet
hosts_case no-section       remove   'a\n## hushgate-start\n'                   'a\n## hushgate-start\n'   quiet
hosts_case not-closed       remove   'a\n# hushgate-start\nx\n'                 'a\n# hushgate-start\nx\n' warns
hosts_case end-first        remove   'a\n# hushgate-end\nx\n# hushgate-start\n' 'a\n# hushgate-end\nx\n# hushgate-start\n' warns
hosts_case upgrade-keeps    upgrade  "a\n$section"                              "a\n$section"              quiet

# A symlinked hosts file stays the same link; the section leaves the file it points to.
for link in /run/hosts ../run/hosts; do
  root=$work/prerm-link-${link//\//-}
  mkdir -p "$root/etc" "$root/run"
  printf "a\n$section" >"$root/run/hosts"
  ln -s "$link" "$root/etc/hosts"
  DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=hushgate DPKG_MAINTSCRIPT_NAME=prerm sh "$prerm" remove \
    || fail "link $link: prerm remove failed"
  [ "$(readlink "$root/etc/hosts")" = "$link" ] || fail "link $link: /etc/hosts is no longer the link: $(ls -l "$root/etc/hosts")"
  [ "$(cat "$root/run/hosts")" = a ] || fail "link $link: target after prerm: $(cat "$root/run/hosts")"
done

if [ "$failures" -gt 0 ]; then
  echo "package: $failures check(s) failed" >&2
  exit 1
fi
echo "package: control fields, file list, entries, icons and the maintainer scripts are as expected"
