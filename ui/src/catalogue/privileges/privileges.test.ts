import { describe, expect, it } from "vitest";
import {
  addDefaultStatement, allInColumn, allOnObject, defaultEntries, defaultFormProblem, filtered, matrixRows, removeDefaultStatement,
  setPending, statementsOf, tooltipOf, type Pending,
} from "./model";

// kind, name, signature, owner, granted, granted to PUBLIC, effective
const ROWS = matrixRows([
  ["schema", "app", "", "owner", "USAGE", null, "USAGE"],
  ["table", "orders", "", "owner", "SELECT,UPDATE*,DELETE", "SELECT", "SELECT,UPDATE,DELETE"],
  ["view", "Order View", "", "clerk", null, null, "SELECT,INSERT"],
  ["sequence", "orders_id_seq", "", "owner", null, "USAGE", "USAGE"],
  ["function", "f", "a integer, b text", "owner", null, "EXECUTE", "EXECUTE"],
  ["procedure", "p", "", "owner", null, null, ""],
  ["index", "dropped", "", "owner", null, null, null],
]);
const [schema, orders, view, seq, fn, proc] = ROWS;

describe("the privileges matrix", () => {
  it("drops rows of other kinds and reads the grant option mark", () => {
    expect(ROWS.map((r) => r.kind)).toEqual(["schema", "table", "view", "sequence", "function", "procedure"]);
    expect(orders.granted).toEqual({ SELECT: "granted", UPDATE: "withOption", DELETE: "granted" });
  });

  const cases: [string, (p: Pending) => Pending, string[]][] = [
    ["grant two and revoke one on a table, in that order", (p) => setPending(setPending(setPending(p, orders, "INSERT", "granted"), orders, "DELETE", "none"), orders, "TRUNCATE", "granted"),
      ['GRANT INSERT, TRUNCATE ON TABLE "app"."orders" TO "clerk"', 'REVOKE DELETE ON TABLE "app"."orders" FROM "clerk"']],
    ["a plain grant turned into one with option", (p) => setPending(p, orders, "SELECT", "withOption"), ['GRANT SELECT ON TABLE "app"."orders" TO "clerk" WITH GRANT OPTION']],
    ["a grant option taken back", (p) => setPending(p, orders, "UPDATE", "granted"), ['REVOKE GRANT OPTION FOR UPDATE ON TABLE "app"."orders" FROM "clerk"']],
    ["a change back to the current state is none", (p) => setPending(setPending(p, orders, "SELECT", "none"), orders, "SELECT", "granted"), []],
    ["each kind names its object, in row order", (p) => [schema, seq, fn, proc, view].reduce((m, r, i) => setPending(m, r, ["CREATE", "SELECT", "EXECUTE", "EXECUTE", "SELECT"][i], "granted"), p), [
      'GRANT CREATE ON SCHEMA "app" TO "clerk"', 'GRANT SELECT ON TABLE "app"."Order View" TO "clerk"',
      'GRANT SELECT ON SEQUENCE "app"."orders_id_seq" TO "clerk"',
      'GRANT EXECUTE ON FUNCTION "app"."f"(a integer, b text) TO "clerk"', 'GRANT EXECUTE ON PROCEDURE "app"."p"() TO "clerk"',
    ]],
    ["an object's name grants what is missing", (p) => allOnObject(p, seq), ['GRANT USAGE, SELECT, UPDATE ON SEQUENCE "app"."orders_id_seq" TO "clerk"']],
    ["and revokes all when all are held", (p) => allOnObject(allOnObject(p, seq), seq), []],
    ["a column header grants on every row lacking it", (p) => allInColumn(p, [orders, view], "INSERT"), [
      'GRANT INSERT ON TABLE "app"."orders" TO "clerk"', 'GRANT INSERT ON TABLE "app"."Order View" TO "clerk"',
    ]],
    ["a column header revokes from all when all have it", (p) => allInColumn(p, [orders], "SELECT"), ['REVOKE SELECT ON TABLE "app"."orders" FROM "clerk"']],
  ];
  it.each(cases)("%s", (_what, change, expected) => {
    expect(statementsOf(ROWS, change(new Map()), "app", "clerk")).toEqual(expected);
  });

  it("names with quotes stay one name", () => {
    const [odd] = matrixRows([["table", 'say "hi"', "", "o", null, null, ""]]);
    expect(statementsOf([odd], setPending(new Map(), odd, "SELECT", "granted"), 'my "app"', 'r"x')).toEqual(['GRANT SELECT ON TABLE "my ""app"""."say ""hi""" TO "r""x"']);
  });

  it("PUBLIC is written bare", () => {
    expect(statementsOf(ROWS, setPending(new Map(), orders, "INSERT", "granted"), "app", "PUBLIC")).toEqual(['GRANT INSERT ON TABLE "app"."orders" TO PUBLIC']);
  });

  it.each([
    [orders, "UPDATE", "clerk", "UPDATE on orders: granted with grant option"],
    [orders, "TRUNCATE", "clerk", "TRUNCATE on orders: not granted"],
    [view, "SELECT", "clerk", "SELECT on Order View: not granted (via the owner)"],
    [seq, "USAGE", "clerk", "USAGE on orders_id_seq: not granted (via PUBLIC)"],
    [view, "INSERT", "other", "INSERT on Order View: not granted (via a role it is a member of (or as superuser))"],
  ] as const)("tooltip of %s %s", (row, p, grantee, text) => {
    const r = grantee === "other" ? { ...row, owner: "x" } : row;
    expect(tooltipOf(r, p, new Map(), grantee)).toBe(text);
  });

  it("with PUBLIC as grantee no effective set and no via", () => {
    const pub = matrixRows([["table", "t", "", "postgres", null, "SELECT", ""]], "PUBLIC")[0];
    expect(pub.effective).toBeNull();
    expect(tooltipOf(pub, "INSERT", new Map(), "PUBLIC")).toBe("INSERT on t: not granted");
    expect(tooltipOf(orders, "INSERT", setPending(new Map(), orders, "INSERT", "granted"), "clerk")).toBe("INSERT on orders: granted (changed, not applied yet)");
  });

  it("the filter needs every word in name and kind, and keeps the schema", () => {
    expect(filtered(ROWS, "order view").map((r) => r.name)).toEqual(["app", "Order View"]);
    expect(filtered(ROWS, "SEQ").map((r) => r.name)).toEqual(["app", "orders_id_seq"]);
    expect(filtered(ROWS, "").length).toBe(ROWS.length);
  });
});

describe("default privileges", () => {
  it("entries list privileges in their type's order, with the option mark", () => {
    const [e] = defaultEntries([["owner", "app", "r", "", "DELETE,SELECT*"]]);
    expect(e).toEqual({ role: "owner", schema: "app", type: "r", grantee: "PUBLIC", privileges: [{ name: "SELECT", withOption: true }, { name: "DELETE", withOption: false }] });
    expect(removeDefaultStatement(e)).toBe('ALTER DEFAULT PRIVILEGES FOR ROLE "owner" IN SCHEMA "app" REVOKE SELECT, DELETE ON TABLES FROM PUBLIC');
  });

  it.each([
    [{ role: "o", schema: "app", type: "r", grantee: "clerk", privileges: ["INSERT", "SELECT"], withOption: true }, null,
      'ALTER DEFAULT PRIVILEGES FOR ROLE "o" IN SCHEMA "app" GRANT SELECT, INSERT ON TABLES TO "clerk" WITH GRANT OPTION'],
    [{ role: "o", schema: "", type: "f", grantee: "PUBLIC", privileges: ["EXECUTE"], withOption: true }, null,
      'ALTER DEFAULT PRIVILEGES FOR ROLE "o" GRANT EXECUTE ON FUNCTIONS TO PUBLIC'],
    [{ role: "o", schema: "app", type: "n", grantee: "clerk", privileges: ["USAGE"], withOption: false }, "Default privileges on schemas apply to all schemas only.", null],
    [{ role: "o", schema: "", type: "S", grantee: "clerk", privileges: [], withOption: false }, "Choose at least one privilege.", null],
    [{ role: " ", schema: "", type: "T", grantee: "clerk", privileges: ["USAGE"], withOption: false }, "Choose the role whose new objects get the privileges.", null],
  ])("%j", (form, problem, statement) => {
    expect(defaultFormProblem(form)).toBe(problem);
    if (statement) expect(addDefaultStatement(form)).toBe(statement);
  });
});
