// The Tasks window's work: reading the list and connections, selecting,
// creating, saving, deleting, running and scheduling tasks. One window per
// workspace, so its state is one store.
import { create } from "zustand";
import type { ConnectionSummary } from "../connection/model";
import { loginsById, type PasswordFrom } from "../connection/unattended";
import type { ConfirmOptions } from "../shell/services/dialogs";
import type { FileFilter } from "../shell/services/desktop";
import {
  appendLines, checkEditor, defaultSchedule, deleteQuestion, fileChoice, isChanged, logLines, newTask,
  type Task, type TaskKind, type TaskRun, type TaskSchedule,
} from "./model";

export interface TasksDeps {
  call(command: string, args?: Record<string, unknown>): Promise<unknown>;
  channel(onRecord: (record: unknown) => void): { close(): void };
  confirm(options: ConfirmOptions): Promise<boolean>;
  info(text: string): void;
  error(error: unknown): void;
  saveDialog(options: { title?: string; defaultPath?: string; filters?: FileFilter[] }): Promise<string | null>;
  /** Whether a script may run on the task's connection (the statement guard); absent: yes. */
  guard?(connectionId: string, sql: string, title: string): Promise<boolean>;
  /** The per-window store of the selected id. */
  selected: { get(): string | null; set(id: string | null): void };
}

export interface TasksState {
  tasks: Task[] | null;
  connections: ConnectionSummary[];
  /** Where a scheduled run finds each connection's password. */
  logins: Record<string, PasswordFrom>;
  editor: Task | null;
  schedule: TaskSchedule;
  log: string[];
  running: boolean;
  opened: boolean;
}

export const useTasks = create<TasksState>(() => ({
  tasks: null,
  connections: [],
  logins: {},
  editor: null,
  schedule: defaultSchedule(),
  log: [],
  running: false,
  opened: false,
}));

const get = () => useTasks.getState();
const set = (patch: Partial<TasksState>) => useTasks.setState(patch);

export function resetTasksWindow(): void {
  set({ tasks: null, connections: [], logins: {}, editor: null, schedule: defaultSchedule(), log: [], running: false, opened: false });
}

async function loadLog(deps: TasksDeps, id: string): Promise<void> {
  try {
    const text = String((await deps.call("task_log", { taskId: id })) ?? "");
    if (get().editor?.id === id && !get().running) set({ log: logLines(text) });
  } catch (e) {
    deps.error(e);
  }
}

/** The editor, schedule editor and log follow the selected task. */
export async function select(deps: TasksDeps, id: string | null): Promise<void> {
  deps.selected.set(id);
  const task = get().tasks?.find((t) => t.id === id) ?? null;
  set({ editor: task ? structuredClone(task) : null, schedule: task?.schedule ? structuredClone(task.schedule) : defaultSchedule(), log: [] });
  if (task) await loadLog(deps, task.id);
}

export async function reload(deps: TasksDeps): Promise<void> {
  try {
    const tasks = (await deps.call("tasks_load")) as Task[];
    set({ tasks });
    await select(deps, deps.selected.get());
  } catch (e) {
    deps.error(e);
  }
}

/**
 * Reads the task file again (runs from the command line or the scheduler
 * write their last run there); a task being edited keeps its edits.
 */
export async function refreshTasks(deps: TasksDeps): Promise<void> {
  if (!get().tasks || get().running) return;
  let fresh: Task[];
  try {
    fresh = (await deps.call("tasks_load")) as Task[];
  } catch {
    return;
  }
  const { tasks, editor, running } = get();
  if (!tasks || running || JSON.stringify(fresh) === JSON.stringify(tasks)) return;
  const edited = isChanged(editor, tasks);
  set({ tasks: fresh });
  const now = editor ? fresh.find((t) => t.id === editor.id) : undefined;
  if (!edited || !now) return void (await select(deps, deps.selected.get()));
  set({ editor: { ...editor!, lastRun: now.lastRun } });
}

export async function openTasks(deps: TasksDeps): Promise<void> {
  if (get().opened) return;
  set({ opened: true });
  const connections = deps
    .call("list_connection_summaries")
    .then((c) => set({ connections: c as ConnectionSummary[] }), () => set({ connections: [] }));
  const logins = deps
    .call("list_unattended_logins")
    .then((l) => set({ logins: loginsById(l) }), () => set({ logins: {} }));
  await Promise.all([reload(deps), connections, logins]);
}

async function saveList(deps: TasksDeps, tasks: Task[]): Promise<boolean> {
  try {
    await deps.call("tasks_save", { tasks });
    set({ tasks });
    return true;
  } catch (e) {
    deps.error(e);
    return false;
  }
}

export async function createTask(deps: TasksDeps, kind: TaskKind): Promise<void> {
  const tasks = get().tasks ?? [];
  const task = newTask(kind, tasks, get().connections[0]?.id ?? null);
  if (!(await saveList(deps, [...tasks, task]))) return;
  await select(deps, task.id);
}

export function editTask(patch: Partial<Task>): void {
  const e = get().editor;
  if (e) set({ editor: { ...e, ...patch } });
}

/** Saves the editor in place of its task; the notice only for "Save". */
export async function saveEditor(deps: TasksDeps, notice = true): Promise<boolean> {
  const e = get().editor;
  const tasks = get().tasks ?? [];
  if (!e) return false;
  const next = tasks.some((t) => t.id === e.id) ? tasks.map((t) => (t.id === e.id ? e : t)) : [...tasks, e];
  if (!(await saveList(deps, next))) return false;
  if (notice) deps.info(`Task ${e.name} saved.`);
  return true;
}

async function saveIfChanged(deps: TasksDeps): Promise<boolean> {
  return isChanged(get().editor, get().tasks) ? saveEditor(deps, false) : true;
}

export async function deleteTask(deps: TasksDeps): Promise<void> {
  const e = get().editor;
  if (!e || get().running) return;
  const saved = get().tasks?.find((t) => t.id === e.id) ?? e;
  const ok = await deps.confirm({ message: deleteQuestion(saved), confirmText: "Delete", cancelText: "Cancel", messageType: "warning" });
  if (!ok) return;
  if (saved.schedule) {
    try {
      await deps.call("task_schedule", { taskId: saved.id, schedule: null });
    } catch {
      // the line may already be gone; the task goes either way
    }
  }
  await saveList(deps, (get().tasks ?? []).filter((t) => t.id !== saved.id));
  await select(deps, null);
}

export async function runNow(deps: TasksDeps): Promise<void> {
  const e = get().editor;
  if (!e || get().running || checkEditor(e)) return;
  // A query task's SELECT may still write through what it calls: the guard reads it too.
  const sql = e.kind === "sql" ? e.sql : e.kind === "queryCsv" ? e.query : null;
  if (sql !== null && deps.guard && !(await deps.guard(e.connectionId, sql, e.name))) return;
  if (!(await saveIfChanged(deps))) return;
  set({ running: true, log: [] });
  let pending: string[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    timer = null;
    if (!pending.length) return;
    const more = pending;
    pending = [];
    set({ log: appendLines(get().log, more) });
  };
  const channel = deps.channel((r) => {
    pending.push(String((r as { text?: unknown }).text ?? ""));
    if (!timer) timer = setTimeout(flush, 40);
  });
  try {
    // the connection's unlock goes with it: the core refuses a locked connection's SQL task
    const run = (await deps.call("task_run", { taskId: e.id, connectionId: e.connectionId, events: channel })) as TaskRun;
    if (timer) clearTimeout(timer);
    flush();
    const text = `${e.name}: ${run.message}`;
    if (run.success) deps.info(text);
    else deps.error(text);
    set({ running: false });
    await reload(deps);
  } catch (err) {
    if (timer) clearTimeout(timer);
    flush();
    set({ log: appendLines(get().log, [String(err)]), running: false });
    deps.error(err);
  } finally {
    channel.close();
    if (get().running) set({ running: false });
  }
}

export async function changeSchedule(deps: TasksDeps, remove: boolean): Promise<void> {
  const e = get().editor;
  if (!e || get().running || checkEditor(e)) return;
  if (!(await saveIfChanged(deps))) return;
  try {
    const answer = await deps.call("task_schedule", { taskId: e.id, schedule: remove ? null : get().schedule });
    deps.info(String(answer));
    await reload(deps);
  } catch (err) {
    deps.error(err);
  }
}

export async function browseFile(deps: TasksDeps, csv: boolean): Promise<void> {
  const e = get().editor;
  if (!e) return;
  const c = fileChoice(e, csv);
  const path = await deps.saveDialog({ title: c.title, defaultPath: c.name, filters: [c.filter] });
  if (!path) return;
  const now = get().editor;
  if (!now || now.id !== e.id) return;
  if (csv) editTask({ output: path });
  else editTask({ backup: { ...(now.backup ?? e.backup!), file: path } });
}
