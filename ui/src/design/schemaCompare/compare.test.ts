// Models, matching and summaries without a database: the edge cases of the
// catalogue reading and the comparison, one table of cases each.
import { describe, expect, it } from "vitest";
import { compareModels, ddlLines, grantSummary, normaliseDdl, partSummary, sameDdl, tableSummary, type CompareItem } from "./compare";
import { dataDiffers, dataSummary, type DataResult } from "./data";
import { filterItems, pickerText } from "./filters";
import { buildModel, isDefaultName, rowsOf } from "./model";
import { queriesFor, strip } from "./queries";
import { splitName, TYPE_ORDER, type RawResult, type Snapshot } from "./types";

const raw = (columns: string[], rows: (string | null)[][], nulls: number[][] = []): RawResult => ({ columns, rows, nulls });
const none = raw([], []);

function snapshot(owner: string, parts: Partial<Snapshot>): Snapshot {
  return {
    owner, objects: none, columns: none, constraints: none, indexes: none, sequences: none, definitions: none, parts: none, schemaOwner: "postgres",
    grants: raw(["OBJECT_NAME", "GRANTEE", "PRIVILEGE", "GRANTABLE"], []), ...parts,
  };
}

const objects = (...rows: [string, string][]) => raw(["OBJECT_TYPE", "OBJECT_NAME"], rows);
const KEY_COLUMNS = ["TABLE_NAME", "CONSTRAINT_NAME", "CONSTRAINT_TYPE", "COLUMNS", "R_OWNER", "R_TABLE_NAME", "R_COLUMNS", "DELETE_RULE", "UPDATE_RULE"];

describe("names and keys", () => {
  it.each([
    ["FUNCTION", "f(integer, text)", "f", "integer, text"],
    ["FUNCTION", "(odd", "(odd", ""],
    ["PROCEDURE", "p()", "p", ""],
    ["TRIGGER", "trg on orders", "trg", "orders"],
    ["TRIGGER", "a on b on c", "a on b", "c"],
    ["TRIGGER", " on x", " on x", ""],
    ["TABLE", "t(x)", "t(x)", ""],
  ])("%s %s splits into %s and %s", (type, text, name, detail) => expect(splitName(type, text)).toEqual({ name, detail }));

  it.each([
    ["orders_pkey", "P", [], true],
    ["orders_pkey1", "P", [], true],
    ["orders_pkey1a", "P", [], false],
    ["orders_pk", "P", [], false],
    ["orders_a_b_key", "U", ["a", "b"], true],
    ["orders_customer_id_fkey12", "R", ["customer_id"], true],
    ["orders_customer_id_key", "R", ["customer_id"], false],
  ] as const)("%s is a default name: %s", (name, type, columns, expected) => expect(isDefaultName(name, "orders", type, [...columns])).toBe(expected));

  it("reads values by name without regard to case; NULLs, short rows and absent columns read empty", () => {
    const [row] = rowsOf(raw(["Object_Name", "x"], [["a", "b"]], [[1]]));
    expect([row("OBJECT_NAME"), row("X"), row("missing")]).toEqual(["a", "", ""]);
    const [short] = rowsOf(raw(["a", "b"], [["1"]]));
    expect(short("b")).toBe("");
  });

  it.each([
    [["PRIVILEGES"], ["objects", "schemaPrivileges", "schemaOwner"]],
    [["TABLE"], ["objects", "columns", "constraints", "indexes", "grants", "parts", "schemaOwner"]],
    [["SEQUENCE", "VIEW"], ["objects", "sequences", "definitions", "grants", "schemaOwner"]],
    [[...TYPE_ORDER], ["objects", "columns", "constraints", "indexes", "sequences", "definitions", "grants", "schemaPrivileges", "parts", "schemaOwner"]],
  ])("types %j run %j", (types, queries) => expect(queriesFor(types)).toEqual(queries));

  it("the stripping expression reads the same whatever standard_conforming_strings says", () => {
    const text = strip("x");
    expect(text).not.toMatch(/[^E]'[^']*\\/);
    expect(text).toContain(String.raw`E'\\\\\\1'`);
  });

  it("a key column whose name holds a comma stays one column", () => {
    const m = buildModel(snapshot("app", {
      objects: objects(["TABLE", "t"]),
      constraints: raw(KEY_COLUMNS, [["t", "t_a,b_key", "U", "a,b\u001fc", "", "", "", "", ""]]),
    }));
    expect(m.tables.get("t")!.constraints[0]).toMatchObject({ columns: ["a,b", "c"], generated: false, deleteRule: "NO ACTION" });
  });

  it("with nothing read the model is empty and grants are absent", () => {
    const m = buildModel({ ...snapshot("app", {}), grants: undefined });
    expect([m.objects.size, m.tables.size, m.grants, m.schemaPrivileges]).toEqual([0, 0, undefined, undefined]);
  });
});

describe("comparing two models", () => {
  const table = (owner: string, extra: Partial<Snapshot>) => buildModel(snapshot(owner, { objects: objects(["TABLE", "orders"], ["TABLE", "customer"]), ...extra }));
  const keys = (_owner: string, rows: string[][]) => raw(KEY_COLUMNS, rows);

  it.each<[string, Partial<Snapshot>, Partial<Snapshot>, string]>([
    ["a primary key of another name", { constraints: keys("a", [["orders", "orders_pkey", "P", "id", "", "", "", "", ""]]) },
      { constraints: keys("b", [["orders", "orders_pk", "P", "id", "", "", "", "", ""]]) }, ""],
    ["a foreign key within the schema", { constraints: keys("a", [["orders", "fk", "R", "c", "app", "customer", "id", "CASCADE", "NO ACTION"]]) },
      { constraints: keys("b", [["orders", "fk", "R", "c", "app2", "customer", "id", "CASCADE", "NO ACTION"]]) }, ""],
    ["a foreign key to another third schema", { constraints: keys("a", [["orders", "fk", "R", "c", "ref", "customer", "id", "", ""]]) },
      { constraints: keys("b", [["orders", "fk", "R", "c", "ref2", "customer", "id", "", ""]]) }, "1 key missing, 1 key only in target"],
    ["another delete rule", { constraints: keys("a", [["orders", "fk", "R", "c", "app", "customer", "id", "CASCADE", ""]]) },
      { constraints: keys("b", [["orders", "fk", "R", "c", "app2", "customer", "id", "", ""]]) }, "1 key missing, 1 key only in target"],
    ["a missing SELECT grant", { grants: raw(["OBJECT_NAME", "GRANTEE", "PRIVILEGE", "GRANTABLE"], [["orders", "reader", "SELECT", "NO"]]) }, {}, "1 grant missing"],
    ["checks by condition and by name", {
      parts: raw(["OBJECT_TYPE", "OBJECT_NAME", "PART_KIND", "PART_NAME", "DETAIL", "PART_REF"], [
        ["TABLE", "orders", "Check", "CHECK ((amount > 0))", "CHECK ((amount > 0))", "orders_amount_check"],
        ["TABLE", "orders", "Check", "amount_positive", "CHECK ((amount >= 0))", "amount_positive"],
        ["TABLE", "orders", "Comment", "", "Orders", ""],
      ]) }, {
      parts: raw(["OBJECT_TYPE", "OBJECT_NAME", "PART_KIND", "PART_NAME", "DETAIL", "PART_REF"], [
        ["TABLE", "orders", "Check", "CHECK ((amount > 0))", "CHECK ((amount > 0))", "orders_amount_check1"],
        ["TABLE", "orders", "Check", "amount_positive", "CHECK ((amount > 1))", "amount_positive"],
        ["TABLE", "orders", "Comment", "id", "The id", ""],
      ]) }, "1 check constraint differs, 1 comment missing, 1 comment only in target"],
  ])("%s", (_what, s, t, summary) => {
    const items = compareModels(table("app", s), table("app2", t), ["TABLE"]);
    const orders = items.find((i) => i.name === "orders")!;
    expect(orders.summary).toBe(summary);
    expect(orders.status).toBe(summary ? "different" : "same");
    if (summary === "1 grant missing") expect(orders.grantsOnly).toBe(true);
  });

  it("a view with equal digests and other grants differs by its grants only; types not chosen are left out", () => {
    const s = buildModel(snapshot("app", {
      objects: objects(["VIEW", "v"], ["FUNCTION", "f(money_t)"]),
      definitions: raw(["OBJECT_TYPE", "OBJECT_NAME", "TEXT_LENGTH", "TEXT_HASH"], [["VIEW", "v", "10", "abc"], ["FUNCTION", "f(money_t)", "5", "x"]]),
      grants: raw(["OBJECT_NAME", "GRANTEE", "PRIVILEGE", "GRANTABLE"], [["v", "PUBLIC", "SELECT", "NO"]]),
    }));
    const t = buildModel(snapshot("app2", {
      objects: objects(["VIEW", "v"], ["FUNCTION", "f(money_t)"]),
      definitions: raw(["OBJECT_TYPE", "OBJECT_NAME", "TEXT_LENGTH", "TEXT_HASH"], [["VIEW", "v", "10", "abc"], ["FUNCTION", "f(money_t)", "5", "y"]]),
    }));
    expect(compareModels(s, t, ["VIEW"])).toEqual([
      expect.objectContaining({ name: "v", status: "different", summary: "1 grant missing", grantsOnly: true }),
    ]);
    expect(compareModels(s, t, ["FUNCTION"])[0]).toMatchObject({ name: "f(money_t)", summary: "Code differs" });
  });

  it("only PRIVILEGES chosen on equal schemas gives one identical item", () => {
    const p = raw(["KIND", "PRIVILEGE", "GRANTEE", "OBJECT_KIND", "FOR_ROLE", "ADMIN_OPTION"], [["SCHEMA", "USAGE", "reader", "", "", "NO"]]);
    const items = compareModels(buildModel(snapshot("a", { schemaPrivileges: p, grants: undefined })), buildModel(snapshot("b", { schemaPrivileges: p, grants: undefined })), ["PRIVILEGES"]);
    expect(items).toEqual([{ type: "PRIVILEGES", name: "Privileges on the schema", status: "same", summary: "" }]);
  });

  it.each([
    [{ addedColumns: [1], removedColumns: [1, 2], changedColumns: [], addedConstraints: [], removedConstraints: [], addedIndexes: [1, 2], removedIndexes: [1] }, "1 column added, 2 columns only in target, 2 indexes missing, 1 index only in target"],
  ])("table summary %#", (d, text) => expect(tableSummary(d as never)).toBe(text));

  it("part and grant summaries count and pluralise", () => {
    const check = (source?: object, target?: object) => ({ kind: "Check" as const, name: "c", source: source as never, target: target as never });
    expect(partSummary([check({}, {}), check({}, {}), check({})])).toBe("1 check constraint missing, 2 check constraints differ");
    expect(grantSummary({ added: [1, 2], removed: [1] })).toBe("2 grants missing, 1 grant only in target");
    expect(grantSummary({ added: [], removed: [1, 2] }, "privilege")).toBe("2 privileges only in target");
  });
});

describe("DDL texts", () => {
  it.each([
    ["CREATE VIEW app.v AS SELECT * FROM app.t, xapp.t, \"app\".u", ["app", "app2"], "CREATE VIEW v AS SELECT * FROM t, xapp.t, u"],
    ['CREATE FUNCTION "My ""App""".f() RETURNS "My ""App""".t', ['My "App"', "other"], "CREATE FUNCTION f() RETURNS t"],
    ["  x app2.y\r\nz  ", ["app", "app2"], "x y\nz"],
    ["SELECT Mixed.t", ["Mixed", ""], "SELECT Mixed.t"],
    // a routine body, a string and a comment keep their text
    ["CREATE PROCEDURE app.p()\n LANGUAGE plpgsql\nAS $procedure$begin update app.product set n = 1; end$procedure$",
      ["app", "app2"], "CREATE PROCEDURE p()\n LANGUAGE plpgsql\nAS $procedure$begin update app.product set n = 1; end$procedure$"],
    ["SELECT 'app.t', app.t /* app.t */ FROM app2.u", ["app", "app2"], "SELECT 'app.t', t /* app.t */ FROM u"],
    // a literal naming an object by a reg… cast is a reference, not text
    ["id integer DEFAULT nextval('app.s'::regclass), f regproc DEFAULT '\"A b\".f'::regproc, x text DEFAULT 'app.s'", ["app", 'A b'],
      "id integer DEFAULT nextval('s'::regclass), f regproc DEFAULT 'f'::regproc, x text DEFAULT 'app.s'"],
  ])("normalising %j", (text, schemas, expected) => expect(normaliseDdl(text, schemas)).toBe(expected));

  it.each([
    ["a\n  b", "a\n    b", true, true],
    ["a\n  b", "a\n    b", false, false],
    ["a  \nb", "a\nb", false, true],
    ["a\n\n b  c", "a\nb c", true, true],
    ["a\r\nb", "a\nb", false, true],
  ])("%j and %j, ignoring white space %s: equal %s", (a, b, ignore, equal) => expect(sameDdl(a, b, ignore)).toBe(equal));

  it("lines keep leading space unless white space is ignored", () => expect(ddlLines(" a \n", false)).toEqual(["a"]));
});

describe("data summaries and the list filters", () => {
  it.each<[DataResult, string, boolean]>([
    [{ sourceRows: 3 }, "3 rows (source)", false],
    [{ targetRows: 1 }, "1 row (target)", false],
    [{ sourceRows: 1, targetRows: 1, onlyInSource: 0, onlyInTarget: 0 }, "1 row each, contents identical", false],
    [{ sourceRows: 3, targetRows: 2, onlyInSource: 0, onlyInTarget: 0 }, "3 / 2 rows, contents identical", true],
    [{ sourceRows: 0, targetRows: 0, sourceColumns: 2, targetColumns: 3, contentsSame: true }, "0 rows each, 2 / 3 columns, contents identical", true],
    [{ sourceRows: 5, targetRows: 5, contentsSame: false }, "5 rows each, contents differ", true],
    [{ sourceRows: 5, error: "permission denied" }, "Could not be read", false],
  ])("%j reads %j", (d, text, differs) => {
    expect(dataSummary(d)).toBe(text);
    expect(dataDiffers(d)).toBe(differs);
  });

  const item = (name: string, status: CompareItem["status"], data?: DataResult): CompareItem => ({ type: "TABLE", name, status, summary: "", data });
  const items = [item("orders", "different"), item("order_lines", "same", { sourceRows: 1, targetRows: 2 }), item("customer", "same"), item("x", "onlySource")];

  it.each([
    [["different"], "", ["orders", "order_lines"]],
    [[], "", []],
    [["different", "onlySource", "onlyTarget", "same"], "ORD lines", ["order_lines"]],
    [["same"], "  ", ["order_lines", "customer"]],
  ] as const)("statuses %j and search %j show %j", (statuses, text, names) =>
    expect(filterItems(items, { statuses: [...statuses], typeFilter: "", textFilter: text }).map((i) => i.name)).toEqual(names));

  it.each([
    [[...TYPE_ORDER], "All object types"],
    [[], "No object type"],
    [["VIEW"], "Views"],
    [TYPE_ORDER.slice(1), "9 of 10 object types"],
  ])("the picker with %j reads %j", (types, text) => expect(pickerText([...types])).toBe(text));
});
