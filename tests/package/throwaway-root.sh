# Sourced first by the package tests that take PACKAGE.deb: a throwaway copy of this machine. The
# script runs again in a private mount namespace, with an overlay over / at $root whose changes go
# to a memory file system at $work ($work/changes) and vanish with it; $deb is the package's full
# path. throwaway_cleanup unmounts it all (the script's own EXIT trap calls it).
#   source "$(dirname "$0")/throwaway-root.sh" "$@"
if [ "${HUSHGATE_THROWAWAY_INSIDE:-}" != 1 ]; then
  [ $# -eq 1 ] || { echo "usage: $0 PACKAGE.deb" >&2; exit 2; }
  exec unshare --mount --fork -- env HUSHGATE_THROWAWAY_INSIDE=1 "$0" "$(realpath "$1")"
fi
deb=$1
mount --make-rprivate /
work=$(mktemp -d "${TMPDIR:-/tmp}/hushgate-package.XXXXXX")
throwaway_cleanup() {
  umount -lR "$work" 2>/dev/null || true
  rmdir "$work"
}
trap throwaway_cleanup EXIT
mount -t tmpfs tmpfs "$work"
mkdir "$work/changes" "$work/scratch" "$work/root"
root=$work/root
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/changes,workdir=$work/scratch" "$root"
