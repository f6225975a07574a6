import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeDeps } from "../testing/fakeDeps";
import { recordRun } from "../history/record";
import { HistoryStore } from "../history/historyStore";
import { DEFAULT_HISTORY_EXCLUDES } from "../../preferences/catalogue/texts";
import type { WindowRecord } from "../../shell/services/windowManager";
import type { SourceFile } from "../../files/sourceFiles";
import { SqlWindowStore } from "../store";
import { tabOfPage } from "../../results/store";
import type { FileDeps } from "./deps";
import { ClosedWindows, changedOnDisk, checkExternalChange, openFiles, revertWindow, saveAll, saveWindow, settleWindows } from "./fileFlows";
import { appendNotes, splitNotes } from "./notes";
import { canonicalPath, retarget, samePath } from "./paths";
import { RecentFiles } from "./recentFiles";
import { RecoverySession, buildSnapshot, objectWindowOf, restoreAnswer } from "./recovery";

interface Disk {
  files: Map<string, SourceFile>;
  docs: Map<string, string>;
  writes: { path: string; content: string; encoding: string; lineEnding: string; backup: unknown }[];
}

function setup(prefs: Record<string, unknown> = {}, answers: Record<string, unknown> = {}) {
  const disk: Disk = { files: new Map(), docs: new Map(), writes: [] };
  const store = new SqlWindowStore();
  const windows: WindowRecord[] = [];
  const texts = new Map<string, string>();
  const status: string[] = [];
  const errors: string[] = [];
  const asked: { kind: string; message: string }[] = [];
  let active: string | null = null;
  let n = 0;
  let clock = 1_700_000_000_000;
  const answer = (kind: string, message: string, fallback: unknown) => {
    asked.push({ kind, message });
    const a = answers[kind];
    return Promise.resolve(Array.isArray(a) ? a.shift() : a === undefined ? fallback : a);
  };
  const recent = new RecentFiles({ load: async () => disk.docs.get("recent-files.json") ?? null, save: async (c) => void disk.docs.set("recent-files.json", c), pref: (k) => prefs[k] });
  const deps: FileDeps = {
    store,
    recent,
    pref: (k) => prefs[k],
    read: async (p) => {
      const f = disk.files.get(p);
      if (!f) throw `Could not read ${p}: No such file or directory`;
      return { ...f };
    },
    write: async (path, content, encoding, lineEnding, backup) => {
      disk.writes.push({ path, content, encoding, lineEnding, backup });
      const modifiedMs = clock++;
      disk.files.set(path, { content, encoding: encoding as SourceFile["encoding"], lineEnding: lineEnding as SourceFile["lineEnding"], modifiedMs, readOnly: false });
      return modifiedMs;
    },
    modified: async (p) => disk.files.get(p)?.modifiedMs ?? null,
    loadDocument: async (name) => disk.docs.get(name) ?? null,
    saveDocument: async (name, c) => void disk.docs.set(name, c),
    deleteDocument: async (name) => void disk.docs.delete(name),
    text: (id) => texts.get(id) ?? "",
    setText: (id, t) => void texts.set(id, t),
    windows: () => windows,
    activeId: () => active,
    openWindow: ({ text, title, filePath, state }) => {
      const id = `sql-${++n}`;
      windows.push({ id, kind: "sql", title, filePath });
      store.create(id, text, { ...state, filePath });
      texts.set(id, text);
      active = id;
      return id;
    },
    closeWindow: (id) => void windows.splice(windows.findIndex((w) => w.id === id), 1),
    activate: (id) => void (active = id),
    setFile: (id, path, title) => Object.assign(windows.find((w) => w.id === id)!, { filePath: path, title }),
    confirm: (o) => answer("confirm", o.message, true) as Promise<boolean>,
    choose: (o) => answer("choose", o.message, null) as Promise<string | null>,
    openDialog: async () => null,
    saveDialog: (o) => answer("save", o.defaultPath ?? "", null) as Promise<string | null>,
    compare: () => {},
    showError: (e) => void errors.push(String(e)),
    setStatus: (t) => void status.push(t),
    log: () => {},
    now: () => clock,
  };
  const file = (path: string, content: string, over: Partial<SourceFile> = {}) =>
    disk.files.set(path, { content, encoding: "utf8", lineEnding: "lf", modifiedMs: 1000, readOnly: false, ...over });
  const type = (id: string, text: string) => {
    texts.set(id, text);
    const r = store.get(id)!;
    store.patch(id, { modified: text !== r.savedText || r.notes !== r.savedNotes });
  };
  return { deps, disk, store, windows, texts, status, errors, asked, file, type, tick: (ms: number) => (clock += ms) };
}

describe("paths on this computer", () => {
  it.each([
    ["/a//b/./c/", "/a/b/c"],
    ["/a/b/../c", "/a/c"],
    ["/../x", "/x"],
    ["/", "/"],
  ])("%s is %s", (p, c) => expect(canonicalPath(p)).toBe(c));

  it("compares with case, and retargets only paths below the folder", () => {
    expect(samePath("/w/a.sql", "/w/A.sql")).toBe(false);
    expect(samePath("/w/./a.sql", "/w//a.sql")).toBe(true);
    expect(retarget("/w/old/q.sql", "/w/old", "/w/new")).toBe("/w/new/q.sql");
    expect(retarget("/w/Old/q.sql", "/w/old", "/w/new")).toBeNull();
    expect(retarget("/w/older/q.sql", "/w/old", "/w/new")).toBeNull();
  });
});

describe("opening files", () => {
  it("opens a.sql and A.sql as two windows and two recent entries; the same path again only activates", async () => {
    const t = setup();
    t.file("/w/a.sql", "select 1\n");
    t.file("/w/A.sql", "select 2\n", { readOnly: true });
    await openFiles(t.deps, ["/w/a.sql", "/w/A.sql", "/w//a.sql"]);
    expect(t.windows.map((w) => w.title)).toEqual(["a.sql", "A.sql"]);
    expect(t.deps.recent.list()).toEqual(["/w/A.sql", "/w/a.sql"]);
    expect(t.status).toEqual(["Opened /w/a.sql", "Opened /w/A.sql (read-only file)"]);
  });

  it("splits the notes trailer off and shows a read failure, then goes on", async () => {
    const t = setup();
    t.file("/w/n.sql", appendNotes("select 1", "<p>why</p>"));
    await openFiles(t.deps, ["/w/missing.sql", "/w/n.sql"]);
    expect(t.errors).toHaveLength(1);
    const r = t.store.get("sql-1")!;
    expect([r.savedText, r.notes, r.savedNotes]).toEqual(["select 1", "<p>why</p>", "<p>why</p>"]);
    expect(splitNotes(appendNotes("x", "a */ é"))).toEqual({ sql: "x", notes: "a *&#47; &#233;" });
  });
});

describe("saving", () => {
  it.each([
    ["keeps an ansi CR LF file as it was", { "files.lineEndings": "auto" }, "ansi", "crlf", "ansi", "crlf"],
    ["converts to LF when asked", { "files.lineEndings": "lf" }, "ansi", "crlf", "ansi", "lf"],
    ["uses the preference without preserving", { "files.preserveEncoding": false, "files.encoding": "utf8bom" }, "ansi", "lf", "utf8bom", "lf"],
    ["reads system as utf8", { "files.preserveEncoding": false, "files.encoding": "system" }, "ansi", "lf", "utf8", "lf"],
  ])("%s", async (_n, prefs, enc, le, wantEnc, wantLe) => {
    const t = setup(prefs);
    t.file("/w/q.sql", "select 1\n", { encoding: enc as never, lineEnding: le as never });
    await openFiles(t.deps, ["/w/q.sql"]);
    t.type("sql-1", "select 2  \n");
    expect(await saveWindow(t.deps, "sql-1")).toBe(true);
    expect(t.disk.writes[0]).toMatchObject({ path: "/w/q.sql", content: "select 2\n", encoding: wantEnc, lineEnding: wantLe, backup: null });
    expect(t.store.get("sql-1")).toMatchObject({ modified: false, savedText: "select 2\n" });
    expect(t.texts.get("sql-1")).toBe("select 2\n");
  });

  it("asks for a new path for a read-only file and a new window, with backups when on", async () => {
    const t = setup({ "files.backupCopy": true, "files.backup.count": 0, "files.directory.sql": "/w/sql/" }, { save: ["/w/copy.sql", null, "/w/new.sql"] });
    t.file("/w/ro.sql", "select 1\n", { readOnly: true });
    await openFiles(t.deps, ["/w/ro.sql"]);
    expect(await saveWindow(t.deps, "sql-1")).toBe(true);
    expect(t.status).toContain("ro.sql is read-only: choose another file.");
    expect(t.disk.writes[0]).toMatchObject({ path: "/w/copy.sql", backup: { count: 1 } });
    expect(t.windows[0]).toMatchObject({ title: "copy.sql", filePath: "/w/copy.sql" });
    const id = t.deps.openWindow({ text: "", title: "Report: Q1?", filePath: null, state: {} });
    t.type(id, "select 3");
    expect(await saveWindow(t.deps, id)).toBe(false); // cancelled
    expect(t.asked.at(-1)?.message).toBe("/w/sql/Report_ Q1_.sql");
    expect(await saveWindow(t.deps, id)).toBe(true);
    expect(t.disk.writes.at(-1)).toMatchObject({ path: "/w/new.sql", encoding: "utf8", content: "select 3\n" });
  });

  it("overwrites a file changed on disk only when confirmed: 1 ms later is unchanged, 2 ms changed", async () => {
    expect([changedOnDisk(1000, 1001), changedOnDisk(1000, 1002), changedOnDisk(1000, null)]).toEqual([false, true, false]);
    const t = setup({}, { confirm: [false] });
    t.file("/w/q.sql", "a\n");
    await openFiles(t.deps, ["/w/q.sql"]);
    t.disk.files.get("/w/q.sql")!.modifiedMs = 1002;
    t.type("sql-1", "b\n");
    expect(await saveWindow(t.deps, "sql-1")).toBe(false);
    expect(t.asked[0].message).toBe("q.sql was changed outside Tazlo IDE since it was opened.\n\nOverwrite it with your version?");
    expect(t.disk.writes).toHaveLength(0);
  });

  it("saves all modified windows or says there is nothing", async () => {
    const t = setup();
    await saveAll(t.deps);
    t.file("/w/a.sql", "a\n");
    t.file("/w/b.sql", "b\n");
    await openFiles(t.deps, ["/w/a.sql", "/w/b.sql"]);
    t.type("sql-1", "a2\n");
    t.type("sql-2", "b2\n");
    await saveAll(t.deps);
    expect(t.status.filter((s) => s.startsWith("Saved ") && !s.includes("/")).concat(t.status[0])).toEqual(["Saved 2 files", "Nothing to save"]);
  });
});

describe("the close question and revert", () => {
  it("collects Don't save, cancels on a closed question, and reverts to the saved text", async () => {
    const t = setup({}, { choose: ["discard", null] });
    t.file("/w/a.sql", "a\n");
    await openFiles(t.deps, ["/w/a.sql"]);
    const b = t.deps.openWindow({ text: "", title: "SQL Window 2", filePath: null, state: {} });
    t.type("sql-1", "changed\n");
    t.type(b, "draft");
    expect(await settleWindows(t.deps, t.windows)).toEqual({ ok: false, discarded: [] });
    expect(t.asked.map((a) => a.message)).toEqual(["a.sql has unsaved changes.\n\n/w/a.sql\n\n(1 of 2)", "SQL Window 2 has unsaved changes.\n\n(2 of 2)"]);
    revertWindow(t.deps, "sql-1");
    expect([t.texts.get("sql-1"), t.store.get("sql-1")!.modified]).toEqual(["a\n", false]);
  });
});

describe("outside changes", () => {
  it("reloads an unmodified window with reload, and asks for a modified one", async () => {
    const t = setup({ "files.externalChangeAction": "reload" }, { choose: ["keep"] });
    t.file("/w/a.sql", "a\n");
    await openFiles(t.deps, ["/w/a.sql"]);
    t.file("/w/a.sql", "from outside\n", { modifiedMs: 5000 });
    await checkExternalChange(t.deps, "sql-1");
    expect(t.texts.get("sql-1")).toBe("from outside\n");
    expect(t.status.at(-1)).toBe("a.sql reloaded (changed on disk)");
    t.type("sql-1", "mine");
    t.file("/w/a.sql", "again\n", { modifiedMs: 9000 });
    await checkExternalChange(t.deps, "sql-1");
    expect(t.asked[0].message).toBe("a.sql was changed outside Tazlo IDE.\n\nThis window also has unsaved changes.");
    expect([t.texts.get("sql-1"), t.store.get("sql-1")!.fileModifiedMs]).toEqual(["mine", 9000]);
  });
});

describe("closed windows", () => {
  it("reopens the newest closed window with its state, and says when there is none", async () => {
    const t = setup();
    const closed = new ClosedWindows();
    expect(closed.reopen(t.deps)).toBeNull();
    expect(t.status).toEqual(["No recently closed SQL Window"]);
    t.file("/w/a.sql", "a\n", { encoding: "ansi" });
    await openFiles(t.deps, ["/w/a.sql"]);
    t.type("sql-1", "edited");
    closed.remember(t.deps, t.windows[0]);
    const id = closed.reopen(t.deps)!;
    expect(t.store.get(id)).toMatchObject({ encoding: "ansi", modified: true, savedText: "a\n", filePath: "/w/a.sql" });
  });
});

describe("recovery", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("keeps the text of dirty windows only, with passwords masked in text, saved text and notes", async () => {
    const t = setup();
    t.file("/w/clean.sql", "select 1\n");
    t.file("/w/role.sql", "alter role a password 'old'\n");
    await openFiles(t.deps, ["/w/clean.sql", "/w/role.sql"]);
    t.type("sql-2", "alter role a password 'new'\n");
    t.store.patch("sql-2", { notes: "<p>PASSWORD 'n0te'</p>" });
    const snap = buildSnapshot(t.deps);
    expect(snap.windows[0].text).toBeUndefined();
    expect(snap.windows[1]).toMatchObject({ text: "alter role a password '[redacted]'\n", savedText: "alter role a password '[redacted]'\n", notes: "<p>PASSWORD '[redacted]'</p>", masked: true });
    expect(JSON.stringify(snap)).not.toMatch(/new|old|n0te/);
  });

  it("keeps the window's pinned query results, cut to 5000 rows with their NULL marks, without the grid's view or edits", async () => {
    const t = setup();
    t.file("/w/a.sql", "select 1\n");
    await openFiles(t.deps, ["/w/a.sql"]);
    const id = t.deps.windows()[0].id;
    const rows = Array.from({ length: 5003 }, (_, i) => [String(i)]);
    const nulls = rows.map((_, i) => (i === 1 || i === 5001 ? [0] : []));
    const page = { statementIndex: 0, sql: "select n", kind: "query" as const, columns: ["n"], rows, nulls, message: "", page: 0, pageSize: 100,
      hasNextPage: false, binds: {}, debugSql: "", debugExecutedSql: "", columnMeta: [], partial: nulls, iso: rows, offset: 0, fetchMs: 1, affectedRows: null,
      fetchState: "complete" as const, elapsedMs: 1 };
    await t.store.results.open(id, tabOfPage({ ...page, title: "Pinned", pinned: true, pending: [{ kind: "delete", row: 0, values: {} }] }));
    await t.store.results.open(id, tabOfPage({ ...page, title: "Loose" }));
    await t.store.results.open(id, tabOfPage({ ...page, title: "Failed", pinned: true, error: "boom" }));
    const [kept, ...others] = buildSnapshot(t.deps).windows[0].pinnedResults;
    expect(others).toEqual([]);
    expect(kept).toMatchObject({ title: "Pinned", hasNextPage: true, fetchState: "more" });
    expect([kept.rows.length, kept.nulls.length, kept.partial.length, kept.iso.length]).toEqual([5000, 5000, 5000, 5000]);
    expect(kept.nulls.flatMap((n, i) => (n.length ? [i] : []))).toEqual([1]);
    expect(kept).not.toHaveProperty("view");
    expect(kept).not.toHaveProperty("pending");
  });

  it("writes 1.5 s after the last change, keeps the marker while running and removes it at the end", async () => {
    const t = setup();
    const s = new RecoverySession(t.deps);
    await s.start();
    expect(t.disk.docs.get("session-marker")).toBe(String(1_700_000_000_000));
    s.schedule();
    vi.advanceTimersByTime(1000);
    s.schedule();
    vi.advanceTimersByTime(1499);
    expect(t.disk.docs.has("recovery.json")).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(JSON.parse(t.disk.docs.get("recovery.json")!)).toMatchObject({ version: 1, windows: [] });
    await s.end();
    expect(t.disk.docs.has("session-marker")).toBe(false);
  });

  const stored = (t: ReturnType<typeof setup>, savedAt: number) =>
    t.disk.docs.set("recovery.json", JSON.stringify({
      version: 1, savedAt, activeWindowId: "sql-9",
      windows: [
        { id: "sql-9", title: "SQL Window 9", filePath: null, text: "select 'unsaved'", encoding: "utf8", lineEnding: "lf" },
        { id: "sql-8", title: "clean.sql", filePath: "/w/clean.sql", encoding: "utf8", lineEnding: "lf" },
        { id: "sql-7", title: "gone.sql", filePath: "/w/gone.sql", encoding: "utf8", lineEnding: "lf" },
      ],
      objectWindows: [], programUnits: [],
    }));

  it.each([
    ["closing the question restores", null, 2],
    ["Recover restores", "recover", 2],
    ["Discard deletes the snapshot", "discard", 0],
  ])("after a crash: %s", async (_n, choice, count) => {
    vi.useRealTimers();
    const t = setup({}, { choose: [choice] });
    t.file("/w/clean.sql", "from disk\n");
    stored(t, 1_700_000_000_000 - 1000);
    const a = await restoreAnswer(t.deps, true, async () => {});
    expect(t.asked[0].message).toBe("Tazlo IDE did not close normally last time.\n\n1 SQL Window has unsaved content that can be recovered:\n• SQL Window 9");
    expect(a.windows).toHaveLength(count);
    if (count) {
      expect(a.windows[0]).toMatchObject({ text: "select 'unsaved'", recovered: true, wasActive: true, state: { modified: true } });
      expect(a.windows[1]).toMatchObject({ text: "from disk\n", recovered: false, state: { modified: false } });
    } else expect(t.disk.docs.has("recovery.json")).toBe(false);
  });

  it.each([
    ["Reopen with edits brings them back", "reopen", 1],
    ["Discard edits drops them", "discard", 0],
    ["closing the question drops them", null, 0],
  ])("program units after a crash: %s", async (_n, choice, count) => {
    vi.useRealTimers();
    const t = setup({}, { choose: [choice] });
    t.disk.docs.set("recovery.json", JSON.stringify({
      version: 1, savedAt: 1_700_000_000_000, activeWindowId: null, objectWindows: [], windows: [],
      programUnits: [
        { id: "pu-1", owner: "app", name: "f", type: "FUNCTION", signature: "n integer", texts: { body: "create function app.f() -- edited" } },
        { id: "pu-2", owner: "app", name: "", type: "FUNCTION", texts: { body: "nameless" } },
        { id: "pu-3", owner: "app", name: "g", type: "TABLE", texts: { body: "not a routine" } },
      ],
    }));
    const a = await restoreAnswer(t.deps, true, async () => {});
    expect(t.asked.map((q) => q.message)).toEqual([
      "1 program unit has edits that were not compiled into the database:\n• app.f\n\nReopen them with these edits? The database is not changed until you compile.",
    ]);
    expect(a.programUnits.map((u) => u.texts.body)).toEqual(count ? ["create function app.f() -- edited"] : []);
  });

  it.each([
    ["with the preference on, the well-formed table windows come back", true, ["app.t@conn-1", "public.u@", "app.locked@conn-1 read-only"]],
    ["with it off, none", false, []],
  ])("table data windows: %s", async (_n, on, expected) => {
    vi.useRealTimers();
    const t = setup({ "general.startup.restoreObjects": on });
    // the read-only window is written as the running program writes it
    const locked = objectWindowOf({ id: "tableData:conn-1:app.locked", title: "app.locked", kind: "tableData", connectionId: "conn-1", start: { schema: "app", table: "locked", readOnly: true } });
    t.disk.docs.set("recovery.json", JSON.stringify({
      version: 1, savedAt: 1_700_000_000_000, activeWindowId: null, windows: [], programUnits: [],
      objectWindows: [
        { id: "tableData:conn-1:app.t", title: "app.t", objectName: "t", owner: "app", connectionId: "conn-1" },
        { id: "x", title: "no name", objectName: "", owner: "app" },
        { id: "y", objectName: "u", owner: "public" },
        { id: "z", objectName: "v", owner: 7 },
        { id: "w", objectName: "w", owner: "app", readOnly: "yes" },
        null,
        locked,
      ],
    }));
    const a = await restoreAnswer(t.deps, true, async () => {});
    expect(a.objectWindows.map((o) => `${o.owner}.${o.objectName}@${o.connectionId ?? ""}${o.readOnly ? " read-only" : ""}`)).toEqual(expected);
  });

  it.each([
    ["an editable table window", { schema: "app", table: "t" }, { id: "w", title: "T", objectName: "t", owner: "app", connectionId: "c" }],
    ["a read-only one keeps its mode", { schema: "app", table: "t", readOnly: true }, { id: "w", title: "T", objectName: "t", owner: "app", connectionId: "c", readOnly: true }],
    ["a window without its table is left out", { schema: "app" }, null],
  ])("the snapshot entry of %s", (_n, start, expected) => {
    expect(objectWindowOf({ id: "w", title: "T", kind: "tableData", connectionId: "c", start })).toEqual(expected);
  });

  it("drops a snapshot older than the retention without asking", async () => {
    vi.useRealTimers();
    const t = setup({ "files.recovery.retentionDays": 7 });
    stored(t, 1_700_000_000_000 - 8 * 86_400_000);
    expect((await restoreAnswer(t.deps, true, async () => {})).windows).toEqual([]);
    expect(t.asked).toEqual([]);
    expect(t.disk.docs.has("recovery.json")).toBe(false);
  });

  it("brings a masked window back modified", async () => {
    vi.useRealTimers();
    const t = setup();
    t.disk.docs.set("recovery.json", JSON.stringify({
      version: 1, savedAt: 1_700_000_000_000, activeWindowId: null, objectWindows: [], programUnits: [],
      windows: [{ id: "s", title: "role.sql", filePath: "/w/role.sql", text: "alter role a password '********'", savedText: "alter role a password '********'", masked: true }],
    }));
    const a = await restoreAnswer(t.deps, false, async () => {});
    expect(a.windows[0]).toMatchObject({ masked: true, recovered: false, state: { modified: true } });
  });
});

describe("recording a run", () => {
  it("keeps a role password out of the history and the executed list", () => {
    const deps = fakeDeps({ prefs: { "sql.history.excludePatterns": DEFAULT_HISTORY_EXCLUDES } });
    deps.store.create("w", "");
    const history = new HistoryStore({ pref: deps.pref, load: async () => null, save: async () => {}, now: () => 1 });
    recordRun(deps, history, "w", { sql: "CREATE ROLE app LOGIN PASSWORD 'secret'", status: "success", mode: "statement", durationMs: 1 });
    recordRun(deps, history, "w", { sql: " select 1 ", status: "success", mode: "statement", durationMs: 1, rows: 1 });
    expect(deps.store.get("w")!.executedSql.map((e) => e.sql)).toEqual(["select 1"]);
    expect(history.all().map((e) => [e.sql, e.schema, e.database, e.rows])).toEqual([["select 1", "alice", "db:5432/alice", 1]]);
    deps.store.patch("w", { historyEnabled: false });
    recordRun(deps, history, "w", { sql: "select 2", status: "success", mode: "statement", durationMs: 1 });
    expect(history.count()).toBe(1);
    expect(deps.store.get("w")!.executedSql).toHaveLength(2);
  });
});
