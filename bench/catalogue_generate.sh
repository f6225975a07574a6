#!/usr/bin/env bash
# Builds the benchmark catalogue in the fixture cluster (run under
# scripts/with-fixtures): database tazlo_bench_catalogue with 200 schemas,
# 10,000 tables of 10 columns (100,000 columns), a primary key and an index
# on each, a foreign key from each table to its neighbour, 2,000 functions
# and a comment on every tenth table. Half the tables and functions are in
# public (the current schema), the rest spread over the 199 other schemas.
# Does nothing when the database exists.
#   bench/catalogue_generate.sh
set -euo pipefail
db=tazlo_bench_catalogue
run() { psql -X -q -v ON_ERROR_STOP=1 -h "$TAZLO_TEST_PG_SOCKET" -p "$TAZLO_TEST_PG_PORT" -U postgres "$@"; }
if [[ $(run -At -d postgres -c "select count(*) from pg_database where datname = '$db'") == 1 ]]; then
  echo "$db exists"; exit 0
fi
run -d postgres -c "drop database if exists ${db}_building"
run -d postgres -c "create database ${db}_building"
run -d "${db}_building" <<'SQL'
do $$
declare
  s text;
  t text;
  prev text;
begin
  for i in 1..199 loop
    execute format('create schema %I', format('bs%s', lpad(i::text, 3, '0')));
  end loop;
  for i in 1..10000 loop
    -- Tables 1-5000 in public, the others 25 to a schema.
    s := case when i <= 5000 then 'public' else format('bs%s', lpad((((i - 5001) / 25) % 199 + 1)::text, 3, '0')) end;
    t := format('t%s', lpad(i::text, 5, '0'));
    execute format('create table %I.%I (id int primary key, ref_id int, name text not null, amount numeric(12, 2), '
                   'created timestamptz default now(), flag boolean, payload jsonb, code varchar(20), '
                   'qty bigint, note text)', s, t);
    execute format('create index on %I.%I (ref_id)', s, t);
    if prev is not null then
      execute format('alter table %I.%I add foreign key (ref_id) references %s (id)', s, t, prev);
    end if;
    if i % 10 = 0 then
      execute format('comment on table %I.%I is %L', s, t, 'Table number ' || i);
    end if;
    prev := format('%I.%I', s, t);
    if i % 200 = 0 then commit; end if;
  end loop;
  for i in 1..2000 loop
    s := case when i <= 1000 then 'public' else format('bs%s', lpad(((i - 1001) % 199 + 1)::text, 3, '0')) end;
    -- Two overloads of each name.
    execute format('create function %I.%I(a %s, b text default null, out c int) language sql as %L', s,
                   format('fn%s', lpad(((i - 1) / 2 + 1)::text, 4, '0')),
                   case when i % 2 = 0 then 'bigint' else 'int' end, 'select a::int');
    if i % 200 = 0 then commit; end if;
  end loop;
end $$;
SQL
run -d postgres -c "alter database ${db}_building rename to $db"
run -d "$db" -c "vacuum analyze"
echo "$db built"
