import { describe, expect, it } from "vitest";
import type { ObjectGroup } from "../handler";
import { buildRows, NODE, type Row, type TreeInput } from "./rows";
import { clickSelection, dropText, filterGroup, insertNames, insertSelects, treeListsOf, typeAhead } from "./tree";

const g = (id: string, label: string, names: string[]): ObjectGroup => ({ id, label, objects: names.map((name) => ({ name })) });

describe("the filter", () => {
  const tables = g("tables", "Tables", ["orders", "order_lines", "customers"]);
  const cases: { search: string; hideEmpty?: boolean; group: ObjectGroup; kept: string[] | null }[] = [
    // the group's label matches: all its objects stay
    { search: "table", group: tables, kept: ["orders", "order_lines", "customers"] },
    { search: "  TABLES ", group: tables, kept: ["orders", "order_lines", "customers"] },
    // a name matches: only the matching objects stay
    { search: "order", group: tables, kept: ["orders", "order_lines"] },
    { search: "zzz", group: tables, kept: null },
    { search: "", group: g("views", "Views", []), kept: [] },
    { search: "", hideEmpty: true, group: g("views", "Views", []), kept: null },
    // labels are searched, not only names
    { search: "integer", group: { id: "functions", label: "Functions", objects: [{ name: "f", label: "f(a integer)" }, { name: "g", label: "g()" }] }, kept: ["f"] },
    // system names stay hidden unless asked for
    { search: "", group: g("tables", "Tables", ["BIN$x", "kept"]), kept: ["kept"] },
  ];
  it.each(cases)("'$search' in $group.label", ({ search, hideEmpty, group, kept }) => {
    const out = filterGroup(group, { search, showSystem: false, hideEmpty: !!hideEmpty });
    expect(out ? out.objects.map((o) => o.name) : null).toEqual(kept);
  });
});

describe("selection", () => {
  const tables = ["tables::a", "tables::b", "tables::c", "tables::d"];
  const views = ["views::v1", "views::v2"];
  const cases: { name: string; from: { selected: string[]; anchor: string | null }; key: string; keys: string[]; mods: { ctrl?: boolean; shift?: boolean }; selected: string[] }[] = [
    { name: "a click selects one", from: { selected: ["tables::a", "tables::b"], anchor: "tables::a" }, key: "tables::c", keys: tables, mods: {}, selected: ["tables::c"] },
    { name: "Shift takes the range from the anchor", from: { selected: ["tables::b"], anchor: "tables::b" }, key: "tables::d", keys: tables, mods: { shift: true }, selected: ["tables::b", "tables::c", "tables::d"] },
    { name: "Shift upwards", from: { selected: ["tables::c"], anchor: "tables::c" }, key: "tables::a", keys: tables, mods: { shift: true }, selected: ["tables::a", "tables::b", "tables::c"] },
    { name: "Shift across two groups selects only the clicked object", from: { selected: ["tables::b"], anchor: "tables::b" }, key: "views::v2", keys: views, mods: { shift: true }, selected: ["views::v2"] },
    { name: "Ctrl adds within the group", from: { selected: ["tables::a"], anchor: "tables::a" }, key: "tables::c", keys: tables, mods: { ctrl: true }, selected: ["tables::a", "tables::c"] },
    { name: "Ctrl removes a selected one", from: { selected: ["tables::a", "tables::c"], anchor: "tables::c" }, key: "tables::a", keys: tables, mods: { ctrl: true }, selected: ["tables::c"] },
    { name: "Ctrl in another group starts over", from: { selected: ["tables::a"], anchor: "tables::a" }, key: "views::v1", keys: views, mods: { ctrl: true }, selected: ["views::v1"] },
  ];
  it.each(cases)("$name", ({ from, key, keys, mods, selected }) => expect(clickSelection(from, key, keys, mods).selected).toEqual(selected));
});

describe("type-ahead", () => {
  const labels = ["alpha", "apple", "axe", "banana", "bandit"];
  // each step: the key, the time in ms, the index it selects
  const cases: { name: string; steps: [string, number, number][] }[] = [
    { name: "'aa' typed quickly moves to the second object starting with a", steps: [["a", 0, 0], ["a", 200, 1]] },
    { name: "the same letter keeps cycling and wraps", steps: [["a", 0, 0], ["a", 100, 1], ["a", 200, 2], ["a", 300, 0]] },
    { name: "a longer prefix narrows", steps: [["b", 0, 3], ["a", 100, 3], ["n", 200, 3], ["d", 300, 4]] },
    { name: "after 700 ms a key starts a new prefix", steps: [["b", 0, 3], ["a", 1000, 0]] },
    { name: "a prefix nothing starts with selects nothing", steps: [["q", 0, -1]] },
  ];
  it.each(cases)("$name", ({ steps }) => {
    let state = { prefix: "", at: -10000 };
    let current = -1;
    for (const [ch, at, index] of steps) {
      const r = typeAhead(state, ch, at, labels, current);
      expect(r.index).toBe(index);
      state = r.next;
      if (r.index >= 0) current = r.index;
    }
  });
});

describe("texts put into SQL", () => {
  it("inserts plain-or-quoted names, another schema's qualified", () => {
    expect(insertNames([{ name: "orders", schema: null }, { name: "Order Lines", schema: null }, { name: "t", schema: "Sales" }])).toBe('orders, "Order Lines", "Sales".t');
    expect(insertSelects([{ name: "orders", schema: null }, { name: "t", schema: "sales" }])).toBe('select * from "orders";\nselect * from "sales"."t";');
  });
  const drops: [string, string, { name: string; schema: string | null }, string[] | null, string][] = [
    ["name", "tables", { name: "orders", schema: null }, ["id", "total"], "orders"],
    ["columns", "tables", { name: "orders", schema: null }, ["id", "Total"], 'id, "Total"'],
    ["columns", "tables", { name: "orders", schema: null }, null, "orders"],
    ["columns", "tables", { name: "t", schema: "sales" }, ["id"], "sales.t"],
    ["select", "views", { name: "v", schema: null }, ["a", "b"], "SELECT a, b\nFROM v;"],
    ["select", "views", { name: "v", schema: null }, null, "SELECT *\nFROM v;"],
    ["select", "functions", { name: "f", schema: null }, null, "f"],
  ];
  it.each(drops)("a %s drop of %s %o", (action, group, o, cols, text) => expect(dropText(action, group, o, cols)).toBe(text));
});

describe("the tree rows", () => {
  const groups = [
    g("tables", "Tables", ["orders"]), g("views", "Views", []), g("schemas", "Schemas", ["public", "sales"]),
    { id: "databases", label: "Databases", objects: [{ name: "app" }, { name: "other" }] }, g("extensions", "Extensions", ["plpgsql"]), g("users", "Users", ["postgres"]),
  ];
  const input = (over: Partial<TreeInput> = {}): TreeInput => ({
    groups, open: new Set([NODE.databases, NODE.database("app"), NODE.schemas, NODE.schema("public"), "tables"]), selected: new Set(), rereading: new Set(["tables"]),
    filter: { search: "", showSystem: false, hideEmpty: false }, showCounts: true, showAllDatabases: false, currentDb: "app", currentSchema: "public", otherSchemas: {}, lists: {},
    ...over,
  });
  const shape = (rows: Row[]) => rows.map((r) => `${" ".repeat(r.depth)}${r.kind === "group" ? r.group.id : r.kind === "object" ? r.item.name : r.kind === "node" ? r.label : r.kind === "note" ? `(${r.text})` : r.key}`);

  it("places the groups: schema groups in the current schema, database-wide ones in the database, server-wide at the top", () => {
    expect(shape(buildRows(input()))).toEqual([
      "Databases", " app", "  Schemas", "   public", "    tables", "     orders", "    views", "   sales", "  extensions", "users",
    ]);
  });

  it("lists the other databases only with showAllDatabases", () => {
    const names = (over: Partial<TreeInput>) => buildRows(input(over)).filter((r) => r.kind === "node" && r.node === "database").map((r) => (r as { name: string }).name);
    expect(names({})).toEqual(["app"]);
    expect(names({ showAllDatabases: true })).toEqual(["app", "other"]);
  });

  it("opens another database into its own smaller tree, or says why it cannot", () => {
    const open = new Set([NODE.databases, NODE.database("other")]);
    const loaded = buildRows(input({ open, showAllDatabases: true, otherDatabases: { other: { loading: false, groups: [g("tables", "Tables", ["t1"]), g("users", "Users", ["u"])] } } }));
    expect(shape(loaded)).toEqual(["Databases", " app", " other", "  tables", "users"]);
    expect(loaded.find((r) => r.kind === "group" && r.database === "other")).toMatchObject({ key: "other##tables", busy: false });
    const failed = buildRows(input({ open, showAllDatabases: true, otherDatabases: { other: { loading: false, groups: [], error: "FATAL: no access" } } }));
    expect(shape(failed)).toContain("  (Could not open other: FATAL: no access)");
  });

  it("expands another database's objects into detail lists of that database, marked from its own groups", () => {
    const other = { loading: false, groups: [g("tables", "Tables", ["t1"]), { id: "indexes", label: "Indexes", objects: [{ name: "t1_bad", invalid: true }] }] };
    const base = [NODE.databases, NODE.database("other"), "other##tables", "other##tables::t1"];
    const rows = (open: string[], lists: TreeInput["lists"] = {}) => buildRows(input({ open: new Set([...base, ...open]), showAllDatabases: true, otherDatabases: { other }, lists }));
    const t1 = rows([]).find((r) => r.kind === "object" && r.item.name === "t1");
    expect(t1).toMatchObject({ key: "other##tables::t1", database: "other", expandable: true, expanded: true });
    const listRows = rows([]).filter((r) => r.kind === "list");
    expect(listRows.map((r) => r.key)).toEqual(treeListsOf("tables").map((l) => `other##tables::t1::${l.id}`));
    expect(listRows.every((r) => r.kind === "list" && r.database === "other")).toBe(true);
    // a list shows Loading... until read, None when empty, else its rows
    expect(shape(rows(["other##tables::t1::columns"]))).toContain("     (Loading...)");
    expect(shape(rows(["other##tables::t1::columns"], { "other##tables::t1::columns": { loading: false, columns: [], rows: [] } }))).toContain("     (None)");
    const indexes = { "other##tables::t1::indexes": { loading: false, columns: ["OWNER", "INDEX_NAME"], rows: [{ OWNER: "public", INDEX_NAME: "t1_bad" }] } };
    const entry = rows(["other##tables::t1::indexes"], indexes).find((r) => r.kind === "entry");
    expect(entry).toMatchObject({ name: "t1_bad", invalid: true, database: "other" });
  });

  it("opens a user into the groups of the schema of its name", () => {
    const open = new Set(["users", "users::postgres", "users::postgres::userObjects", "postgres@@tables"]);
    const rows = buildRows(input({ open, otherSchemas: { postgres: { loading: false, groups: [g("tables", "Tables", ["mine"])] } } }));
    expect(shape(rows).slice(-7)).toEqual(["users", " postgres", "  users::postgres::roleMemberOf", "  users::postgres::roleMembers", "  users::postgres::userObjects", "   tables", "    mine"]);
    expect(rows.find((r) => r.kind === "object" && r.item.name === "mine")).toMatchObject({ schema: "postgres", key: "postgres@@tables::mine" });
  });

  it("marks a group read again, says when the current schema shows nothing, and loads another schema on demand", () => {
    const rows = buildRows(input({ open: new Set([NODE.databases, NODE.database("app"), NODE.schemas, NODE.schema("public"), NODE.schema("sales")]), filter: { search: "nothing", showSystem: false, hideEmpty: false } }));
    expect(shape(rows)).toEqual(["Databases", " app", "  Schemas", "   public", "    (No matching objects)", "   sales", "    (Loading...)"]);
    const group = buildRows(input()).find((r) => r.kind === "group" && r.group.id === "tables");
    expect(group).toMatchObject({ busy: true, count: 1 });
  });

  it("expands objects into their detail lists and the rows of a loaded list", () => {
    const open = new Set([NODE.databases, NODE.database("app"), NODE.schemas, NODE.schema("public"), "tables", "tables::orders", "tables::orders::columns"]);
    const lists = { "tables::orders::columns": { loading: false, columns: ["COLUMN_NAME", "DATA_TYPE", "NULLABLE"], rows: [{ COLUMN_NAME: "id", DATA_TYPE: "integer", NULLABLE: "N" }, { COLUMN_NAME: "", DATA_TYPE: "text", NULLABLE: "Y" }] } };
    const rows = buildRows(input({ open, lists }));
    const entries = rows.filter((r) => r.kind === "entry").map((r) => r.kind === "entry" && [r.name, r.detail]);
    expect(entries).toEqual([["id", "integer not null"], ["(unnamed)", "text"]]);
    expect(rows.filter((r) => r.kind === "list").map((r) => r.kind === "list" && r.list.caption)).toEqual(treeListsOf("tables").map((l) => l.caption));
  });

  it("marks a list row as the object it names is marked in its group", () => {
    const withIndexes = [...groups, { id: "indexes", label: "Indexes", objects: [{ name: "orders_bad", invalid: true }, { name: "orders_pkey" }] }];
    const open = new Set([NODE.databases, NODE.database("app"), NODE.schemas, NODE.schema("public"), "tables", "tables::orders", "tables::orders::indexes"]);
    const lists = { "tables::orders::indexes": { loading: false, columns: ["OWNER", "INDEX_NAME"], rows: [{ OWNER: "public", INDEX_NAME: "orders_bad" }, { OWNER: "public", INDEX_NAME: "orders_pkey" }] } };
    const entries = buildRows(input({ groups: withIndexes, open, lists })).filter((r) => r.kind === "entry");
    expect(entries.map((r) => r.kind === "entry" && [r.name, r.invalid])).toEqual([["orders_bad", true], ["orders_pkey", false]]);
  });

  it("keeps source lists and lists meant for the Properties window out of the tree", () => {
    expect(treeListsOf("views").map((l) => l.id)).toEqual(["columns", "privileges", "triggers", "referencedBy", "dependencies", "grants"]);
    expect(treeListsOf("functions").map((l) => l.id)).toEqual(["arguments", "objectPrivileges"]);
    expect(treeListsOf("materializedViews").map((l) => l.id)).not.toContain("privileges");
  });
});
