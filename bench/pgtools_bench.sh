#!/usr/bin/env bash
# Backup, restore and the psql pump through the job runner against the
# client programs run directly, on a pgbench database, in one run.
#   scripts/with-fixtures bash bench/pgtools_bench.sh [build folder]   (SCALE=100 by default)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
CALL=$BUILD/tazlo-call
BIN=/usr/lib/postgresql/15/bin
SCALE=${SCALE:-100}
: "${TAZLO_TEST_PG_PORT:?run under scripts/with-fixtures}"
WORK=$(mktemp -d "${TAZLO_TEST_TMP:-/tmp}/pgtools-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK XDG_DATA_HOME=$WORK/data
S=(-h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U postgres)
DB=bench_pgtools
sql() { "$BIN/psql" -X -q -At "${S[@]}" -d postgres -c "$1"; }
sql "drop database if exists $DB with (force)"
sql "create database $DB"
echo "pgbench scale $SCALE ..."
"$BIN/pgbench" -i -q -s "$SCALE" "${S[@]}" "$DB" >/dev/null 2>&1

profile() {  # database
  printf '{"id":"bench","name":"bench","type":"Basic","hostname":"127.0.0.1","port":"%s","username":"postgres","password":"%s","database":"%s"}' \
    "$TAZLO_TEST_PG_PORT" "$TAZLO_TEST_PG_PASSWORD" "$1"
}
now() { date +%s.%N; }
ratio() { python3 -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print(f'{sys.argv[3]}: tazlo {a:.2f} s, direct {b:.2f} s, ratio {a/b:.3f}, difference {a-b:+.2f} s')" "$@"; }
export PGPASSWORD=$TAZLO_TEST_PG_PASSWORD
D=(-h 127.0.0.1 -p "$TAZLO_TEST_PG_PORT" -U postgres)

t0=$(now)
"$CALL" pg_tool_run "{\"connection\":$(profile $DB),\"request\":{\"jobId\":\"b1\",\"backup\":{\"file\":\"$WORK/t.backup\"}},\"events\":1}" >/dev/null
t1=$(now)
"$BIN/pg_dump" "${D[@]}" --verbose --format=c --file="$WORK/d.backup" "$DB" 2>/dev/null
t2=$(now)
ratio "$(echo "$t1 - $t0" | bc)" "$(echo "$t2 - $t1" | bc)" "custom backup"

sql "create database r1"; sql "create database r2"
t0=$(now)
"$CALL" pg_tool_run "{\"connection\":$(profile $DB),\"request\":{\"jobId\":\"r1\",\"restore\":{\"file\":\"$WORK/d.backup\",\"database\":\"r1\"}},\"events\":1}" >/dev/null
t1=$(now)
"$BIN/pg_restore" "${D[@]}" --verbose -d r2 "$WORK/d.backup" 2>/dev/null
t2=$(now)
ratio "$(echo "$t1 - $t0" | bc)" "$(echo "$t2 - $t1" | bc)" "restore"

# The pump: a stand-in pg_restore 17.2 (the real one plus its extra line).
mkdir -p "$WORK/tools"
ln -s "$ROOT/tests/pgtools/standin/pg_restore" "$WORK/tools/pg_restore"
ln -s "$BIN/psql" "$WORK/tools/psql"
sql "create database p1"; sql "create database p2"
t0=$(now)
"$CALL" pg_tool_run "{\"connection\":$(profile $DB),\"request\":{\"jobId\":\"p1\",\"toolsFolder\":\"$WORK/tools\",\"restore\":{\"file\":\"$WORK/d.backup\",\"database\":\"p1\"}},\"events\":1}" >/dev/null
t1=$(now)
"$WORK/tools/pg_restore" --verbose --file=- "$WORK/d.backup" 2>/dev/null | "$BIN/psql" "${D[@]}" --no-psqlrc -q -d p2 >/dev/null 2>&1
t2=$(now)
ratio "$(echo "$t1 - $t0" | bc)" "$(echo "$t2 - $t1" | bc)" "restore through psql"
for d in r1 r2 p1 p2 $DB; do sql "drop database if exists $d with (force)"; done
