// The statements the General tab builds from edited fields, without a database.
import { describe, expect, it } from "vitest";
import { changedStatements, joined, TRANSACTION_WORDS } from "./apply";
import type { PageRef, Row } from "./model";
import { fieldsOf, groupOfType } from "./pages";
import { pushRef } from "./store";
import { titleOf } from "./loading";
import { canAdd, LISTS, renameStatements, setAddValue, shownAddStatement, type AddValues } from "./lists";

const build = (ref: PageRef, row: Row, drafts: Record<string, string>) => changedStatements(ref.group, ref, fieldsOf(ref.group, row, Object.keys(row)), row, drafts);

describe("statements of changed fields", () => {
  const seq: PageRef = { group: "sequences", name: "s", schema: "app" };
  const role: PageRef = { group: "roles", name: "Ann" };
  const cases: [string, PageRef, Row, Record<string, string>, string[]][] = [
    ["a blank min value", seq, { MIN_VALUE: "1" }, { MIN_VALUE: " " }, ['ALTER SEQUENCE "app"."s" NO MINVALUE']],
    ["a blank max value", seq, { MAX_VALUE: "9" }, { MAX_VALUE: "" }, ['ALTER SEQUENCE "app"."s" NO MAXVALUE']],
    ["an unchanged field", seq, { MAX_VALUE: "9" }, { MAX_VALUE: "9" }, []],
    ["a blank connection limit", role, { CONNECTION_LIMIT: "3" }, { CONNECTION_LIMIT: "" }, ['ALTER ROLE "Ann" CONNECTION LIMIT -1']],
    ["a blank valid-until", role, { VALID_UNTIL: "2030-01-01 00:00:00" }, { VALID_UNTIL: "" }, [`ALTER ROLE "Ann" VALID UNTIL 'infinity'`]],
    ["a role attribute off", role, { SUPERUSER: "Y" }, { SUPERUSER: "N" }, ['ALTER ROLE "Ann" NOSUPERUSER']],
    ["rename and comment: the comment first", { group: "tables", name: "t", schema: "app" }, { OBJECT_NAME: "t", COMMENTS: "" }, { OBJECT_NAME: "u", COMMENTS: "it's" },
      [`COMMENT ON TABLE "app"."t" IS 'it''s'`, 'ALTER TABLE "app"."t" RENAME TO "u";']],
    ["a blank new name is ignored", { group: "tables", name: "t" }, { OBJECT_NAME: "t" }, { OBJECT_NAME: "  " }, []],
    ["a blank comment is NULL", { group: "views", name: "v", schema: "app" }, { COMMENTS: "x" }, { COMMENTS: "" }, ['COMMENT ON VIEW "app"."v" IS NULL']],
    ["another schema's constraint names the qualified table", { group: "constraints", name: "ck", schema: "other", signature: "T" }, { TABLE_NAME: "T", COMMENTS: "" }, { COMMENTS: "c" },
      [`COMMENT ON CONSTRAINT "ck" ON "other"."T" IS 'c'`]],
    ["a function clause takes the identity arguments", { group: "functions", name: "f", schema: "app" }, { IDENTITY_ARGUMENTS: "a integer", STRICT: "N" }, { STRICT: "Y" },
      ['ALTER FUNCTION "app"."f"(a integer) STRICT']],
    ["a trigger turned off", { group: "triggers", name: "tr", schema: "app", signature: "t" }, { TABLE_NAME: "t", ENABLED: "Y" }, { ENABLED: "N" }, ['ALTER TABLE "app"."t" DISABLE TRIGGER "tr"']],
    ["an owner of a plain page", { group: "publications", name: "pub" }, { PUBLICATION_NAME: "pub", OWNER: "a" }, { OWNER: "b" }, ['ALTER PUBLICATION "pub" OWNER TO "b"']],
  ];
  it.each(cases)("%s", (_, ref, row, drafts, expected) => expect(build(ref, row, drafts)).toEqual(expected));

  it("refuses a number that is not one", () => {
    expect(() => build(seq, { CACHE_SIZE: "1" }, { CACHE_SIZE: "1; drop table x" })).toThrow(/not a whole number/);
  });

  it("joins statements into one request and knows transaction words", () => {
    expect(joined(["select 1;;", "select 2 "])).toBe("select 1;\nselect 2;\n");
    expect(["COMMIT", " rollback", "begin work", "END", "savepoint a", "release a"].every((s) => TRANSACTION_WORDS.test(s))).toBe(true);
    expect(["select commit_ts from x", "update ended set x = 1"].some((s) => TRANSACTION_WORDS.test(s))).toBe(false);
  });
});

describe("the object stack and titles", () => {
  it("does not stack the object on top twice", () => {
    const a: PageRef = { group: "tables", name: "a" };
    const once = pushRef([], a);
    expect(pushRef(once, { ...a })).toBe(once);
    expect(pushRef(once, { group: "tables", name: "a", schema: "x" })).toHaveLength(2);
  });
  it("maps type words and writes titles", () => {
    expect(groupOfType("partitioned table")).toBe("tables");
    expect(groupOfType("DOMAIN")).toBe("types");
    expect(titleOf({ group: "functions", name: "f", schema: "s", signature: "a integer" })).toBe("s.f(a integer)");
    expect(titleOf({ group: "triggers", name: "tr", signature: "t" })).toBe("tr on t");
  });
});

describe("add forms of the lists", () => {
  const form = (id: string) => LISTS.find((l) => l.id === id)!.add!;
  const shown = (id: string, v: AddValues) => form(id).fields.filter((f) => !f.visible || f.visible(v)).map((f) => f.caption);
  const t: PageRef = { group: "tables", name: "Orders" };

  it("shows Columns only for a type other than CHECK, and Condition only for CHECK", () => {
    expect(shown("constraints", {})).toEqual(["Constraint Name", "Type"]);
    expect(shown("constraints", { type: "UNIQUE" })).toEqual(["Constraint Name", "Type", "Columns"]);
    expect(shown("constraints", { type: "CHECK" })).toEqual(["Constraint Name", "Type", "Condition"]);
    expect(canAdd(form("constraints"), { name: "c", type: "CHECK" })).toBe(false);
    expect(canAdd(form("constraints"), { name: "c", type: "CHECK", condition: "price > 0" })).toBe(true);
  });

  it("a changed referenced table clears the referenced columns", () => {
    const fk = form("foreignKeys");
    const v = setAddValue(fk, { name: "fk", columns: ["a"], table: "t1", referenced: ["id"] }, "table", "t2");
    expect(v).toEqual({ name: "fk", columns: ["a"], table: "t2" });
    expect(canAdd(fk, v)).toBe(false);
  });

  const cases: [string, AddValues, string][] = [
    ["constraints", { name: "u", type: "UNIQUE", columns: ["a", 'b"c'] }, 'ALTER TABLE "Orders" ADD CONSTRAINT "u" UNIQUE ("a", "b""c");'],
    ["constraints", { name: "ck", type: "CHECK", condition: "price > 0" }, 'ALTER TABLE "Orders" ADD CONSTRAINT "ck" CHECK (price > 0);'],
    ["indexes", { name: "i", unique: "UNIQUE", columns: ["a"] }, 'CREATE UNIQUE INDEX "i" ON "Orders" ("a");'],
    ["indexes", { name: "i", columns: "a, b" }, 'CREATE INDEX "i" ON "Orders" ("a", "b");'],
    ["foreignKeys", { name: "fk", columns: ["cust"], table: "Customers", referenced: ["id"] }, 'ALTER TABLE "Orders" ADD CONSTRAINT "fk" FOREIGN KEY ("cust") REFERENCES "Customers" ("id");'],
    ["privileges", { grantee: " public ", privilege: "SELECT" }, 'GRANT SELECT ON "Orders" TO PUBLIC;'],
    ["privileges", { grantee: "Ann", privilege: "insert" }, 'GRANT INSERT ON "Orders" TO "Ann";'],
  ];
  it.each(cases)("%s %j", (id, v, sql) => expect(form(id).statement(t, v)).toBe(sql));

  it("refuses a privilege or constraint type that is not offered", () => {
    expect(() => form("privileges").statement(t, { grantee: "a", privilege: "ALL; drop table x" })).toThrow(/not one of/);
    expect(() => form("constraints").statement(t, { name: "x", type: "EXCLUDE", columns: ["a"] })).toThrow(/not one of/);
  });

  it("column privileges, object privileges and user mappings", () => {
    const f: PageRef = { group: "functions", name: "f", signature: "a integer" };
    const seq: PageRef = { group: "sequences", name: "S" };
    const srv: PageRef = { group: "foreignServers", name: "remote" };
    const list = (id: string) => LISTS.find((l) => l.id === id)!;
    // [statement built, expected]
    const cases: [string, string][] = [
      [form("grants").statement(t, { grantee: "public", column: "Code", privilege: "UPDATE" }), 'GRANT UPDATE ("Code") ON "Orders" TO PUBLIC;'],
      [list("grants").drop!(t, { GRANTEE: "bob", COLUMN_NAME: "c", PRIVILEGE: "SELECT" }), 'REVOKE SELECT ("c") ON "Orders" FROM "bob";'],
      [form("objectPrivileges").statement(f, { grantee: "bob", privilege: "EXECUTE" }), 'GRANT EXECUTE ON FUNCTION "f"(a integer) TO "bob";'],
      [form("objectPrivileges").statement(seq, { grantee: "PUBLIC", privilege: "USAGE" }), 'GRANT USAGE ON SEQUENCE "S" TO PUBLIC;'],
      [list("objectPrivileges").drop!({ group: "procedures", name: "p" }, { GRANTEE: "bob", PRIVILEGE: "EXECUTE", SIGNATURE: "x text" }), 'REVOKE EXECUTE ON PROCEDURE "p"(x text) FROM "bob";'],
      [form("userMappings").statement(srv, { user: "bob", remoteUser: "o'k", remotePassword: "s3cr'et" }), `CREATE USER MAPPING FOR "bob" SERVER "remote" OPTIONS (user 'o''k', password 's3cr''et');`],
      [form("userMappings").statement(srv, { user: "public" }), 'CREATE USER MAPPING FOR PUBLIC SERVER "remote";'],
      [shownAddStatement(form("userMappings"), srv, { user: "bob", remotePassword: "s3cr'et" }), `CREATE USER MAPPING FOR "bob" SERVER "remote" OPTIONS (password '********');`],
      [list("userMappings").drop!(srv, { USER_NAME: "public" }), 'DROP USER MAPPING FOR PUBLIC SERVER "remote";'],
    ];
    for (const [built, expected] of cases) expect(built).toBe(expected);
    expect(() => form("objectPrivileges").statement(seq, { grantee: "bob", privilege: "EXECUTE" })).toThrow(/not one of/);
    expect(canAdd(form("userMappings"), { user: "bob" })).toBe(true);
  });
});

describe("renames in a list", () => {
  it("one statement per changed name, in row order; blank and unchanged names are skipped", () => {
    const list = LISTS.find((l) => l.id === "triggers")!;
    const rows = [{ TRIGGER_NAME: "a" }, { TRIGGER_NAME: "b" }, { TRIGGER_NAME: "c" }];
    expect(renameStatements(list, { group: "tables", name: "T" }, rows, { 0: " a2 ", 1: "b", 2: "  " })).toEqual(['ALTER TRIGGER "a" ON "T" RENAME TO "a2";']);
    const indexes = LISTS.find((l) => l.id === "indexes")!;
    expect(renameStatements(indexes, { group: "tables", name: "T" }, [{ OWNER: "s", INDEX_NAME: "i" }], { 0: "j" })).toEqual(['ALTER INDEX "s"."i" RENAME TO "j";']);
  });
});
