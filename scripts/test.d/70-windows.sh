# The Windows build check: the core and its Windows platform files cross-compiled with mingw-w64,
# the core's tests run under Wine, headless.
set -euo pipefail
source scripts/lib.sh
dir=build-windows
configure_and_build "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DHUSHGATE_DESKTOP=OFF -DHUSHGATE_ACCOUNT_SERVICE=OFF -DHUSHGATE_BENCHMARKS=OFF

# Debian puts the 64-bit loader outside PATH. Wine's own error lines stay on (only its notes on
# what it leaves unimplemented go): a test program that Wine fails to start says why, e.g. "failed
# to map the shared user data". The menu builder, which each session would start in the
# background to write the programs' menu entries into this user's home, does not run; nor does
# the debugger, which a crashing test program would otherwise start and wait in until ctest's
# time-out, so that a crash fails its test at once with Wine's line about it.
wine=/usr/lib/wine/wine64
export WINEPREFIX=$PWD/$dir/wineprefix WINEDEBUG=fixme-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
# Every Wine program here runs without address-space randomisation: Wine maps the shared user
# data at a fixed address, and a program start whose random layout had already put something
# there failed before main ("failed to map the shared user data"). That holds for the programs
# that make the prefix as much as for the tests.
fixed_layout() { setarch "$(uname -m)" -R "$@"; }
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  log=$dir/wineprefix.log
  fixed_layout wineboot --init >"$log" 2>&1 </dev/null || true
  # user32 windows without an X display
  fixed_layout "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$log" 2>&1 \
    </dev/null || true
  wineserver -w
  # A prefix made only in part would fail tests later for no visible reason; it fails here,
  # with what Wine said, and is made anew next time.
  if [ ! -f "$WINEPREFIX/system.reg" ] || ! grep -q '"Graphics"="null"' "$WINEPREFIX/user.reg"; then
    cat "$log" >&2
    echo "windows: the Wine prefix $WINEPREFIX was not made whole" >&2
    rm -rf "$WINEPREFIX"
    exit 1
  fi
fi
# A server left from an earlier run would refuse the persistent start below.
wineserver -k >/dev/null 2>&1 || true
# Wine's helpers must not inherit ctest's pipes, or every test waits for them.
wineserver -p >/dev/null 2>&1 </dev/null
fixed_layout "$wine" cmd /c exit >/dev/null 2>&1 </dev/null
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
fixed_layout bash -c 'source scripts/lib.sh; run_ctest "$1" -j 1 --timeout 300 -L core' _ "$dir"
