import { beforeEach, describe, expect, it } from "vitest";
import { changeSchedule, createTask, deleteTask, editTask, openTasks, refreshTasks, resetTasksWindow, runNow, saveEditor, useTasks, type TasksDeps } from "./flows";
import { checkEditor, entrySubline, fileChoice, logLines, newTask, newTaskId, type Task } from "./model";

/** The task commands over an in-memory list; records every call. */
function fakeCore(options: { connections?: { id: string; name: string; savePassword: boolean }[]; runLines?: number; guard?: boolean } = {}) {
  let saved: Task[] = [];
  const calls: [string, Record<string, unknown>][] = [];
  const notices: string[] = [];
  let selected: string | null = null;
  let channel: ((r: unknown) => void) | null = null;
  const logs = new Map<string, string>();
  const deps: TasksDeps = {
    async call(command, args = {}) {
      calls.push([command, structuredClone({ ...args, events: undefined })]);
      switch (command) {
        case "tasks_load":
          return structuredClone(saved);
        case "list_connection_summaries":
          return (options.connections ?? []).map((c) => ({ ...c, type: "Basic", username: "u" }));
        case "list_unattended_logins":
          return (options.connections ?? []).map((c) => ({ id: c.id, passwordFrom: c.savePassword ? "keyring" : "none" }));
        case "tasks_save":
          saved = structuredClone(args.tasks as Task[]);
          return null;
        case "task_log":
          return logs.get(args.taskId as string) ?? "";
        case "task_run": {
          const lines = Array.from({ length: options.runLines ?? 2 }, (_, i) => `line ${i}`);
          for (const text of lines) channel?.({ text });
          // lines sent while running are shown after a short batch
          await new Promise((r) => setTimeout(r, 60));
          notices.push(`running log: ${useTasks.getState().log.length}`);
          logs.set(args.taskId as string, lines.join("\n") + "\n");
          saved = saved.map((t) => (t.id === args.taskId ? { ...t, lastRun: { at: "2027-01-03 09:05:00", success: true, message: "1 statement run.", seconds: 0.1 } } : t));
          return { at: "2027-01-03 09:05:00", success: true, message: "1 statement run.", seconds: 0.1 };
        }
        case "task_schedule":
          saved = saved.map((t) => (t.id === args.taskId ? { ...t, schedule: args.schedule as Task["schedule"] } : t));
          return args.schedule ? "In your crontab." : "Taken out of your crontab.";
      }
      throw `unexpected ${command}`;
    },
    channel(on) {
      channel = on;
      return { close: () => (channel = null) };
    },
    confirm: async (o) => (notices.push(`confirm: ${o.message}`), true),
    info: (t) => notices.push(`info: ${t}`),
    error: (e) => notices.push(`error: ${String(e)}`),
    saveDialog: async () => null,
    guard: async (_c, sql) => (notices.push(`guard: ${sql}`), options.guard ?? true),
    selected: { get: () => selected, set: (id) => (selected = id) },
  };
  return { deps, calls, notices, saved: () => saved, write: (tasks: Task[]) => void (saved = structuredClone(tasks)) };
}

beforeEach(() => resetTasksWindow());

describe("task ids and checks", () => {
  it.each([
    ["New backup", [], "new-backup"],
    ["New backup", ["new-backup"], "new-backup-2"],
    ["New backup", ["new-backup", "new-backup-2"], "new-backup-3"],
    ["--Nightly  Sales: backup!--", [], "nightly-sales-backup"],
    ["Ünïcode", [], "n-code"],
    ["!!!", [], "task"],
    ["x".repeat(50), ["x".repeat(40)], "x".repeat(40) + "-2"],
  ])("%s with %j", (name, taken, want) => expect(newTaskId(name, taken)).toBe(want));

  it("checks the editor in order", () => {
    const t = newTask("backup", [], null);
    expect(checkEditor({ ...t, name: "  " })).toBe("Name the task.");
    expect(checkEditor(t)).toBe("Choose the connection.");
    expect(checkEditor({ ...t, connectionId: "c" })).toBe("Choose the backup's file (it may hold {date} and {time}).");
    expect(checkEditor({ ...t, kind: "sql", connectionId: "c" })).toBe("Write the SQL to run.");
    expect(checkEditor({ ...t, kind: "queryCsv", connectionId: "c", query: "select 1" })).toBe("Write the query and choose the CSV file.");
    expect(checkEditor({ ...t, kind: "sql", connectionId: "c", sql: "select 1" })).toBeNull();
  });

  it("proposes file names by the format", () => {
    const t = { ...newTask("backup", [], "c"), name: "Nightly sales/backup" };
    expect(fileChoice(t, false)).toEqual({ title: "The backup's file", name: "Nightly_sales_backup_{date}.backup", filter: { name: "BACKUP", extensions: ["backup"] } });
    expect(fileChoice({ ...t, backup: { ...t.backup!, format: "directory" } }, false).name).toBe("Nightly_sales_backup_{date}.backup");
    expect(fileChoice({ ...t, backup: { ...t.backup!, format: "plain" } }, false).filter).toEqual({ name: "SQL", extensions: ["sql"] });
    expect(fileChoice({ ...t, name: "" }, true).name).toBe("task_{date}.csv");
  });

  it("reads a log and describes an entry", () => {
    expect(logLines("a\r\nb\n\n  \n")).toEqual(["a", "b"]);
    expect(logLines("  \n")).toEqual([]);
    const t = newTask("sql", [], "c");
    expect(entrySubline({ ...t, schedule: { every: "hourly", at: "02:15", days: [] } })).toBe("SQL script · hourly at :15");
    expect(entrySubline({ ...t, schedule: { every: "daily", at: "02:00", days: [] } })).toBe("SQL script · daily 02:00");
  });
});

describe("the Tasks window's flows", () => {
  it("adds three backups, renames one without changing its id", async () => {
    const core = fakeCore({ connections: [{ id: "c1", name: "Shop", savePassword: true }] });
    await openTasks(core.deps);
    for (let i = 0; i < 3; i++) await createTask(core.deps, "backup");
    expect(core.saved().map((t) => t.id)).toEqual(["new-backup", "new-backup-2", "new-backup-3"]);
    expect(core.saved()[0].connectionId).toBe("c1");
    expect(Object.keys(core.saved()[0])).toEqual(["id", "name", "kind", "connectionId", "backup", "sql", "singleTransaction", "query", "output", "schedule", "lastRun"]);
    editTask({ name: "Nightly sales backup" });
    await saveEditor(core.deps);
    expect(core.saved()[2]).toMatchObject({ id: "new-backup-3", name: "Nightly sales backup" });
    expect(core.notices).toContain("info: Task Nightly sales backup saved.");
  });

  it("without a saved connection the new task has none", async () => {
    const core = fakeCore();
    await openTasks(core.deps);
    await createTask(core.deps, "sql");
    const e = useTasks.getState().editor!;
    expect(e.connectionId).toBe("");
    expect(checkEditor(e)).toBe("Choose the connection.");
    await runNow(core.deps);
    expect(core.calls.some(([c]) => c === "task_run")).toBe(false);
  });

  it("saves a changed editor before Run Now, keeps 3000 lines while running, then the full log", async () => {
    const core = fakeCore({ connections: [{ id: "c1", name: "Shop", savePassword: true }], runLines: 3500 });
    await openTasks(core.deps);
    await createTask(core.deps, "sql");
    editTask({ name: "Late orders", sql: "update t set x = 1" });
    await runNow(core.deps);
    const order = core.calls.map(([c]) => c).filter((c) => c === "tasks_save" || c === "task_run");
    expect(order.slice(-2)).toEqual(["tasks_save", "task_run"]);
    expect(core.saved()[0].name).toBe("Late orders");
    expect(core.notices).toContain("running log: 3000");
    expect(core.notices).toContain("info: Late orders: 1 statement run.");
    expect(core.notices).toContain("guard: update t set x = 1");
    expect(useTasks.getState().log.length).toBe(3500);
    expect(useTasks.getState().tasks![0].lastRun?.success).toBe(true);
  });

  // a query task's SELECT may write through what it calls: the guard reads it too
  it.each([
    ["sql", { sql: "delete from t" }, "delete from t"],
    ["queryCsv", { query: "select wr()", output: "/tmp/x.csv" }, "select wr()"],
  ] as const)("a refused guard runs nothing (%s task)", async (kind, edit, asked) => {
    const core = fakeCore({ connections: [{ id: "c1", name: "Shop", savePassword: true }], guard: false });
    await openTasks(core.deps);
    await createTask(core.deps, kind);
    editTask(edit);
    await runNow(core.deps);
    expect(core.notices).toContain(`guard: ${asked}`);
    expect(core.calls.some(([c]) => c === "task_run")).toBe(false);
  });

  it("saves a changed editor before Schedule; Delete takes the schedule out first", async () => {
    const core = fakeCore({ connections: [{ id: "c1", name: "Shop", savePassword: true }] });
    await openTasks(core.deps);
    await createTask(core.deps, "queryCsv");
    editTask({ query: "select 1", output: "/tmp/x_{date}.csv" });
    await changeSchedule(core.deps, false);
    expect(core.saved()[0]).toMatchObject({ output: "/tmp/x_{date}.csv", schedule: { every: "daily", at: "02:00", days: [] } });
    expect(core.notices).toContain("info: In your crontab.");
    await deleteTask(core.deps);
    expect(core.notices).toContain("confirm: Delete the task New export? Its schedule is taken out of the system's scheduler too.");
    const tail = core.calls.map(([c, a]) => `${c}${c === "task_schedule" ? ":" + JSON.stringify(a.schedule) : ""}`).slice(-2);
    expect(tail).toEqual(["task_schedule:null", "tasks_save"]);
    expect(core.saved()).toEqual([]);
    expect(useTasks.getState().editor).toBeNull();
  });

  it("a run from outside shows on the next read of the file; a task being edited keeps its edits", async () => {
    const core = fakeCore({ connections: [{ id: "c1", name: "Shop", savePassword: true }] });
    await openTasks(core.deps);
    await createTask(core.deps, "sql");
    editTask({ name: "Nightly", sql: "select 1" });
    await saveEditor(core.deps, false);
    const run = { at: "2027-01-04 02:00:00", success: false, message: "no route", seconds: 1 };
    core.write(core.saved().map((t) => ({ ...t, lastRun: run })));
    await refreshTasks(core.deps);
    expect(useTasks.getState().tasks![0].lastRun).toEqual(run);
    expect(useTasks.getState().editor!.lastRun).toEqual(run);
    // edits not saved survive a read of the file
    editTask({ sql: "select 2" });
    const later = { ...run, at: "2027-01-05 02:00:00", success: true };
    core.write(core.saved().map((t) => ({ ...t, lastRun: later })));
    await refreshTasks(core.deps);
    expect(useTasks.getState().tasks![0].lastRun).toEqual(later);
    expect(useTasks.getState().editor).toMatchObject({ sql: "select 2", lastRun: later });
  });
});
