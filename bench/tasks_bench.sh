#!/usr/bin/env bash
# A queryCsv task of a million rows run by the command-line runner against
# psql's \copy of the same query, in one run: time, peak memory, equal files.
#   scripts/with-fixtures bash bench/tasks_bench.sh [build folder]   (ROWS=1000000 by default)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
APP=$BUILD/tazlo-community
ROWS=${ROWS:-1000000}
: "${TAZLO_TEST_PG_PORT:?run under scripts/with-fixtures}"
WORK=$(mktemp -d "${TAZLO_TEST_TMP:-/tmp}/tasks-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK XDG_DATA_HOME=$WORK/data
CONF=$XDG_DATA_HOME/com.halvane.tazlocommunity/tazlo/config
mkdir -p "$CONF"
# No empty strings and no NULLs: psql's CSV writes those differently.
QUERY="select g as id, md5(g::text) as hash, g * 0.5 as half, 'row, \"' || g || '\"' as quoted, now()::date as day from generate_series(1, $ROWS) g"
printf '[{"id":"bench","name":"bench","type":"Basic","hostname":"%s","port":"%s","username":"postgres","database":"postgres","savePassword":false}]' \
  "$TAZLO_TEST_PG_SOCKET" "$TAZLO_TEST_PG_PORT" > "$CONF/connections.json"
python3 - "$CONF/tasks.json" "$QUERY" "$WORK/tazlo.csv" <<'PY'
import json, sys
json.dump([{"id": "csv", "name": "csv", "kind": "queryCsv", "connectionId": "bench",
            "query": sys.argv[2], "output": sys.argv[3]}], open(sys.argv[1], "w"))
PY
measure() {  # label, command...
  local label=$1; shift
  local t0 t1 rss
  t0=$(date +%s.%N)
  /usr/bin/time -f %M -o "$WORK/$label.rss" "$@" >/dev/null
  t1=$(date +%s.%N)
  rss=$(cat "$WORK/$label.rss")
  python3 -c "print(f'$label: {$t1 - $t0:.2f} s, peak {$rss / 1024:.1f} MiB')"
  echo "$t0 $t1 $rss" > "$WORK/$label.m"
}
measure tazlo "$APP" --run-task csv
measure psql /usr/lib/postgresql/15/bin/psql -X -q -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U postgres -d postgres \
  -c "\\copy ($QUERY) to '$WORK/psql.csv' csv header"
read -r a0 a1 am < "$WORK/tazlo.m"
read -r b0 b1 bm < "$WORK/psql.m"
python3 -c "print(f'ratio time {($a1 - $a0) / ($b1 - $b0):.2f}, ratio peak memory {$am / $bm:.1f}')"
if cmp -s "$WORK/tazlo.csv" "$WORK/psql.csv"; then echo "files byte-equal"; else echo "files DIFFER"; exit 1; fi
