// Both dependency lists on the fixture cluster, through the real core with
// the names as binds: tables, views, routines, triggers, domains and names
// that need quoting, with standard_conforming_strings off as well.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { clusterReady, lineCore, profile, psql } from "../testCluster";
import { readDependencies } from "./DependenciesWindow";
import type { DependencyTarget } from "./queries";

const db = `deps_${process.pid}`;

interface Answer { results: { rows: (string | null)[][] }[] }

describe.skipIf(!clusterReady)("dependencies on the cluster", () => {
  const lines = clusterReady ? lineCore() : null;
  const read = (t: DependencyTarget, extra: Record<string, unknown> = {}) =>
    readDependencies(async (sql, binds) => (await lines!.call<Answer>("execute_query", { connection: profile(db, extra), sql, binds, maxRows: 1000 })).results.at(-1)!.rows, t);
  const names = (rows: string[][]) => rows.map((r) => `${r[0]}.${r[1]} ${r[2]}`);

  beforeAll(() => {
    psql(`drop database if exists ${db} with (force)`);
    psql(`create database ${db}`);
    psql(`create schema app;
      create domain app.positive as int check (value > 0);
      create table app.customers (id serial primary key, name text);
      create table app.orders (id int primary key, customer int references app.customers, qty app.positive);
      create function app.total(q int) returns int language sql immutable return q * 2;
      create view app.order_view as select o.id, app.total(o.qty) as twice from app.orders o;
      create function app.stamp() returns trigger language plpgsql as $$ begin return new; end $$;
      create trigger orders_stamp before insert on app.orders for each row execute function app.stamp();
      create table app."Odd ""Name'" (x int);
      create view app."Odd ""View'" as select x from app."Odd ""Name'";`, db);
  });
  afterAll(() => {
    lines?.stop();
    psql(`drop database if exists ${db} with (force)`);
  });

  it("lists what a table uses (its foreign key, type, sequence) and what uses it (views, other tables' keys)", async () => {
    const orders = await read({ owner: "app", name: "orders", type: "TABLE" });
    expect(names(orders!.uses)).toEqual(expect.arrayContaining(["app.customers TABLE", "app.positive DOMAIN", "app.stamp() FUNCTION"]));
    expect(names(orders!.uses)).not.toContain("app.orders TABLE");
    expect(names(orders!.usedBy)).toEqual(expect.arrayContaining(["app.order_view VIEW", "app.orders_stamp TRIGGER"]));
    expect(orders!.usedBy.every((r) => r[3] === "VALID")).toBe(true);
    const customers = await read({ owner: "app", name: "customers", type: "TABLE" });
    expect(names(customers!.uses)).toContain("app.customers_id_seq SEQUENCE");
    expect(names(customers!.usedBy)).toContain("app.orders TABLE");
  });

  it("lists a view's tables and routines, a routine's users, and opens rows with their arguments or table", async () => {
    const view = await read({ owner: "app", name: "order_view", type: "VIEW" });
    expect(names(view!.uses)).toEqual(expect.arrayContaining(["app.orders TABLE", "app.total(q integer) FUNCTION"]));
    expect(view!.usedBy).toEqual([]);
    const total = await read({ owner: "app", name: "total", type: "FUNCTION", signature: "q integer" });
    expect(names(total!.usedBy)).toEqual(["app.order_view VIEW"]);
    const stamp = await read({ owner: "app", name: "stamp", type: "FUNCTION" });
    expect(stamp!.usedBy).toEqual([["app", "orders_stamp", "TRIGGER", "VALID", "orders"]]);
    const trigger = await read({ owner: "app", name: "orders_stamp", type: "TRIGGER", signature: "orders" });
    expect(names(trigger!.uses)).toEqual(expect.arrayContaining(["app.stamp() FUNCTION", "app.orders TABLE"]));
    // a domain's users; a wrong signature finds nothing
    expect(names((await read({ owner: "app", name: "positive", type: "DOMAIN" }))!.usedBy)).toEqual(["app.orders TABLE"]);
    expect(await read({ owner: "app", name: "total", type: "FUNCTION", signature: "text" })).toEqual({ uses: [], usedBy: [] });
  });

  it("takes names with quotes and apostrophes as binds, with standard_conforming_strings off too", async () => {
    for (const extra of [{}, { initSql: "set standard_conforming_strings = off" }]) {
      const odd = await read({ owner: "app", name: `Odd "Name'`, type: "TABLE" }, extra);
      expect(names(odd!.usedBy)).toEqual([`app.Odd "View' VIEW`]);
    }
    expect(await read({ owner: "app", name: "x", type: "SCHEMA" })).toBeNull();
  });
});
