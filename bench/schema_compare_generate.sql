-- Two versions of schema "app" for the Schema Compare benchmark: :tables
-- tables with an index and a foreign key to their neighbour, 200 functions
-- and 100 views; with :variant = 1 about 5 % of them differ.
drop schema if exists app cascade;
create schema app;
select set_config('bench.tables', :'tables', false), set_config('bench.variant', :'variant', false);
do $$
declare
  n int := current_setting('bench.tables')::int;
  v int := current_setting('bench.variant')::int;
begin
  for i in 1..n loop
    execute format('create table app.t%s (id int primary key, ref_id int, name text not null, amount numeric(12,2), created timestamptz default now()%s)',
                   i, case when v = 1 and i % 20 = 0 then ', extra text' else '' end);
    execute format('create index t%s_name on app.t%s (name)', i, i);
    if i > 1 then execute format('alter table app.t%s add foreign key (ref_id) references app.t%s (id)', i, i - 1); end if;
  end loop;
  for i in 1..200 loop
    execute format('create function app.f%s(a int) returns int language plpgsql as $f$ begin return a + %s; end $f$', i,
                   case when v = 1 and i % 20 = 0 then i + 1 else i end);
  end loop;
  for i in 1..100 loop
    execute format('create view app.v%s as select id, name from app.t%s where id > %s', i, i, case when v = 1 and i % 20 = 0 then 1 else 0 end);
  end loop;
end $$;
