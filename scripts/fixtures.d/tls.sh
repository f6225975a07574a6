# TLS for the fixture cluster: a test certificate authority, a server
# certificate for localhost and 127.0.0.1, a client certificate for the role
# tazlo_cert (login by certificate only), and a second cluster that presents
# an expired certificate. Exports TAZLO_TEST_TLS_* paths.

start_tls() {
  local dir="$FIXTURE_ROOT/tls"
  mkdir -p "$dir"
  local o="openssl"
  (
    cd "$dir"
    $o req -x509 -new -nodes -newkey rsa:2048 -keyout ca.key -out ca.crt -days 30 -subj "/CN=Tazlo Test CA" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
    # server: localhost and 127.0.0.1
    $o req -new -nodes -newkey rsa:2048 -keyout server.key -out server.csr -subj "/CN=localhost"
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
    $o x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 30 -extfile server.ext
    # the same names, but valid only in the past
    $o req -new -nodes -newkey rsa:2048 -keyout expired.key -out expired.csr -subj "/CN=localhost"
    mkdir -p ca-db && : > ca-db/index.txt && echo 01 > ca-db/serial
    cat > ca.cnf <<'CNF'
[ca]
default_ca = test
[test]
database = ./ca-db/index.txt
new_certs_dir = ./ca-db
serial = ./ca-db/serial
default_md = sha256
policy = any
copy_extensions = none
x509_extensions = ext
[any]
commonName = supplied
[ext]
subjectAltName = DNS:localhost,IP:127.0.0.1
basicConstraints = CA:FALSE
CNF
    $o ca -batch -config ca.cnf -cert ca.crt -keyfile ca.key -in expired.csr -out expired.crt -notext \
      -startdate 20200101000000Z -enddate 20200201000000Z
    # client: the role tazlo_cert
    $o req -new -nodes -newkey rsa:2048 -keyout client.key -out client.csr -subj "/CN=tazlo_cert"
    printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=clientAuth\n' > client.ext
    $o x509 -req -in client.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out client.crt -days 30 -extfile client.ext
    # a second client key that belongs to no certificate
    $o genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other.key
    chmod 600 ./*.key
  ) >"$dir/openssl.log" 2>&1 || { cat "$dir/openssl.log"; die "openssl failed"; }

  # The server's copies belong to postgres with private keys of mode 600.
  local data="$TAZLO_TEST_PG_DATA"
  cp "$dir/server.crt" "$dir/server.key" "$dir/ca.crt" "$data/"
  chown postgres:postgres "$data/server.crt" "$data/server.key" "$data/ca.crt"
  chmod 600 "$data/server.key"
  { echo "hostssl all tazlo_cert 127.0.0.1/32 cert"; cat "$data/pg_hba.conf"; } > "$data/pg_hba.new"
  mv "$data/pg_hba.new" "$data/pg_hba.conf"; chown postgres:postgres "$data/pg_hba.conf"
  pg_sql "alter system set ssl = on" >/dev/null
  pg_sql "alter system set ssl_cert_file = 'server.crt'" >/dev/null
  pg_sql "alter system set ssl_key_file = 'server.key'" >/dev/null
  pg_sql "alter system set ssl_ca_file = 'ca.crt'" >/dev/null
  pg_sql "select pg_reload_conf()" >/dev/null
  pg_sql "create role tazlo_cert login" >/dev/null
  local t=50
  while ((t-- > 0)); do
    [[ $(psql -X -At -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U postgres -d postgres -c "show ssl") == on ]] && break
    sleep 0.1
  done

  # A second cluster that presents the expired certificate.
  local bin=$TAZLO_TEST_PG_BIN
  local edir="$FIXTURE_ROOT/pg-expired"
  mkdir -p "$edir/sock"
  chown -R postgres:postgres "$edir"
  runuser -u postgres -- "$bin/initdb" -D "$edir/data" -U postgres --auth-host=scram-sha-256 \
    --auth-local=trust --pwfile="$FIXTURE_ROOT/pg/pwfile" -E UTF8 --locale=C.UTF-8 >"$edir/initdb.log" 2>&1 \
    || { cat "$edir/initdb.log"; die "initdb (expired) failed"; }
  cp "$dir/expired.crt" "$dir/expired.key" "$edir/data/"
  chown postgres:postgres "$edir/data/expired.crt" "$edir/data/expired.key"
  chmod 600 "$edir/data/expired.key"
  local eport; eport=$(free_port)
  cat >> "$edir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $eport
unix_socket_directories = '$edir/sock'
fsync = off
ssl = on
ssl_cert_file = 'expired.crt'
ssl_key_file = 'expired.key'
max_connections = 20
CONF
  runuser -u postgres -- "$bin/pg_ctl" -D "$edir/data" -l "$edir/server.log" -w start >/dev/null \
    || { cat "$edir/server.log"; die "PostgreSQL (expired certificate) did not start"; }
  FIXTURE_STOPS+=("runuser -u postgres -- $bin/pg_ctl -D $edir/data -m immediate stop")

  export TAZLO_TEST_TLS_CA="$dir/ca.crt" TAZLO_TEST_TLS_CA_KEY="$dir/ca.key"
  export TAZLO_TEST_TLS_SERVER_CERT="$dir/server.crt" TAZLO_TEST_TLS_SERVER_KEY="$dir/server.key"
  export TAZLO_TEST_TLS_CLIENT_CERT="$dir/client.crt" TAZLO_TEST_TLS_CLIENT_KEY="$dir/client.key"
  export TAZLO_TEST_TLS_OTHER_KEY="$dir/other.key" TAZLO_TEST_TLS_CLIENT_USER=tazlo_cert
  export TAZLO_TEST_TLS_EXPIRED_PORT="$eport"
  log "TLS on the cluster; expired certificate on 127.0.0.1:$eport"
}

start_tls
