#!/usr/bin/env bash
# Completion figures in one run (under scripts/with-fixtures, after a build):
# the engine's typing run and index build (bench/completion_bench.ts), and
# the time from connect to a ready dictionary from the disk copy and from the
# core's answer on the benchmark catalogue, beside psql reading the same
# catalogue's columns (peer).
#   scripts/with-fixtures bench/completion_bench.sh [build folder]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$ROOT/build}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$ROOT/bench/catalogue_generate.sh" >/dev/null
(cd "$ROOT/ui" && npx rolldown "$ROOT/bench/completion_bench.ts" --platform node --format esm --file "$tmp/engine.mjs" >/dev/null \
  && npx rolldown "$ROOT/bench/completion_load_bench.ts" --platform node --format esm --file "$tmp/load.mjs" >/dev/null)
engine="$(node "$tmp/engine.mjs")"
load="$(node "$tmp/load.mjs" "$build/tazlo-call" tazlo_bench_catalogue)"
start=$(date +%s.%N)
PGPASSWORD="$TAZLO_TEST_PG_PASSWORD" psql -X -q -At -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U postgres -d tazlo_bench_catalogue -c \
  "select c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull from pg_attribute a join pg_class c on c.oid = a.attrelid
   where c.relnamespace = current_schema()::regnamespace and c.relkind in ('r','p','v','m','f') and a.attnum > 0 and not a.attisdropped order by 1, a.attnum" >"$tmp/psql.out"
end=$(date +%s.%N)
peer=$(echo "($end - $start) * 1000" | bc -l)
node -e '
const engine = JSON.parse(process.argv[1]);
const load = JSON.parse(process.argv[2]);
const peer = Number(process.argv[3]);
console.log(JSON.stringify({ ...engine, load: { ...load, psqlColumnsMs: +peer.toFixed(0),
  copyToPsql: +(load.readyFromCopyMs / peer).toFixed(2), coreToPsql: +(load.readyFromCoreMs / peer).toFixed(2) } }, null, 2));
' "$engine" "$load" "$peer"
