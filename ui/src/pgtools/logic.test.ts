import { describe, expect, it } from "vitest";
import type { Connection } from "../connection/model";
import {
  backupPlan, chooseAllShown, chooseNoneShown, chosenItems, eventLines, filterItems, finishJob, formatSize, initialState,
  logText, objectActionStart, programCheck, restorePlan, stopQuestion, suggestedName, tablesSql, toggleItem, windowTitle,
  appendLog, folderTarget, isPlainScript, programOf, withFormat, type Job, type PgToolState,
} from "./logic";
import type { ArchiveItem, ToolInfo } from "./options";

const conn: Connection = { id: "c1", name: "Shop", type: "Basic", username: "alice", database: "shop" };
const at0905 = new Date(2027, 0, 3, 9, 5);

function tools(major: number): ToolInfo[] {
  return ["pg_dump", "pg_dumpall", "pg_restore", "psql"].map((name) => ({ name, path: `/usr/bin/${name}`, version: `${major}.4`, major }));
}

function item(id: string, kind: string, schema: string, name: string): ArchiveItem {
  return { line: `${id}; 1259 1 ${kind} ${schema || "-"} ${name} alice`, id, kind, schema, name, owner: "alice" };
}

const ITEMS = [item("1", "SCHEMA", "", "sales"), item("2", "TABLE", "sales", "orders"), item("3", "TABLE DATA", "sales", "orders"), item("4", "INDEX", "sales", "orders_pk")];

describe("suggested backup names", () => {
  it.each([
    ["my shop", "custom", "my_shop_2027-01-03_0905.backup"],
    ["my shop", "globals", "roles_and_tablespaces_2027-01-03_0905.sql"],
    ["shop", "directory", "shop_2027-01-03_0905"],
    ["", "tar", "database_2027-01-03_0905.tar"],
    ['a<b>:"c/d\\e|f?g*  h', "plain", "a_b_c_d_e_f_g_h_2027-01-03_0905.sql"],
  ])("%s in %s", (db, format, want) => {
    expect(suggestedName(db, format, at0905)).toBe(want);
  });
});

describe("the form", () => {
  it("a format change empties the file", () => {
    const b = { ...initialState().backup, file: "/t/shop.backup", noOwner: true };
    expect(withFormat(b, "plain")).toEqual({ ...b, format: "plain", file: "" });
  });
  it("takes backup.SQL for a plain script restored by psql", () => {
    const s = { ...initialState({ operation: "restore" }), restore: { ...initialState().restore, file: " /b/backup.SQL " } };
    expect([isPlainScript(s.restore.file), programOf(s)]).toEqual([true, "psql"]);
    expect(programOf({ ...s, restore: { ...s.restore, file: "/b/backup.sql.gz" } })).toBe("pg_restore");
  });
});

describe("sizes in steps of 1024", () => {
  it.each([
    [0, "0 bytes"],
    [1023, "1023 bytes"],
    [1536, "1.5 kB"],
    [5 * 1024 * 1024, "5.0 MB"],
    [3 * 1024 ** 3, "3.0 GB"],
    [2048 * 1024 ** 4, "2048.0 TB"],
  ])("%d", (bytes, want) => expect(formatSize(bytes)).toBe(want));
});

describe("the program check", () => {
  const state = (patch: Partial<PgToolState>): PgToolState => ({ ...initialState(), ...patch });
  it("is silent until the tools are loaded", () => {
    expect(programCheck(state({ server: { major: 16, database: "x" } }))).toBeNull();
  });
  it("blocks an older pg_dump, never psql", () => {
    const older = state({ tools: tools(15), server: { major: 16, database: "x" } });
    expect(programCheck(older)).toBe(
      "pg_dump 15.4 is older than the server (PostgreSQL 16): it refuses to work with it. Install the client tools of version 16 or later.",
    );
    const psql = { ...older, operation: "restore" as const, restore: { ...older.restore, file: "/b/backup.SQL" } };
    expect(programCheck(psql)).toBeNull();
    expect(programCheck({ ...psql, restore: { ...psql.restore, file: "/b/x.backup" } })).toMatch(/^pg_restore 15.4 is older/);
    expect(programCheck(state({ tools: tools(16), server: { major: 16, database: "x" } }))).toBeNull();
  });
  it("names the missing program", () => {
    const t = tools(16).map((x) => (x.name === "pg_dumpall" ? { ...x, path: null } : x));
    const s = state({ tools: t, backup: { ...initialState().backup, format: "globals" } });
    expect(programCheck(s)).toBe(
      "pg_dumpall was not found: install PostgreSQL's client tools, or choose their folder in Preferences › PostgreSQL › Client Tools.",
    );
  });
});

describe("opening", () => {
  it("from a table node: scope tables, that table ticked, its schema, the title", () => {
    const { start, status } = objectActionStart("backup", "tables", ["orders"], "sales", "public");
    expect(start.tables).toEqual(["sales.orders"]);
    expect(status).toBe("Backup of sales.orders");
    expect(windowTitle(start)).toBe("Backup: sales.orders");
    const s = initialState(start);
    expect([s.scope, s.backup.tables, s.tableSchema, s.operation]).toEqual(["tables", ["sales.orders"], "sales", "backup"]);
  });
  it.each([
    [["a", "b"], null, null, "Backup of 2 tables", ["public.a", "public.b"]],
    [["a\nb\nc"], "", "app", "Backup of 3 tables", ["app.a", "app.b", "app.c"]],
  ])("several tables %j", (names, schema, current, status, tables) => {
    const r = objectActionStart("backup", "tables", names, schema, current);
    expect([r.status, r.start.tables]).toEqual([status, tables]);
  });
  it("other groups pass no tables; restore", () => {
    expect(objectActionStart("backup", "databases", ["shop"], null, null)).toEqual({ start: { operation: "backup", tables: [], schemas: [] }, status: "Backup" });
    expect(objectActionStart("restore", "databases", ["shop"], null, null).status).toBe("Restore");
    expect(windowTitle({ operation: "restore" })).toBe("Restore");
    expect(windowTitle({ schemas: ["sales"] })).toBe("Backup: sales");
    expect(initialState({ schemas: ["sales"] }).scope).toBe("schemas");
  });
  it("quotes the schema of the table read", () => {
    expect(tablesSql("o'neil")).toContain("n.nspname in ('o''neil')");
  });
});

describe("backup requests", () => {
  const base = initialState();
  it.each([
    [{}, "Choose the file to write the backup to."],
    [{ scope: "schemas" as const, backup: { ...base.backup, file: "/t/x" } }, "Choose at least one schema."],
    [{ scope: "tables" as const, backup: { ...base.backup, file: "/t/x" } }, "Choose at least one table."],
  ])("refuses %#", (patch, error) => {
    expect(backupPlan({ ...base, ...patch })).toEqual({ error });
  });
  it("keeps only the chosen scope's list and splits the rows to leave out", () => {
    const s: PgToolState = {
      ...base,
      scope: "schemas",
      excludeData: " sales.log, ,audit.events\nx.y ",
      backup: { ...base.backup, file: "/t/shop.backup", schemas: ["sales"], tables: ["sales.orders"] },
    };
    const plan = backupPlan(s, "shop");
    if ("error" in plan) throw new Error(plan.error);
    expect(plan.backup.schemas).toEqual(["sales"]);
    expect(plan.backup.tables).toEqual([]);
    expect(plan.backup.excludeTableData).toEqual(["sales.log", "audit.events", "x.y"]);
    expect(Object.keys(plan.backup)).toHaveLength(19);
    expect(plan.title).toBe("Back up 1 schema(s) to /t/shop.backup");
    const db = backupPlan({ ...s, scope: "database" }, "shop");
    expect("title" in db && db.title).toBe("Back up the database shop to /t/shop.backup");
    const g = backupPlan({ ...s, scope: "tables", backup: { ...s.backup, format: "globals", tables: [] } });
    expect("title" in g && g.title).toBe("Back up the roles and tablespaces to /t/shop.backup");
  });
});

describe("restore requests", () => {
  const loaded: PgToolState = { ...initialState({ operation: "restore" }), items: ITEMS, server: { major: 15, database: "shop" } };
  const withFile = (patch: Partial<PgToolState["restore"]>, items: string[]) => ({ ...loaded, restore: { ...loaded.restore, file: "/b/shop.backup", ...patch, items } });

  it("sends the chosen items in listing order, whatever order they were ticked in", () => {
    // the table definition was unticked and ticked again: it comes last among the chosen
    const chosen = toggleItem(toggleItem(ITEMS.map((i) => i.line), ITEMS[1].line, false).filter((l) => l !== ITEMS[0].line), ITEMS[1].line, true);
    expect(chosen.at(-1)).toBe(ITEMS[1].line);
    const plan = restorePlan(withFile({}, chosen), conn, null);
    if ("error" in plan) throw new Error(plan.error);
    expect(plan.restore.items).toEqual([ITEMS[1].line, ITEMS[2].line, ITEMS[3].line]);
  });
  it("sends no items when every listed item is chosen (the whole archive)", () => {
    const plan = restorePlan(withFile({}, [...ITEMS].reverse().map((i) => i.line)), conn, null);
    expect("restore" in plan && plan.restore.items).toEqual([]);
    expect(chosenItems(ITEMS, [])).toEqual([]);
  });
  it("refuses without file or with nothing chosen", () => {
    expect(restorePlan({ ...loaded }, conn, null)).toEqual({ error: "Choose the backup to restore." });
    expect(restorePlan(withFile({}, []), conn, null)).toEqual({ error: "Choose at least one item to restore." });
  });
  it("summarises and asks, naming a protected environment", () => {
    const s = { ...withFile({ clean: true, content: "schema" }, [ITEMS[1].line]) };
    const plan = restorePlan(s, conn, { label: "PRODUCTION", protected: true });
    if ("error" in plan) throw new Error(plan.error);
    expect(plan.summary).toBe(
      "Restore 1 chosen item of /b/shop.backup: restores into the database shop; drops each object before creating it again; only the definitions, no rows; in one transaction: all of it or nothing.",
    );
    expect(plan.question).toBe(`You are connected to PRODUCTION.\n\n${plan.summary}\n\nConnection: Shop\n\nRun the restore?`);
    expect(plan.title).toBe("Restore shop.backup into shop");
    const unprotected = restorePlan(s, { ...conn, name: "" }, { label: "TEST", protected: false });
    expect("question" in unprotected && unprotected.question).toBe(`${plan.summary}\n\nConnection: alice\n\nRun the restore?`);
  });
  it("creates the database the backup names", () => {
    const s: PgToolState = { ...initialState({ operation: "restore" }), restore: { ...initialState().restore, file: "C:\\b\\x.tar", create: true, singleTransaction: false, content: "data" } };
    const plan = restorePlan(s, conn, null);
    if ("error" in plan) throw new Error(plan.error);
    expect(plan.summary).toBe("Restore the whole backup of C:\\b\\x.tar: creates the database the backup names (connected to postgres first); only the rows, into tables that exist.");
    expect(plan.restore.database).toBe("postgres");
    expect(plan.title).toBe("Restore x.tar into a new database");
  });
});

describe("the item list", () => {
  it("filters by every word in kind, schema and name", () => {
    expect(filterItems(ITEMS, "").length).toBe(4);
    expect(filterItems(ITEMS, "TABLE orders").map((i) => i.id)).toEqual(["2", "3"]);
    expect(filterItems(ITEMS, "data  SALES").map((i) => i.id)).toEqual(["3"]);
    expect(filterItems(ITEMS, "nothing")).toEqual([]);
  });
  it("All shown adds after the chosen ones; None removes the shown", () => {
    const shown = filterItems(ITEMS, "table");
    expect(chooseAllShown([ITEMS[3].line], shown)).toEqual([ITEMS[3].line, ITEMS[1].line, ITEMS[2].line]);
    expect(chooseNoneShown(ITEMS.map((i) => i.line), shown)).toEqual([ITEMS[0].line, ITEMS[3].line]);
  });
});

describe("jobs", () => {
  const job: Job = { title: "Back up", jobId: "w-1", running: true, stopping: false, state: "Running", log: ["Back up"], operation: "backup", singleTransaction: false };
  it("ends Completed, Failed or Stopped", () => {
    const ok = finishJob(job, { success: true, cancelled: false, exitCode: 0, seconds: 2.345, bytes: 1536, errors: [] }, "1.5 kB written to /t/x.");
    expect([ok.job.state, ok.notice, ok.job.log.slice(-2)]).toEqual(["Completed", "1.5 kB written to /t/x. (2.3 s)", ["", "1.5 kB written to /t/x. (2.3 s)"]]);
    const failed = finishJob(job, { success: false, cancelled: false, exitCode: 1, seconds: 1, bytes: null, errors: ["e1", "e2", "e3", "e4"] }, "");
    expect([failed.job.state, failed.job.failed]).toEqual(["Failed", "e2\ne3\ne4"]);
    expect(finishJob(job, { success: false, cancelled: false, exitCode: 3, seconds: 1, bytes: null, errors: [] }, "").job.failed).toBe("It ended with exit code 3.");
    expect(finishJob(job, { success: false, cancelled: true, exitCode: null, seconds: 1, bytes: null, errors: [] }, "").job.state).toBe("Stopped");
  });
  it("asks before stopping", () => {
    expect(stopQuestion(job)).toBe("Stop the backup? The backup is left unfinished: do not restore it.");
    expect(stopQuestion({ ...job, operation: "restore", singleTransaction: true })).toBe("Stop the restore? Nothing of it stays: the transaction is rolled back.");
    expect(stopQuestion({ ...job, operation: "restore" })).toBe("Stop the restore? What was restored so far stays.");
  });
  it("keeps the last 5000 lines; the saved log ends each line with CRLF", () => {
    const log = appendLog(["a"], Array.from({ length: 6000 }, (_, i) => String(i)));
    expect([log.length, log[0], log.at(-1)]).toEqual([5000, "1000", "5999"]);
    expect(logText(["a", "b"])).toBe("a\r\nb\r\n");
    expect(eventLines({ kind: "started", tool: "pg_dump", version: "15.4", command: "pg_dump -Fc" })).toEqual(["pg_dump 15.4: pg_dump -Fc", ""]);
  });
  it("a folder for the directory format", () => {
    expect(folderTarget("/home/me/", "shop_x")).toBe("/home/me/shop_x");
    expect(folderTarget("D:\\b\\", "shop_x")).toBe("D:\\b\\shop_x");
  });
});
