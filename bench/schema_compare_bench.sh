#!/usr/bin/env bash
# Schema Compare figures in one run (under scripts/with-fixtures, after a
# build): two generated databases of 200 and of 2,000 tables (an index and a
# foreign key each, 200 functions, 100 views, 5 % differences) compared
# through the real core, plain and with "Ignore white space", and scripted;
# the peer is pg_dump -s of both databases plus diff.
#   scripts/with-fixtures bench/schema_compare_bench.sh [build folder]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$ROOT/build}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export PGPASSWORD="$TAZLO_TEST_PG_PASSWORD" PGOPTIONS="-c client_min_messages=warning"
pg=(-X -q -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U postgres)
(cd "$ROOT/ui" && npx rolldown "$ROOT/bench/schema_compare_bench.ts" --platform node --format esm --file "$tmp/bench.mjs" >/dev/null)
now() { date +%s.%N; }
for tables in 200 2000; do
  for side in src dst; do
    db="tazlo_bench_sc_${side}"
    psql "${pg[@]}" -d postgres -c "drop database if exists $db" -c "create database $db" >/dev/null
    psql "${pg[@]}" -d "$db" -v ON_ERROR_STOP=1 -v tables="$tables" -v variant="$([[ $side == dst ]] && echo 1 || echo 0)" \
      -f "$ROOT/bench/schema_compare_generate.sql" >/dev/null
  done
  ours="$(node "$tmp/bench.mjs" "$build/tazlo-call" tazlo_bench_sc_src tazlo_bench_sc_dst)"
  start=$(now)
  pg_dump -s -O -n app -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U postgres tazlo_bench_sc_src >"$tmp/a.sql"
  pg_dump -s -O -n app -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U postgres tazlo_bench_sc_dst >"$tmp/b.sql"
  diff "$tmp/a.sql" "$tmp/b.sql" >/dev/null || true
  end=$(now)
  peer=$(echo "($end - $start) * 1000" | bc -l)
  node -e '
const ours = JSON.parse(process.argv[1]);
const peer = Number(process.argv[2]);
console.log(JSON.stringify({ tables: Number(process.argv[3]), ...ours, pgDumpDiffMs: Math.round(peer),
  compareToPeer: +(ours.compareMs / peer).toFixed(2), ignoreWhitespaceToPeer: +(ours.ignoreWhitespaceMs / peer).toFixed(2),
  compareAndScriptToPeer: +((ours.compareMs + ours.scriptMs) / peer).toFixed(2) }));
' "$ours" "$peer" "$tables"
done
for side in src dst; do psql "${pg[@]}" -d postgres -c "drop database if exists tazlo_bench_sc_${side}" >/dev/null; done
