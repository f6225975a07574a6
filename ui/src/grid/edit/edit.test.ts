import { describe, expect, it } from "vitest";
import { makeTab } from "../testResult";
import { TEXT_REASONS, checkText, editStateOf } from "./analysis";
import { deleteRows, fold, insertRow, revert, setValue } from "./pending";
import { buildStatements, literal, showSql, validate, validationMessage } from "./statements";
import type { EditState, PendingChange } from "./types";

describe("the statement's text", () => {
  it.each([
    ["select * from emp", { owner: null, table: "emp" }],
    ['-- note\nselect e.* from "HR"."Emp ""x""" e where id = 1;', { owner: "HR", table: 'Emp "x"' }],
    ["/* c */ SELECT id FROM Public.Emp order by 1", { owner: "public", table: "emp" }],
    ["select 'group by' as t from emp", { owner: null, table: "emp" }],
    ["select (select max(x) from y) from emp", { reason: TEXT_REASONS.aggregate }],
    ["insert into emp values (1)", { reason: TEXT_REASONS.notSelect }],
    ["select * from a union select * from b", { reason: TEXT_REASONS.setOp }],
    ["select dept from emp group by dept", { reason: TEXT_REASONS.grouped }],
    ["select distinct dept from emp", { reason: TEXT_REASONS.distinct }],
    ["select id, model from cars", { reason: TEXT_REASONS.hierarchical }],
    ["select id, count(*) over () from emp", { reason: TEXT_REASONS.aggregate }],
    ["select max(id) from emp", { reason: TEXT_REASONS.aggregate }],
    ["select * from emp e join dept d on d.id = e.dept", { reason: TEXT_REASONS.join }],
    ["select * from emp, dept", { reason: TEXT_REASONS.join }],
    ["select * from (select 1) s", { reason: TEXT_REASONS.subquery }],
    ["select * from emp@remote", { reason: TEXT_REASONS.remote }],
    ["select 1", { reason: TEXT_REASONS.noTable }],
  ])("%s", (sql, want) => expect(checkText(sql)).toEqual(want));
});

describe("keys from the catalogue", () => {
  const cat = [
    { name: "id", nullable: false, virtual: false },
    { name: "code", nullable: true, virtual: false },
    { name: "name", nullable: false, virtual: false },
    { name: "total", nullable: true, virtual: true },
  ];
  it.each([
    ["the primary key", ["name", "id", "total"], [{ name: "p", primary: true, columns: ["id"] }], [1], undefined],
    ["a unique key of NOT NULL columns", ["name", "id"], [{ name: "u", primary: false, columns: ["name"] }], [0], undefined],
    ["ctid when the unique key is nullable", ["ctid", "code"], [{ name: "u", primary: false, columns: ["code"] }], [0], [0]],
    ["nothing without a key or ctid", ["code", "name"], [{ name: "u", primary: false, columns: ["code"] }], [], undefined],
  ])("%s", (_, columns, keys, want, locators) => {
    const e = editStateOf("public", "t", columns as string[], undefined, cat, keys as never);
    expect(e.keyColumns).toEqual(want);
    expect(e.locators).toEqual(locators);
    expect(!!e.readOnlyReason).toBe(!(want as number[]).length);
    expect(Object.values(e.writable)).not.toContain("total");
  });
});

const edit: EditState = { owner: "public", table: "emp", keyColumns: [0], writable: { 0: "id", 1: "name", 2: "pay", 3: "hired" }, required: [1] };
const tab = () => makeTab(["id:int", "name:text", "pay:num", "hired:ts"], [["1", "Ann", "10.5", "2024-01-02 03:04:05"], ["2", null, "7", null]]);

describe("pending changes", () => {
  it("keeps one change a row and drops an update that returns to the fetched values", () => {
    const r = tab();
    let p = setValue(r, [], 0, 1, "Bo");
    p = setValue(r, p, 0, 2, "11");
    expect(p).toEqual([{ kind: "update", row: 0, values: { 1: "Bo", 2: "11" } }]);
    p = setValue(r, p, 0, 1, "Ann");
    p = setValue(r, p, 0, 2, "10.5");
    expect(p).toEqual([]);
  });

  it("inserts empty rows, removes deleted inserts and moves later rows down", () => {
    const r = tab();
    const a = insertRow(r, []);
    const b = insertRow({ ...r, ...a.rows }, a.pending);
    expect(b.row).toBe(3);
    expect(b.rows.nulls.at(3)).toEqual([0, 1, 2, 3]);
    const p = setValue(b.rows as never, b.pending, 3, 1, "New");
    const d = deleteRows(b.rows as never, p, [2]);
    expect(d.rows.rows).toHaveLength(3);
    expect(d.pending).toEqual([{ kind: "insert", row: 2, values: { 1: "New" }, after: undefined }]);
    expect(revert(d.rows as never, d.pending).rows.rows).toHaveLength(2);
  });

  it("folds posted changes and leaves the others pending", () => {
    const r = tab();
    const up: PendingChange = { kind: "update", row: 1, values: { 1: "Cy", 2: "" } };
    const del: PendingChange = { kind: "delete", row: 0, values: {} };
    const f = fold(r, [del, up], [up]);
    expect(f.rows.rows.row(1).slice(0, 3)).toEqual(["2", "Cy", ""]);
    expect(f.rows.nulls.at(1)).toContain(2);
    expect(f.pending).toEqual([del]);
    const g = fold(r, [del, up], [del, up]);
    expect(g.rows.rows).toHaveLength(1);
    expect(g.pending).toEqual([]);
  });
});

describe("validation", () => {
  it("lists the problems of inserts and updates", () => {
    const r = makeTab(["id:int", "name:text", "pay:num"], [["1", "A", "1"]]);
    r.columnMeta[1].length = 3;
    r.columnMeta[2].precision = 4;
    r.columnMeta[2].scale = 2;
    const p: PendingChange[] = [
      { kind: "update", row: 0, values: { 1: "four", 2: "123.4" } },
      { kind: "insert", row: 1, values: { 2: "1,5x" } },
      { kind: "delete", row: 2, values: {} },
    ];
    const problems = validate(r, edit, p, ",");
    expect(problems).toEqual([
      "Row 1: name: 4 characters, at most 3 allowed.",
      "Row 1: pay: too many digits for numeric.",
      "Row 2: name is required (NOT NULL).",
      'Row 2: pay: "1,5x" is not a number.',
    ]);
    expect(validationMessage(Array.from({ length: 12 }, (_, i) => `Row ${i + 1}: x`))).toMatch(/^The changes were not posted:\n\nRow 1: x\n[^]*Row 10: x\n… and 2 more$/);
  });
});

describe("statements", () => {
  it("posts deletes, updates and inserts with binds and old-value terms", () => {
    const r = tab();
    r.partial = r.partial.withRow(0, [2]);
    const p: PendingChange[] = [
      { kind: "insert", row: 2, values: { 1: "Dee", 3: "2024-05-06T07:08" } },
      { kind: "update", row: 0, values: { 1: "Bo", 2: "12", 3: null } },
      { kind: "delete", row: 1, values: {} },
      { kind: "insert", row: 3, values: {} },
    ];
    const s = buildStatements(r, edit, p);
    expect(s.map((x) => [x.sql, x.binds])).toEqual([
      ['DELETE FROM "public"."emp" WHERE "id" = :K1', { K1: "2" }],
      ['UPDATE "public"."emp" SET "name" = :V1, "pay" = :V2, "hired" = NULL WHERE "id" = :K1 AND "name"::text = :O1 AND "hired"::text = :O2',
        { K1: "1", V1: "Bo", V2: "12", O1: "Ann", O2: "2024-01-02 03:04:05" }],
      ['INSERT INTO "public"."emp" ("name", "hired") VALUES (:V1, :V2)', { V1: "Dee", V2: "2024-05-06 07:08:00" }],
      ['INSERT INTO "public"."emp" ("id") VALUES (DEFAULT)', {}],
    ]);
    expect(showSql(s.slice(0, 1))).toBe(`DELETE FROM "public"."emp" WHERE "id" = '2';`);
  });

  it("finds a row by its ctid and a NULL key cell by IS NULL", () => {
    const r = makeTab(["ctid:text", "a:text", "b:text"], [["(0,7)", null, "x"]]);
    const byCtid = buildStatements(r, { ...edit, keyColumns: [0], locators: [0], writable: { 1: "a", 2: "b" }, required: [] }, [{ kind: "delete", row: 0, values: {} }]);
    expect(byCtid[0].sql).toBe('DELETE FROM "public"."emp" WHERE ctid = :K1::tid');
    const nullKey = buildStatements(r, { ...edit, keyColumns: [1, 2], writable: { 1: "a", 2: "b" }, required: [] }, [{ kind: "delete", row: 0, values: {} }]);
    expect(nullKey[0]).toMatchObject({ sql: 'DELETE FROM "public"."emp" WHERE "a" IS NULL AND "b" = :K1', binds: { K1: "x" } });
  });

  it.each([["it's", "'it''s'"], ["a\\'b", "E'a\\\\''b'"], ["", "''"]])("writes %s as %s", (v, want) => expect(literal(v)).toBe(want));
});
