// Statement builders, quoting, action lists, maintenance and test-data
// statements, as tables of cases.
import { describe, expect, it } from "vitest";
import { literal, plainOrQuoted, quoted } from "./quoting";
import { OBJECT_TYPES, actionCaption, actionsOf, argumentsOfLabel, createEntries, derivedName, tableOfLabel, type GroupId, type ObjectRef } from "./objectTypes";
import { ddlQuery } from "./ddl";
import { DEFAULT_MAINTENANCE, maintenanceStatement, type MaintenanceOptions, type MaintenanceTarget } from "./maintenance";
import { clampRows, defaultGenerator, testDataStatement, valueExpression, type TestColumn } from "./testData";

describe("quoting", () => {
  it.each([
    ["orders", '"orders"', "orders", "'orders'"],
    ["Orders", '"Orders"', '"Orders"', "'Orders'"],
    ['a"b', '"a""b"', '"a""b"', `'a"b'`],
    ["it's", `"it's"`, `"it's"`, "'it''s'"],
    ["a$$b", '"a$$b"', "a$$b", "'a$$b'"],
    ["back\\slash", '"back\\slash"', '"back\\slash"', "E'back\\\\slash'"],
    ["o'\\x", `"o'\\x"`, `"o'\\x"`, "E'o''\\\\x'"],
    ["order", '"order"', '"order"', "'order'"],
    ["user", '"user"', '"user"', "'user'"],
  ])("%s", (name, q, plain, lit) => {
    expect(quoted(name)).toBe(q);
    expect(plainOrQuoted(name)).toBe(plain);
    expect(literal(name)).toBe(lit);
  });
  it("refuses NUL", () => {
    expect(() => quoted("a\u0000b")).toThrow(/NUL/);
    expect(() => literal("a\u0000b")).toThrow(/NUL/);
  });
});

describe("statement builders", () => {
  const cases: [GroupId, keyof typeof OBJECT_TYPES.tables, ObjectRef, string][] = [
    ["tables", "drop", { name: "Order", schema: "s" }, 'DROP TABLE "s"."Order";'],
    ["tables", "rename", { name: "user", schema: "public", newName: " My T " }, 'ALTER TABLE "public"."user" RENAME TO "My T";'],
    ["materializedViews", "refreshData", { name: "m", schema: "s" }, 'REFRESH MATERIALIZED VIEW "s"."m";'],
    ["indexes", "rebuild", { name: 'i"x', schema: "s" }, 'REINDEX INDEX "s"."i""x";'],
    ["functions", "drop", { name: "f", schema: "s", args: argumentsOfLabel("f", "f(a integer)") }, 'DROP FUNCTION "s"."f"(a integer);'],
    ["functions", "drop", { name: "f", schema: "s" }, 'DROP FUNCTION "s"."f";'],
    ["procedures", "drop", { name: "p", schema: "s", args: "" }, 'DROP PROCEDURE "s"."p"();'],
    ["aggregates", "drop", { name: "agg", schema: "s" }, 'DROP AGGREGATE "s"."agg"(*);'],
    ["aggregates", "rename", { name: "agg", schema: "s", args: "integer", newName: "b" }, 'ALTER AGGREGATE "s"."agg"(integer) RENAME TO "b";'],
    ["operators", "drop", { name: "===", schema: "s", args: "integer, integer" }, 'DROP OPERATOR "s".=== (integer, integer);'],
    ["operators", "drop", { name: "!", schema: "s" }, 'DROP OPERATOR "s".! (NONE, NONE);'],
    ["rules", "drop", { name: "r1", schema: "public", table: tableOfLabel("r1", "r1 on orders") }, 'DROP RULE "r1" ON "public"."orders";'],
    ["triggers", "drop", { name: "set_updated_at", schema: "s", table: "B" }, 'DROP TRIGGER "set_updated_at" ON "s"."B";'],
    ["triggers", "disable", { name: "t$$x", schema: "s", table: "a" }, 'ALTER TABLE "s"."a" DISABLE TRIGGER "t$$x";'],
    ["constraints", "drop", { name: "c'1", schema: "s", table: "t" }, `ALTER TABLE "s"."t" DROP CONSTRAINT "c'1";`],
    ["constraints", "rename", { name: "c", schema: "s", table: "t", newName: "d" }, 'ALTER TABLE "s"."t" RENAME CONSTRAINT "c" TO "d";'],
    ["rules", "enable", { name: "r", schema: "s", table: "t" }, 'ALTER TABLE "s"."t" ENABLE RULE "r";'],
    ["eventTriggers", "disable", { name: "e" }, 'ALTER EVENT TRIGGER "e" DISABLE;'],
    ["subscriptions", "enable", { name: "sub" }, 'ALTER SUBSCRIPTION "sub" ENABLE;'],
    ["pgAgentJobs", "drop", { name: "job's\\x" }, "DELETE FROM pgagent.pga_job WHERE jobname = E'job''s\\\\x';"],
    ["pgAgentJobs", "refreshData", { name: "j" }, "UPDATE pgagent.pga_job SET jobnextrun = now() WHERE jobname = 'j';"],
    ["users", "drop", { name: "Bob" }, 'DROP ROLE "Bob";'],
    ["extensions", "drop", { name: "pgcrypto" }, 'DROP EXTENSION "pgcrypto";'],
  ];
  it.each(cases)("%s %s", (group, what, ref, sql) => {
    expect((OBJECT_TYPES[group][what] as (o: ObjectRef) => string)(ref)).toBe(sql);
  });
  it("refuses a per-table statement without its table, and an operator that is not one", () => {
    expect(() => OBJECT_TYPES.triggers.drop!({ name: "t", schema: "s" })).toThrow(/table of t/);
    expect(() => OBJECT_TYPES.operators.drop!({ name: "x; drop table t", schema: "s" })).toThrow(/not an operator/);
  });
  it("reads labels", () => {
    expect(tableOfLabel("r1", "r1 on orders")).toBe("orders");
    expect(tableOfLabel("a on b", "a on b on c")).toBe("c");
    expect(tableOfLabel("r1", "r1")).toBeNull();
    expect(argumentsOfLabel("f", "f(a integer, b text)")).toBe("a integer, b text");
  });
});

describe("actions", () => {
  it("lists the generic actions a type supports", () => {
    expect(actionsOf("indexes")).toEqual(["openInSql", "new", "rename", "refresh", "describe", "rebuild", "maintenance", "drop", "export", "generateStatement", "properties"]);
    expect(actionsOf("pgAgentJobs")).toEqual(["refresh", "describe", "enable", "disable", "refreshData", "drop", "properties"]);
    expect(actionsOf("languages")).toEqual(["new", "refresh", "describe", "properties"]);
  });
  it("leaves out changes for another schema and single-object actions for several", () => {
    const other = actionsOf("triggers", { otherSchema: true });
    for (const a of ["rename", "drop", "enable", "disable"]) expect(other).not.toContain(a);
    expect(other).toContain("openInSql");
    const many = actionsOf("tables", { count: 3 });
    for (const a of ["new", "rename", "properties", "importData", "exportData", "dataProfile"]) expect(many).not.toContain(a);
    expect(many).toContain("drop");
  });
  it.each([
    ["test", "functions", "Test"], ["edit", "procedures", "Edit"], ["viewScript", "functions", "View"],
    ["refreshData", "pgAgentJobs", "Run Now"], ["refreshData", "materializedViews", "Refresh Data"], ["edit", "views", "Edit Script"],
  ])("caption of %s in %s", (a, g, c) => expect(actionCaption(a, g)).toBe(c));
  it("derives names for the Create New entries", () => {
    const entries = createEntries("tables", "Order Items");
    expect(entries[0]).toEqual({ id: "tables", caption: "Table", group: "tables" });
    expect(entries.find((e) => e.id === "primaryKey")?.initial).toMatchObject({ name: '"Order Items"_pkey', type: "PRIMARY KEY" });
    expect(entries.map((e) => e.caption)).toContain("View on Order Items");
    expect(derivedName("x".repeat(200), "idx")).toHaveLength(128);
    expect(createEntries("aggregates")).toEqual([]);
  });
});

describe("script queries", () => {
  it("names an unknown type", () => {
    expect(() => ddlQuery({ type: "FOREIGN_KEY_THING", name: "x" })).toThrow("Tazlo IDE cannot script a foreign key thing yet.");
  });
  it("accepts DOMAIN, USER and a blank in MATERIALIZED VIEW", () => {
    expect(ddlQuery({ type: "DOMAIN", name: "d" })).toBe(ddlQuery({ type: "TYPE", name: "d" }));
    expect(ddlQuery({ type: "USER", name: "u" })).toBe(ddlQuery({ type: "ROLE", name: "u" }));
    expect(ddlQuery({ type: "MATERIALIZED VIEW", name: "m" })).toBe(ddlQuery({ type: "MATERIALIZED_VIEW", name: "m" }));
  });
});

describe("maintenance statements", () => {
  const o = (p: Partial<MaintenanceOptions>): MaintenanceOptions => ({ ...DEFAULT_MAINTENANCE, analyze: false, ...p });
  const db: MaintenanceTarget = { kind: "database", name: "shop" };
  const table: MaintenanceTarget = { kind: "table", name: "Order", schema: "s" };
  const index: MaintenanceTarget = { kind: "index", name: "i", schema: "s" };
  it.each([
    [db, o({ analyze: true }), "VACUUM (ANALYZE);"],
    [table, o({}), 'VACUUM "s"."Order";'],
    [table, o({ full: true, freeze: true, analyze: true, verbose: true, skipLocked: true }), 'VACUUM (FULL, FREEZE, ANALYZE, VERBOSE, SKIP_LOCKED) "s"."Order";'],
    [db, o({ operation: "analyze", verbose: true }), "ANALYZE (VERBOSE);"],
    [table, o({ operation: "analyze", skipLocked: true }), 'ANALYZE (SKIP_LOCKED) "s"."Order";'],
    [index, o({ operation: "reindex", verbose: true, concurrently: true }), 'REINDEX (VERBOSE) INDEX CONCURRENTLY "s"."i";'],
    [db, o({ operation: "reindex" }), 'REINDEX DATABASE "shop";'],
    [table, o({ operation: "truncate", restartIdentity: true, cascade: true }), 'TRUNCATE TABLE "s"."Order" RESTART IDENTITY CASCADE;'],
  ])("%o %o", (t, opts, sql) => expect(maintenanceStatement(t, opts)).toBe(sql));
});

describe("test data", () => {
  const col = (p: Partial<TestColumn>): TestColumn => ({
    name: "c", type: "text", baseType: "text", nullable: true, automatic: false, unique: false, maxLength: null, scale: null, enumLabels: null, references: null, ...p,
  });
  it.each([
    [col({ automatic: true, baseType: "int4" }), "skip"],
    [col({ references: { schema: "s", table: "p", column: "id" }, baseType: "int4" }), "parent"],
    [col({ enumLabels: ["a"], baseType: "mood" }), "list"],
    [col({ baseType: "int4", unique: true }), "sequence"],
    [col({ baseType: "int2" }), "integer"],
    [col({ baseType: "numeric" }), "decimal"],
    [col({ baseType: "uuid" }), "uuid"],
    [col({ baseType: "jsonb" }), "json"],
    [col({ baseType: "timestamptz" }), "timestamp"],
    [col({ name: "Email" }), "email"],
    [col({ name: "first_name" }), "firstName"],
    [col({ name: "surname" }), "lastName"],
    [col({ name: "customer" }), "fullName"],
    [col({ name: "name", unique: true }), "text"],
    [col({ name: "town" }), "city"],
    [col({ name: "mobile" }), "phone"],
    [col({ name: "order_no" }), "code"],
    [col({ name: "status" }), "list"],
    [col({ name: "title" }), "words"],
    [col({ name: "x" }), "text"],
    [col({ baseType: "point" }), "null"],
    [col({ baseType: "point", nullable: false }), "skip"],
  ])("default of %o is %s", (c, kind) => expect(defaultGenerator(c).kind).toBe(kind));
  it("writes the value expressions", () => {
    const unique = col({ baseType: "int4", type: "integer", unique: true });
    expect(valueExpression(unique, { ...defaultGenerator(unique), min: 5 })).toBe("(4 + g)::integer");
    const short = col({ type: "character varying(10)", baseType: "varchar", maxLength: 10, name: "note" });
    expect(valueExpression(short, defaultGenerator(short))).toMatch(/^\(left\(.*, 10\)\)::character varying\(10\)$/);
    expect(valueExpression(col({}), { kind: "boolean", min: 0, max: 0, values: "", nullPercent: 25 })).toBe("case when random() < 0.25 then NULL else random() < 0.5 end");
    expect(valueExpression(col({}), { kind: "integer", min: 10, max: 3, values: "", nullPercent: 0 })).toBe("(10 + floor(random() * 1))::text");
    expect(valueExpression(col({}), { kind: "list", min: 0, max: 0, values: " \n", nullPercent: 0 })).toBe("NULL");
  });
  it("writes the statement, skipped columns left out", () => {
    const cols = [col({ name: "id", automatic: true }), col({ name: "p", references: { schema: "s", table: "Parent", column: "id" }, type: "integer" })];
    expect(testDataStatement("s", "t", cols, cols.map(defaultGenerator), 7)).toBe(
      'INSERT INTO "s"."t" ("p")\nSELECT\n       (p1.v[1 + floor(random() * cardinality(p1.v))::int])::integer\n  FROM generate_series(1, 7) g\n  cross join (select array_agg("id") as v from "s"."Parent") p1;',
    );
    expect(testDataStatement("s", "t", [cols[0]], [defaultGenerator(cols[0])], 3)).toBe('INSERT INTO "s"."t" SELECT FROM generate_series(1, 3) g; -- every column left to the database');
  });
  it.each([["100", 100], ["0", 1], ["2000000", 1000000], ["abc", 1], ["12.7", 12]])("rows %s → %d", (t, n) => expect(clampRows(t)).toBe(n));
});
