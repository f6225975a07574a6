#!/usr/bin/env bash
# Rows, names and errors of a SQL_ASCII database holding bytes that are not
# UTF-8, through tazlo-call: each command answers valid JSON with U+FFFD in
# their place and the tool ends normally.
set -u
tool="$1"
[[ -n ${TAZLO_TEST_PG_PORT:-} ]] || { echo "no test cluster"; exit 77; }
home=$(mktemp -d)
db="call_ascii_$$"
sql() { psql -X -q -At -v ON_ERROR_STOP=1 -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U postgres -d "$1" -f -; }
trap 'echo "drop database if exists $db with (force)" | sql postgres; rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data"
failures=0
fail() { printf 'FAIL %s\n' "$*"; failures=$((failures + 1)); }

echo "create database $db encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0" | sql postgres
printf 'set client_encoding to %s; create table t (x text); insert into t values (%s);
create table u ("\xe9\xff" int); insert into u values (7);\n' \
  "'SQL_ASCII'" "E'\\xe9\\xffA'" | sql "$db"

conn=$(python3 -c 'import json, os, sys; print(json.dumps({"id": "enc-" + str(os.getpid()), "name": "c", "type": "Basic",
  "hostname": os.environ["TAZLO_TEST_PG_HOST"], "port": os.environ["TAZLO_TEST_PG_PORT"], "username": "postgres",
  "password": os.environ["TAZLO_TEST_PG_PASSWORD"], "database": sys.argv[1]}))' "$db")

# name, wanted exit status, python expression over the answer `a` (status 0) or its text `t` (status 1), command, args
check() {
  local name=$1 want_status=$2 expr=$3; shift 3
  "$tool" "$@" >"$home/out" 2>&1; local status=$?
  if [[ $status != "$want_status" ]]; then fail "$name: status $status"; head -c 2000 "$home/out"; echo; return; fi
  python3 - "$home/out" "$status" "$expr" <<'PY' || fail "$name"
import json, sys
raw = open(sys.argv[1], "rb").read()
t = raw.decode("utf-8")  # strict: the tool wrote valid UTF-8
a = json.loads(t) if sys.argv[2] == "0" else None
if not eval(sys.argv[3]):
    print(t[:2000]); sys.exit(1)
PY
}
R=$'\ufffd\ufffdA'
check "execute_query rows" 0 "a['results'][0]['rows'] == [['\ufffd\ufffdA']]" execute_query "{\"connection\":$conn,\"sql\":\"select x from t\"}"
check "execute_query_page" 0 "a['rows'] == [['\ufffd\ufffdA']]" execute_query_page "{\"connection\":$conn,\"sql\":\"select x from t\",\"page\":0}"
check "fetch_result_rows" 0 "a['rows'] == [['\ufffd\ufffdA']]" fetch_result_rows "{\"connection\":$conn,\"sql\":\"select x from t\",\"offset\":0,\"count\":10}"
check "column named with the bytes" 0 "a['results'][0]['columns'] == ['\ufffd\ufffd'] and a['results'][0]['rows'] == [['7']]" \
  execute_query "{\"connection\":$conn,\"sql\":\"select * from u\"}"
check "error text with the bytes" 1 "'$R' in t" execute_query "{\"connection\":$conn,\"sql\":\"select x::int from t\"}"
exit $((failures > 0))
