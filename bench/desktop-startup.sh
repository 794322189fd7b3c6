#!/usr/bin/env bash
# Start-up to the first bridge call and memory (PSS of the whole process tree) of the desktop
# program, against a bare Qt web view loading a one-line page, measured in the same run.
#   bench/desktop-startup.sh [BUILD_DIR]   (default: build; needs hushgate and bare-webview)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
source scripts/lib.sh
# The real front end: without frontend/dist the executable embeds a placeholder page, whose
# start-up says nothing of the window's.
npm_ci frontend
(cd frontend && npm run --silent build >/dev/null)
cmake --build "$build" --target hushgate bare-webview >/dev/null
npm_ci tests/window
# A login session has a session bus; without one the window's tray would start a bus daemon of
# its own (D-Bus autolaunch), which no real start-up does.
HUSHGATE_BUILD=$build tests/window/sandbox.sh dbus-run-session -- node bench/desktop-startup.mjs
