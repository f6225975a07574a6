# A second PostgreSQL 15 cluster that tests may stop, freeze (SIGSTOP of its
# postmaster) and wake again, so the shared one is never disturbed. Trust
# logins over TCP, superuser postgres. Its data folder holds postmaster.pid.

start_spare_pg() {
  local bin=/usr/lib/postgresql/15/bin
  local dir="$FIXTURE_ROOT/pg-spare"
  mkdir -p "$dir/sock"
  chown -R postgres:postgres "$dir"
  runuser -u postgres -- "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log"; die "initdb of the spare cluster failed"; }
  local port; port=$(free_port)
  cat >> "$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir/sock'
fsync = off
synchronous_commit = off
full_page_writes = off
CONF
  runuser -u postgres -- "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start >/dev/null \
    || { cat "$dir/server.log"; die "the spare PostgreSQL did not start"; }
  # A test that failed while the server was frozen leaves it stopped: wake it first.
  FIXTURE_STOPS+=("kill -CONT \$(head -1 $dir/data/postmaster.pid); runuser -u postgres -- $bin/pg_ctl -D $dir/data -m immediate stop")
  export TAZLO_TEST_PG_SPARE_PORT=$port TAZLO_TEST_PG_SPARE_DATA="$dir/data" TAZLO_TEST_PG_SPARE_SOCKET="$dir/sock"
  log "spare PostgreSQL on 127.0.0.1:$port"
}

start_spare_pg
