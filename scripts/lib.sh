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

# start_postgres DIR: starts a throwaway PostgreSQL 15 server with its files and its socket in
# DIR (no TCP port) and prints the URL of its empty database "hushgate". stop_postgres DIR ends
# it. PostgreSQL refuses to run as root; run as root, the server runs as the user postgres.
postgres_bin=/usr/lib/postgresql/15/bin
postgres_as() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=postgres --regid=postgres --init-groups "$@"
  else
    "$@"
  fi
}
start_postgres() {
  local dir=$1
  mkdir -p "$dir"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$dir"
  postgres_as "$postgres_bin/initdb" -D "$dir/data" -U hushgate --auth=trust --no-locale -E UTF8 --no-sync \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; return 1; }
  # Durability is of no use for a server that is thrown away; each service may open a connection
  # per worker.
  postgres_as "$postgres_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -o \
    "-k $dir -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
    start >/dev/null || { cat "$dir/server.log" >&2; return 1; }
  postgres_as "$postgres_bin/createdb" -h "$dir" -U hushgate hushgate
  echo "postgresql:///hushgate?host=$dir&user=hushgate"
}
stop_postgres() {
  local dir=$1
  if [ -f "$dir/data/postmaster.pid" ]; then
    postgres_as "$postgres_bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null || true
  fi
  rm -rf "$dir"
}
