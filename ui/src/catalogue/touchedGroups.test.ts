import { describe, expect, it, vi } from "vitest";
import { groupsAfterChange, groupsTouchedBySql } from "./touchedGroups";

vi.mock("../shell/services/windowManager", () => ({ currentConnection: () => null }));
vi.mock("./install", () => ({ objectActions: () => ({ refreshGroups: async () => undefined }) }));

describe("groups a change touches", () => {
  it.each([
    ["create table t (id serial primary key)", ["tables", "indexes", "constraints", "triggers", "sequences"]],
    ["CREATE UNLOGGED TABLE \"My \"\"T\"\"\" (a int)", ["tables", "indexes", "constraints", "triggers", "sequences"]],
    ["create unique index i on t (a)", ["indexes"]],
    ["create or replace view v as select 1", ["views"]],
    ["create materialized view m as select 1", ["materializedViews", "indexes"]],
    ["create foreign table f (a int) server s", ["foreignTables"]],
    ["create or replace function f() returns int language sql as $$ create table x () $$", ["functions"]],
    ["drop view v cascade", ["views", "materializedViews", "indexes", "constraints", "triggers", "functions"]],
    ["comment on table t is 'x'", ["tables", "indexes", "constraints", "triggers", "sequences"]],
    ["comment on column t.a is 'create table'", []],
    ["-- create table\nselect 1", []],
    ["insert into t values (1); grant select on t to public; truncate t", []],
    ["create sequence s; create type ty as (a int)", ["sequences", "types"]],
    ["create role r", ["users", "roles"]],
  ])("%s", (sql, groups) => {
    expect(groupsTouchedBySql(sql)).toEqual(groups);
  });

  it("a table's change reads its dependent groups again", () => {
    expect(groupsAfterChange("tables")).toEqual(["tables", "indexes", "constraints", "triggers", "sequences"]);
    expect(groupsAfterChange("views")).toEqual(["views"]);
  });
});

describe("the Object Browser after SQL", () => {
  const c = { id: "c1" } as never;

  it("reads DDL of an open transaction only after the commit, and forgets it after a rollback", async () => {
    const { objectBrowserAfterSql, objectBrowserAfterTransaction } = await import("./browser/afterSql");
    const reread = vi.fn(async () => undefined);
    await objectBrowserAfterSql(c, "create table t (a int)", true, reread);
    await objectBrowserAfterSql(c, "create view v as select 1", true, reread);
    expect(reread).not.toHaveBeenCalled();
    await objectBrowserAfterTransaction(c, true, reread);
    expect(reread).toHaveBeenCalledWith(c, ["tables", "indexes", "constraints", "triggers", "sequences", "views"]);

    reread.mockClear();
    await objectBrowserAfterSql(c, "create index i on t (a)", true, reread);
    await objectBrowserAfterTransaction(c, false, reread);
    await objectBrowserAfterTransaction(c, true, reread);
    expect(reread).not.toHaveBeenCalled();
  });

  it("reads at once when the statement ended its transaction, a typed COMMIT included", async () => {
    const { objectBrowserAfterSql } = await import("./browser/afterSql");
    const reread = vi.fn(async () => undefined);
    await objectBrowserAfterSql(c, "create sequence s", false, reread);
    expect(reread).toHaveBeenLastCalledWith(c, ["sequences"]);
    await objectBrowserAfterSql(c, "drop index i", true, reread);
    await objectBrowserAfterSql(c, "commit", false, reread);
    expect(reread).toHaveBeenLastCalledWith(c, ["indexes"]);
    reread.mockClear();
    await objectBrowserAfterSql(c, "select 1", false, reread);
    expect(reread).not.toHaveBeenCalled();
  });
});
