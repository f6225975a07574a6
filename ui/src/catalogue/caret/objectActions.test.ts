import { describe, expect, it, vi } from "vitest";
import { initialState, type DictionaryState } from "../../completion/dictionary";
import type { Connection } from "../../connection/model";
import type { MenuEntry } from "../../shell/services/contextMenu";
import { objectActionsMenu, objectsAtCaret, runObjectAction, type ActionWindow, type EditorObject, type RunDeps } from "./objectActions";

function dictionary(): DictionaryState {
  const d = initialState();
  d.status = "ready";
  d.schema = "app";
  d.ownObjects = new Map([
    ["orders", { type: "TABLE" }],
    ["open_orders", { type: "VIEW" }],
    ["total", { type: "FUNCTION" }],
    ["pkg", { type: "PACKAGE" }],
  ]);
  d.foreignObjects = new Map([["sales", [{ name: "customers", type: "TABLE" }]]]);
  return d;
}

const conn = { id: "c1", name: "Test", type: "Basic" } as Connection;
const win = (marked: string, connection: Connection | null = conn, own: string | null = null): ActionWindow => {
  const caret = marked.indexOf("|");
  return { text: marked.slice(0, caret) + marked.slice(caret + 1), caret, connection, ownConnectionLabel: own };
};

const labels = (m: MenuEntry): string[] => (m.kind === "submenu" ? m.items.map((i) => (i.kind === "separator" ? "-" : i.label)) : []);

function deps(): RunDeps & { calls: string[] } {
  const calls: string[] = [];
  const log = (name: string) => (...args: unknown[]) => void calls.push(`${name} ${JSON.stringify(args.length === 1 ? args[0] : args.slice(1))}`);
  return {
    calls,
    currentSchema: "app",
    setStatus: log("status"),
    info: log("info"),
    showError: log("error"),
    copy: async (t) => void calls.push(`copy ${t}`),
    openProperties: log("properties"),
    openDescribe: log("describe"),
    describeTargets: log("describeTargets"),
    openSqlWindow: log("sql"),
    lookup: vi.fn(async () => null),
    ddl: vi.fn(async () => "CREATE TABLE app.orders ();"),
    perform: log("perform"),
    openDependencies: log("dependencies"),
  };
}

describe("the objects at the caret", () => {
  const cases: { text: string; caret: Partial<EditorObject> | null; unit: Partial<EditorObject> | null }[] = [
    { text: "select * from open_ord|ers", caret: { owner: "app", name: "open_orders", type: "VIEW" }, unit: null },
    { text: "select o.id from orders o where o|.id > 1", caret: { owner: "app", name: "orders", type: "TABLE" }, unit: null },
    { text: "select * from sales.custo|mers", caret: { owner: "sales", name: "customers", type: "TABLE" }, unit: null },
    // the function's own CREATE: one object only, the unit
    { text: "create or replace function tot|al() returns int language sql as $$ select 1 $$", caret: null, unit: { owner: "app", name: "total", type: "FUNCTION" } },
    // a name the ready dictionary does not know is no object
    { text: "select * from nowh|ere", caret: null, unit: null },
    { text: "select pkg.pr|oc(1)", caret: { name: "pkg", type: "PACKAGE", member: "proc" }, unit: null },
  ];
  it.each(cases)("$text", ({ text, caret, unit }) => {
    const found = objectsAtCaret(win(text), dictionary(), "app");
    if (caret) expect(found.caret).toMatchObject(caret);
    else expect(found.caret).toBeNull();
    if (unit) expect(found.unit).toMatchObject(unit);
    else expect(found.unit).toBeNull();
  });

  it("takes the first written target, without a type, while the dictionary is not ready", () => {
    const d = initialState();
    expect(objectsAtCaret(win("select * from s.t|ab"), d, "app").caret).toMatchObject({ owner: "s", name: "tab", type: null });
  });
});

describe("the object submenu", () => {
  const menu = (o: Partial<EditorObject>, options: { testWindow?: boolean; currentUnit?: boolean } = {}) =>
    labels(objectActionsMenu({ owner: "app", name: "x", type: null, targets: [], label: "x", ...o }, { currentSchema: "app", run: () => {}, ...options }));

  it("offers Query Data for a view, and its group's actions without the ones listed above", () => {
    const items = menu({ name: "open_orders", type: "VIEW" });
    expect(items.slice(0, 5)).toEqual(["Properties", "Query Data", "Describe", "View Definition (DDL)", "Dependencies and References"]);
    expect(items).toContain("Drop...");
    expect(items.filter((i) => i === "Query Data" || i === "Describe" || i === "Properties")).toHaveLength(3);
    expect(items.slice(-2)).toEqual(["Copy Name", "Copy Qualified Name"]);
  });

  it("shows no group actions for an object of another schema", () => {
    const items = menu({ owner: "sales", name: "customers", type: "TABLE" });
    expect(items).toEqual(["Properties", "Query Data", "Describe", "View Definition (DDL)", "Dependencies and References", "-", "Copy Name", "Copy Qualified Name"]);
  });

  it("nests New and Generate Statement of a table", () => {
    const m = objectActionsMenu({ owner: "app", name: "orders", type: "TABLE", targets: [], label: "orders" }, { currentSchema: "app", run: () => {} });
    const sub = (label: string) => (m.kind === "submenu" ? m.items.find((i) => i.kind === "submenu" && i.label === label) : undefined);
    expect(labels(sub("Generate Statement")!)).toEqual(["SELECT", "INSERT", "UPDATE", "DELETE"]);
    expect(labels(sub("Create New")!)).toContain("Index on orders...");
    const drop = m.kind === "submenu" ? m.items.find((i) => i.kind === "item" && i.label === "Drop...") : undefined;
    expect(drop && drop.kind === "item" && drop.danger).toBe(true);
  });

  it("names the package member in Test, and leaves editing out for the window's own unit", () => {
    expect(menu({ name: "pkg", type: "PACKAGE", member: "proc" }, { testWindow: true })).toContain("Test proc...");
    expect(menu({ name: "total", type: "FUNCTION" }, { testWindow: true })).toEqual(expect.arrayContaining(["Edit in Program Unit Window", "Test..."]));
    expect(menu({ name: "total", type: "FUNCTION" }, { testWindow: true, currentUnit: true })).not.toContain("Edit in Program Unit Window");
  });
});

describe("running the actions", () => {
  const view: EditorObject = { owner: "app", name: "open_orders", type: "VIEW", targets: [{ name: "open_orders" }], label: "open_orders" };

  it("opens the Describe window of a known view without asking the database", async () => {
    const d = deps();
    await runObjectAction(win("|"), "describe", view, d);
    expect(d.calls).toEqual([`describe ${JSON.stringify([{ schema: "app", name: "open_orders", type: "VIEW" }])}`]);
    expect(d.lookup).not.toHaveBeenCalled();
  });

  it("opens the query in a new window and copies names with a status", async () => {
    const d = deps();
    await runObjectAction(win("|"), "query", { ...view, owner: "App" }, d);
    await runObjectAction(win("|"), "copyQualified", view, d);
    expect(d.calls).toEqual([
      `sql ${JSON.stringify({ text: "select *\n  from app.open_orders;\n", title: "open_orders" })}`,
      "copy app.open_orders",
      'status "Copied app.open_orders"',
    ]);
  });

  const disconnected: [string, ActionWindow, string][] = [
    ["no connection", win("|", null), "Connect to a database to view object definitions. The SQL Window stays editable while disconnected."],
    ["own connection, not connected", win("|", null, "Sales DB"), "This SQL Window works on Sales DB, which is not connected. Choose its connection with the connection button of the window's toolbar to view object definitions."],
  ];
  it.each(disconnected)("View Definition with %s says so and changes nothing", async (_n, w, text) => {
    const d = deps();
    await runObjectAction(w, "ddl", view, d);
    expect(d.calls).toEqual([`info ${JSON.stringify(text)}`, 'status "No database connection"']);
    expect(d.ddl).not.toHaveBeenCalled();
  });

  it("looks an untyped object up before its definition, and says when it is not there", async () => {
    const d = deps();
    await runObjectAction(win("|"), "ddl", { owner: null, name: "ghost", type: null, targets: [{ name: "ghost" }], label: "ghost" }, d);
    expect(d.lookup).toHaveBeenCalled();
    expect(d.calls).toEqual(['info "ghost was not found in the database."']);
    const e = deps();
    await runObjectAction(win("|"), "ddl", { ...view, type: "TABLE", name: "orders" }, e);
    expect(e.calls).toEqual([
      'status "Loading definition…"',
      `sql ${JSON.stringify({ text: "CREATE TABLE app.orders ();", title: "orders DDL" })}`,
      'status "Definition of app.orders"',
    ]);
  });

  it("opens the dependencies of a known object at once, of an untyped one after the lookup, and asks for a connection", async () => {
    const d = deps();
    await runObjectAction(win("|"), "dependencies", view, d);
    expect(d.lookup).not.toHaveBeenCalled();
    expect(d.calls).toEqual([`dependencies ${JSON.stringify([view])}`]);
    const found = { ...view, name: "total", type: "FUNCTION", signature: "integer" };
    const e = { ...deps(), lookup: vi.fn(async () => found) };
    await runObjectAction(win("|"), "dependencies", { owner: null, name: "total", type: null, targets: [{ name: "total" }], label: "total" }, e);
    expect(e.calls).toEqual([`dependencies ${JSON.stringify([found])}`]);
    const f = deps();
    await runObjectAction(win("|", null), "dependencies", view, f);
    expect(f.calls).toEqual([
      `info ${JSON.stringify("Connect to a database to show dependencies. The SQL Window stays editable while disconnected.")}`,
      'status "No database connection"',
    ]);
  });

  it("sends group actions to the object-action handler, another schema's with its schema", async () => {
    const d = deps();
    await runObjectAction(win("|"), { group: "tables", action: "drop" }, { ...view, type: "TABLE", name: "orders" }, d);
    await runObjectAction(win("|"), { group: "tables", action: "generateStatement", extra: "INSERT" }, { ...view, owner: "sales", type: "TABLE", name: "customers" }, d);
    expect(d.calls).toEqual([
      `perform ${JSON.stringify({ action: "drop", group: "tables", name: "orders", extra: null, schema: null })}`,
      `perform ${JSON.stringify({ action: "generateStatement", group: "tables", name: "customers", extra: "INSERT", schema: "sales" })}`,
    ]);
  });
});
