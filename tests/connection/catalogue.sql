-- A catalogue with one object of every kind the Object Browser and the
-- completion metadata read. Applied with psql to a database of its own;
-- :tsdir names an empty folder owned by postgres for the tablespace.
-- Cluster-wide objects are created only when missing, so a second run in
-- the same cluster (other test processes) leaves them as they are.

create schema "MySchema";
create schema "Sales Data";
create schema "O'Brien";
create schema plain;
create table "MySchema"."Orders" (id int primary key, note text);
create table "Sales Data"."Q1 Figures" (id int, amount numeric(10, 2) not null);
create table "O'Brien"."Kunden_ä" (id int);
create table plain.lower_only (id int);
create table plain."Orders" (id int, customer text);
create schema plainer;
create table plainer.lower_only (x int);
create table public."o'brien" (id int);
create table public."back\slash" (id int);

-- Relations of the public schema.
create table public.customers (id int primary key, name text not null, email text);
comment on table public.customers is 'People who buy';
comment on column public.customers.email is 'Where receipts go';
comment on column public.customers.name is 'As typed, C:\names';
create table public.orders (id int primary key, customer_id int references public.customers (id),
                            placed date default current_date);
create table public.measurements (id int, taken date not null, value float8) partition by range (taken);
create table public.measurements_2026 partition of public.measurements
    for values from ('2026-01-01') to ('2027-01-01');
create view public.customer_names as select id, name from public.customers;
create materialized view public.order_counts as select customer_id, count(*) as n from public.orders group by 1;
create sequence public.invoice_numbers;
create index orders_placed_idx on public.orders (placed);
insert into public.customers values (1, 'a', null), (2, 'b', null);
create table public.dupes (v int);
insert into public.dupes values (1), (1);
create table public.with_dropped (a int, gone int, b int);
alter table public.with_dropped drop column gone;

-- Types.
create domain public.positive as int check (value > 0);
create type public.mood as enum ('sad', 'ok', 'happy');
create type public.floatrange as range (subtype = float8);
create type public.pair as (x int, y int);

-- Routines.
create function public.add_one(a int) returns int language sql as 'select a + 1';
create function public.add_one(a int, b int) returns int language sql as 'select a + b';
create function public.f(a int, out b int, c int default 1) language sql as 'select a + c';
create procedure public.touch(x int, inout y int default 0) language plpgsql as $$ begin y := x; end $$;
create aggregate public.total(int) (sfunc = int4pl, stype = int, initcond = '0');
create function public.pair_eq(public.pair, public.pair) returns bool language sql as 'select $1 = $2';
create operator public.=== (leftarg = public.pair, rightarg = public.pair, function = public.pair_eq);

-- Triggers and rules, one of each disabled.
create function public.stamp() returns trigger language plpgsql as $$ begin return new; end $$;
create trigger orders_stamp before insert on public.orders for each row execute function public.stamp();
create trigger orders_audit after update on public.orders for each row execute function public.stamp();
alter table public.orders disable trigger orders_audit;
create rule customers_keep as on delete to public.customers do instead nothing;
create rule customers_quiet as on update to public.customers do also nothing;
alter table public.customers disable rule customers_quiet;

-- Policies, constraints, collations, text search.
alter table public.customers enable row level security;
create policy customers_own on public.customers using (true);
alter table public.orders add constraint orders_id_positive check (id > 0);
create collation public.german (provider = libc, locale = 'C.UTF-8');
create text search dictionary public.simple_dict (template = pg_catalog.simple);
create text search configuration public.simple_cfg (copy = pg_catalog.simple);

-- Foreign data, publication, subscription (never connects).
create extension postgres_fdw;
create server other_pg foreign data wrapper postgres_fdw options (dbname 'postgres');
create foreign table public.remote_items (id int, label text) server other_pg;
create publication all_orders for table public.orders;
create subscription orders_copy connection 'dbname=tazlo_nowhere' publication all_orders
    with (connect = false);

-- Event trigger.
create function public.on_ddl() returns event_trigger language plpgsql as $$ begin end $$;
create event trigger note_ddl on ddl_command_end execute function public.on_ddl();

-- pgAgent in this database only.
create extension pgagent;
insert into pgagent.pga_job (jobjclid, jobname, jobenabled) values (1, 'nightly', true), (1, 'paused', false);

-- An index left invalid by a failed concurrent build.
\set ON_ERROR_STOP 0
create unique index concurrently dupes_v_idx on public.dupes (v);
\set ON_ERROR_STOP 1

-- Cluster-wide: a tablespace, a template database and one that refuses connections.
select format('create tablespace tazlo_space location %L', :'tsdir')
 where not exists (select 1 from pg_tablespace where spcname = 'tazlo_space') \gexec
select 'create database tazlo_template_db is_template true'
 where not exists (select 1 from pg_database where datname = 'tazlo_template_db') \gexec
select 'create database tazlo_closed_db allow_connections false'
 where not exists (select 1 from pg_database where datname = 'tazlo_closed_db') \gexec
