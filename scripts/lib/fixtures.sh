# Throwaway test servers on 127.0.0.1, each in a temp folder under $FIXTURE_ROOT.
# Every start_* exports the addresses the tests read (TAZLO_TEST_*);
# stop_fixtures ends them all.

FIXTURE_ROOT=""
FIXTURE_PIDS=()
FIXTURE_STOPS=()

fixtures_init() {
  FIXTURE_ROOT=$(mktemp -d /tmp/tazlo-fixtures.XXXXXX)
  chmod 755 "$FIXTURE_ROOT"
  export TAZLO_TEST_TMP="$FIXTURE_ROOT"
  trap stop_fixtures EXIT
}

stop_fixtures() {
  local i
  for ((i=${#FIXTURE_STOPS[@]}-1; i>=0; i--)); do eval "${FIXTURE_STOPS[$i]}" >/dev/null 2>&1 || true; done
  for p in "${FIXTURE_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  [[ -n $FIXTURE_ROOT && -d $FIXTURE_ROOT && -z ${KEEP_FIXTURES:-} ]] && rm -rf "$FIXTURE_ROOT"
  return 0
}

# A free TCP port on 127.0.0.1.
free_port() {
  python3 - <<'PY'
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

wait_port() {  # host port [seconds]
  local t=$(( ${3:-10} * 10 ))
  while ((t-- > 0)); do
    (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# PostgreSQL 15: scram logins over TCP, trust on the socket folder, the
# debugger library preloaded. Superuser postgres with $TAZLO_TEST_PG_PASSWORD.
start_pg() {
  local bin=/usr/lib/postgresql/15/bin
  local dir="$FIXTURE_ROOT/pg"
  mkdir -p "$dir/sock"
  chown -R postgres:postgres "$dir"
  local pw="tazlo-test-$RANDOM$RANDOM"
  echo "$pw" > "$dir/pwfile"; chown postgres "$dir/pwfile"
  runuser -u postgres -- "$bin/initdb" -D "$dir/data" -U postgres --auth-host=scram-sha-256 \
    --auth-local=trust --pwfile="$dir/pwfile" -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log"; die "initdb failed"; }
  local port; port=$(free_port)
  cat >> "$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir/sock'
fsync = off
synchronous_commit = off
full_page_writes = off
shared_preload_libraries = 'plugin_debugger'
max_connections = 200
CONF
  runuser -u postgres -- "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start >/dev/null \
    || { cat "$dir/server.log"; die "PostgreSQL did not start"; }
  FIXTURE_STOPS+=("runuser -u postgres -- $bin/pg_ctl -D $dir/data -m immediate stop")
  export TAZLO_TEST_PG_HOST=127.0.0.1 TAZLO_TEST_PG_PORT=$port TAZLO_TEST_PG_SOCKET="$dir/sock"
  export TAZLO_TEST_PG_USER=postgres TAZLO_TEST_PG_PASSWORD="$pw" TAZLO_TEST_PG_DATA="$dir/data"
  export TAZLO_TEST_PG_BIN=$bin
  log "PostgreSQL on 127.0.0.1:$port"
}

# Runs SQL on the fixture cluster as the superuser over the socket.
pg_sql() { psql -X -q -v ON_ERROR_STOP=1 -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U postgres -d "${2:-postgres}" -c "$1"; }

# Two session buses: one with an unlocked Secret Service (gnome-keyring),
# one with none, for the "no keyring" cases.
start_keyring() {
  local dir="$FIXTURE_ROOT/keyring"
  mkdir -p "$dir/home" "$dir/data" "$dir/runtime" "$dir/bare-runtime"
  chmod 700 "$dir/runtime" "$dir/bare-runtime"
  local out
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nosyslog)
  local addr pid
  addr=$(echo "$out" | sed -n 1p); pid=$(echo "$out" | sed -n 2p)
  FIXTURE_PIDS+=("$pid")
  (export HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/runtime" DBUS_SESSION_BUS_ADDRESS="$addr"
   echo -n "fixture" | gnome-keyring-daemon --unlock --components=secrets >"$dir/daemon.env" 2>"$dir/daemon.log") \
    || die "gnome-keyring-daemon did not start"
  out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nosyslog)
  FIXTURE_PIDS+=("$(echo "$out" | sed -n 2p)")
  export TAZLO_TEST_DBUS_KEYRING="$addr" TAZLO_TEST_DBUS_BARE="$(echo "$out" | sed -n 1p)"
  export DBUS_SESSION_BUS_ADDRESS="$addr"
  log "keyring on $addr"
}

# A virtual display for the window tests. Xvfb's own choice of a free number
# (-displayfd) races with other servers starting at the same moment (two can
# take one number, and the one that ends first removes the other's socket):
# the number is picked here, under a lock held while this shell runs, from a
# range the automatic choice does not reach.
start_xvfb() {
  local dir="$FIXTURE_ROOT/xvfb"
  mkdir -p "$dir"
  local n tries=0
  while ((tries++ < 50)); do
    n=$((200 + RANDOM % 700))
    exec {XLOCK}>"/tmp/.tazlo-display-$n.lock"
    if flock -n "$XLOCK" && [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then
      # -noreset: a program started just as the previous one left would
      # otherwise meet the server resetting and find no display. The key
      # repeat waits a minute: on a busy machine a typed key's release can come
      # later than the usual 660 ms, and the server would type it again.
      Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset -ardelay 60000 -arinterval 60000 >"$dir/log" 2>&1 &
      local pid=$!
      local t=100
      while ((t-- > 0)) && kill -0 "$pid" 2>/dev/null && ! DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; do sleep 0.1; done
      if DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
        FIXTURE_PIDS+=("$pid")
        echo "$n" > "$dir/display"
        export DISPLAY=":$n"
        log "Xvfb on $DISPLAY"
        return 0
      fi
      kill "$pid" 2>/dev/null
    fi
    exec {XLOCK}>&-
  done
  die "Xvfb did not start"
}
