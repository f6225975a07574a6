"""A schema of PL/pgSQL routines, views and triggers for Advanced Search,
made by psql in one call (the routines in one DO block over generate_series).

Every routine is 54 lines as pg_get_functiondef shows it: its line 51 holds
"corpus_every_routine"; routine NEEDLE also holds "corpus_unique_needle" on
line 52 (NEEDLE of 5,000; as far into a smaller corpus). Each view's line 2 holds 'corpus_view_text'. The triggers run
corpus_trg_fn. A table is named after the every-routine text, so only a name
query finds it."""

NEEDLE = 4321
EVERY_LINE = 51
NEEDLE_LINE = 52
VIEWS = 20
TRIGGERS = 10


def needle_of(routines):
    return max(1, routines * NEEDLE // 5000)


def corpus_sql(schema, routines):
    needle = needle_of(routines)
    return f"""
drop schema if exists {schema} cascade;
create schema {schema};
do $corpus$
declare r record;
begin
  for r in select i from generate_series(1, {routines}) i loop
    execute format($f$create function {schema}.corpus_fn_%s(n integer) returns integer language plpgsql as $b$
declare
  v integer := 0;
begin
  v := n + 1;
%s
  v := v * %s; -- corpus_every_routine
%s  return v;
end;
$b$$f$, r.i, (select string_agg(format('  v := v + %s;', k), E'\\n') from generate_series(1, 42) k), r.i,
      case when r.i = {needle} then E'  v := v - 1; -- corpus_unique_needle\\n' else '' end);
  end loop;
  for r in select i from generate_series(1, {VIEWS}) i loop
    execute format('create view {schema}.corpus_view_%s as select %s as id, %L::text as label, n.nspname as owner_name from pg_namespace n',
                   r.i, r.i, 'corpus_view_text');
  end loop;
  execute 'create function {schema}.corpus_trg_fn() returns trigger language plpgsql as $t$ begin return new; end; $t$';
  execute 'create table {schema}.corpus_trg_tbl (id int)';
  for r in select i from generate_series(1, {TRIGGERS}) i loop
    execute format('create trigger corpus_trg_%s before insert on {schema}.corpus_trg_tbl for each row execute function {schema}.corpus_trg_fn()', r.i);
  end loop;
  execute 'create table {schema}.corpus_every_routine_names (id int)';
end
$corpus$;
"""
