# The Debian package: built by ./scripts/package (in build/, the core stage's folder), checked
# without installing it, then installed, checked, removed and purged in a throwaway copy of this
# machine, and once on that copy booted with its own systemd in a container.
set -euo pipefail
./scripts/package
deb=$(echo out/hushgate_*.deb)
tests/package/check-package.sh "$deb"
tests/package/install-remove.sh "$deb"
tests/package/system-journey.sh "$deb"
