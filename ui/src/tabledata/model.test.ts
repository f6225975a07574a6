import { describe, expect, it } from "vitest";
import { checkValue, commitStatements, copyLines, dollarTag, filterSql, guarded, orderSql, pageSql, type TdColumn, type TdRow } from "./model";
import { parseTableName } from "./install";

const C = (name: string, type: string, extra: Partial<TdColumn> = {}): TdColumn => ({ name, type, category: "", enumLabels: [], generated: false, identity: "", pkPosition: 0, ...extra });
const cols = [C("id", "integer", { pkPosition: 1, identity: "a" }), C("name", "text"), C("n", "numeric(10,2)"), C("data", "bytea"), C("total", "integer", { generated: true })];

describe("filter", () => {
  it.each([
    [[{ connector: "and", column: "name", operator: "contains", value: "50%_o'k\\" }], `(upper(t."name"::text) like upper(E'%50\\\\%\\\\_o''k\\\\\\\\%') escape E'\\\\')`],
    [[{ connector: "and", column: "n", operator: ">=", value: " 10.5 " }], `(t."n" >= 10.5)`],
    [[{ connector: "and", column: "n", operator: "=", value: "1e3" }], `(t."n"::text = '1e3')`],
    [[{ connector: "and", column: "name", operator: "=", value: "5" }], `(t."name"::text = '5')`],
    [[{ connector: "and", column: "name", operator: "isNull", value: "" }, { connector: "or", column: "id", operator: "<", value: "3" }], `(t."name" is null)\n  or (t."id" < 3)`],
    [[{ connector: "and", column: "name", operator: "contains", value: "" }], ``],
    [[{ connector: "and", column: "", operator: "=", value: "  t.id > 1  " }], `(t.id > 1)`],
    [[{ connector: "and", column: "*", operator: "=", value: "7" }], `(t."id" = 7 or t."name"::text = '7' or t."n" = 7 or t."total" = 7)`],
  ])("%j", (conds, want) => expect(filterSql(conds as never, cols)).toBe(want));

  it("refuses to compare a bytea column by value", () => {
    expect(() => filterSql([{ connector: "and", column: "data", operator: "=", value: "x" }], cols)).toThrow("Column data (bytea) cannot be filtered by value.");
  });

  it("skips unsortable columns and writes the page SQL", () => {
    const withJson = [...cols, C("doc", "json")];
    expect(orderSql([{ column: "doc", descending: false }, { column: "name", descending: true }], withJson)).toBe(`t."name" desc`);
    expect(pageSql("s", "t", true, "(x)", `t."a"`)).toBe(`select t.ctid::text as "TAZLO_ROWID", t.* from "s"."t" t\nwhere (x)\norder by t."a"`);
    expect(pageSql("s", "t", false, "", "")).toBe(`select null::text as "TAZLO_ROWID", t.* from "s"."t" t`);
  });
});

describe("value checks", () => {
  const e = C("e", "mood", { enumLabels: ["sad", "ok"] });
  it.each([
    [e, "ok", null], [e, "happy", "One of: sad, ok."],
    [C("j", "jsonb"), '{"a":1}', null], [C("j", "json"), "{a", /^Not valid JSON: /],
    [C("u", "uuid"), "{A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11}", null], [C("u", "uuid"), "a0eebc999c0b4ef8bb6d6bb9bd380a1", "Not a UUID (8-4-4-4-12 hexadecimal digits)."],
    [C("b", "boolean"), "Yes", null], [C("b", "boolean"), "maybe", "true or false."],
    [C("i", "bigint"), "-12", null], [C("i", "integer"), "1.5", "A whole number."],
    [C("r", "double precision"), "-Infinity", null], [C("r", "numeric(5,1)"), "1e", "A number."],
    [C("a", "inet"), "192.168.0.1/24", null], [C("a", "cidr"), "2001:db8::/129", "/bits is 0 to 128."], [C("a", "inet"), "256.1.1.1", /^An IPv4 or IPv6 address/],
    [C("m", "macaddr"), "08:00:2b:01:02:03", null], [C("m", "macaddr8"), "08-00", "A MAC address (08:00:2b:01:02:03)."],
    [C("i", "integer"), "", null],
  ])("%o %s", (c, v, want) => {
    const got = checkValue(c as TdColumn, v as string);
    if (want instanceof RegExp) expect(got).toMatch(want);
    else expect(got).toBe(want);
  });
});

const row = (over: Partial<TdRow>): TdRow => ({ key: "k", rowid: "(0,1)", original: {}, values: {}, isNew: false, markedForDelete: false, ...over });

describe("commit statements", () => {
  it("guards updates and deletes, keeps original values and overrides identity on insert", () => {
    const rows: TdRow[] = [
      row({ original: { id: "1", name: "a", n: "" }, values: { id: "1", name: "b", n: "" } }),
      row({ original: { id: "2", name: "x" }, values: { id: "2", name: "x" }, markedForDelete: true }),
      row({ isNew: true, rowid: null, original: {}, values: { id: "9", name: "it's", total: "3" } }),
      row({ isNew: true, rowid: null, original: {}, values: {} }),
      row({ original: { id: "3", name: "" }, values: { id: "3", name: "" } }),
    ];
    const s = commitStatements(rows, cols, "public", "t");
    expect(s).toHaveLength(3);
    expect(s[0]).toContain(`UPDATE "public"."t" t SET "name" = 'b' WHERE t."id" = '1' AND t."name"::text = 'a';`);
    expect(s[0]).toMatch(/^DO \$tazlo\$\n[^]*GET DIAGNOSTICS n = ROW_COUNT;[^]*A row was changed or deleted by another session since it was read: nothing was saved\. Refresh, then edit it again\.[^]*\n\$tazlo\$$/);
    expect(s[1]).toContain(`DELETE FROM "public"."t" t WHERE t."id" = '2';`);
    expect(s[2]).toBe(`INSERT INTO "public"."t" ("id", "name") OVERRIDING SYSTEM VALUE VALUES ('9', 'it''s')`);
  });

  it("finds rows without a key by ctid, and refuses when the ctid was not read", () => {
    const plain = [C("a", "text"), C("b", "text")];
    const s = commitStatements([row({ original: { a: "1", b: "" }, values: { a: "1", b: "2" } })], plain, "s", "t");
    expect(s[0]).toContain(`UPDATE "s"."t" t SET "b" = '2' WHERE t.ctid = '(0,1)'::tid AND t."b" is null;`);
    expect(() => commitStatements([row({ rowid: null, original: { a: "1" }, values: { a: "" } })], plain, "s", "t")).toThrow(/has no primary key and its ctid was not read/);
  });

  it("picks a dollar tag the statement does not hold", () => {
    expect(dollarTag("x")).toBe("$tazlo$");
    expect(dollarTag("$tazlo$ $tazlo1$")).toBe("$tazlo2$");
    expect(guarded("select '$tazlo$'")).toMatch(/^DO \$tazlo1\$/);
  });

  it("copies tab-separated CR LF lines, quoting what needs it", () => {
    expect(copyLines([["a", "b\tc"], ['say "hi"', ""]])).toBe('a\t"b\tc"\r\n"say ""hi"""\t');
  });

  it.each([["public.emp", { schema: "public", table: "emp" }], ['"My Schema"."T"', { schema: "My Schema", table: "T" }], ["Emp", { schema: "", table: "emp" }], ["a b", null]])(
    "reads the table name %s", (t, want) => expect(parseTableName(t)).toEqual(want));
});
