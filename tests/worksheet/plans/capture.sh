#!/usr/bin/env bash
# Captures EXPLAIN JSON from the fixture PostgreSQL with the core's explain
# options, estimated and analysed, for the plan view tests in
# ui/src/worksheet/plan/testdata. Run: scripts/with-fixtures bash tests/worksheet/plans/capture.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
out="$root/ui/src/worksheet/plan/testdata"
mkdir -p "$out"
q() { PGPASSWORD="$TAZLO_TEST_PG_PASSWORD" psql -X -q -A -t -v ON_ERROR_STOP=1 -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U postgres -d postgres "$@"; }
q <<'SQL'
drop table if exists plan_items, plan_orders;
create table plan_orders (id int primary key, customer text not null, placed date not null);
create table plan_items (order_id int not null references plan_orders, line int not null, sku text, qty int, primary key (order_id, line));
insert into plan_orders select g, 'c' || (g % 97), date '2026-01-01' + (g % 300) from generate_series(1, 5000) g;
insert into plan_items select o, l, 'sku' || ((o * l) % 211), l from generate_series(1, 5000) o, generate_series(1, 4) l;
analyze plan_orders; analyze plan_items;
SQL
estimated="format json, verbose, costs"
analysed="format json, verbose, costs, analyze, buffers, timing"
declare -A cases=(
  [join]="select o.customer, sum(i.qty) from plan_orders o join plan_items i on i.order_id = o.id group by o.customer"
  [nested]="select * from plan_orders o join plan_items i on i.order_id = o.id and i.line = 2 where o.id < 30"
  [sort]="select * from plan_orders order by customer, placed desc limit 50"
  [cte]="with recent as materialized (select * from plan_orders where placed > date '2026-09-01') select count(*) from recent r join plan_items i on i.order_id = r.id"
  [insert]="insert into plan_orders select g + 100000, 'new', date '2026-02-02' from generate_series(1, 20) g"
)
for name in "${!cases[@]}"; do
  sql="${cases[$name]}"
  # bitmap scans off: the nested loop's inner side is an index scan run once per outer row
  q -c "set enable_bitmapscan = off" -c "explain ($estimated) $sql" > "$out/$name-estimated.json"
  # analysed inside a transaction that is rolled back, as the core does
  q <<SQL > "$out/$name-analyzed.json"
begin;
set local enable_bitmapscan = off;
explain ($analysed) $sql;
rollback;
SQL
done
q -c "drop table plan_items, plan_orders"
