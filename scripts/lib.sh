# Shared by the scripts: build folders, the CMake configure-and-build step, the tests' runner and
# the npm install of a folder.
jobs=$(nproc)

# configure_and_build DIR [cmake options...] [-- targets...]
# Configures DIR (its log is DIR/configure.log, shown only when configuring fails) and builds the
# targets given, or everything.
configure_and_build() {
  local dir=$1
  shift
  local options=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  [ $# -eq 0 ] || shift
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" \
    >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; return 1; }
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j "$jobs" --target "$@"
  else
    cmake --build "$dir" -j "$jobs"
  fi
}

# run_ctest DIR [ctest options...]: prints ctest's summary line at the end. Options given here
# come after the defaults and win over them.
run_ctest() {
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 "$@"
}

# npm_ci DIR: installs DIR's npm packages from its lock file when they are missing or older.
npm_ci() {
  local stamp=$1/node_modules/.package-lock.json
  if [ ! -f "$stamp" ] || [ "$1/package-lock.json" -nt "$stamp" ]; then
    (cd "$1" && npm ci --no-audit --no-fund)
  fi
}
