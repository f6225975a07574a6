// Saved tasks as the core keeps them, and what the Tasks window decides about
// them: kinds, new ids, the editor check, proposed file names and list texts.
import { defaultBackupOptions, formatInfo, type BackupOptions } from "../pgtools/options";

export type TaskKind = "backup" | "sql" | "queryCsv";

export interface TaskSchedule {
  every: string;
  at: string;
  days: string[];
}

export interface TaskRun {
  at: string;
  success: boolean;
  message: string;
  seconds: number;
}

/** One saved task; keys in the order the core writes them. */
export interface Task {
  id: string;
  name: string;
  kind: string;
  connectionId: string;
  backup: BackupOptions | null;
  sql: string;
  singleTransaction: boolean;
  query: string;
  output: string;
  schedule: TaskSchedule | null;
  lastRun: TaskRun | null;
}

export const KINDS: readonly { kind: TaskKind; label: string; word: string }[] = [
  { kind: "backup", label: "Backup (pg_dump)", word: "backup" },
  { kind: "sql", label: "SQL script", word: "script" },
  { kind: "queryCsv", label: "Query to a CSV file", word: "export" },
];

export const DAYS = ["MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"] as const;
export const DAY_LABELS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"] as const;
export const LOG_LIMIT = 3000;

export function kindLabel(kind: string): string {
  return KINDS.find((k) => k.kind === kind)?.label ?? kind;
}

export function newTaskId(name: string, taken: Iterable<string>): string {
  let base = name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-/, "").replace(/-$/, "").slice(0, 40);
  if (!base) base = "task";
  const used = new Set(taken);
  if (!used.has(base)) return base;
  for (let n = 2; ; n++) if (!used.has(`${base}-${n}`)) return `${base}-${n}`;
}

export function newTask(kind: TaskKind, tasks: Task[], firstConnectionId: string | null): Task {
  const word = KINDS.find((k) => k.kind === kind)!.word;
  const name = `New ${word}`;
  return {
    id: newTaskId(name, tasks.map((t) => t.id)),
    name,
    kind,
    connectionId: firstConnectionId ?? "",
    backup: { ...defaultBackupOptions(), file: "" },
    sql: "",
    singleTransaction: true,
    query: "",
    output: "",
    schedule: null,
    lastRun: null,
  };
}

export function defaultSchedule(): TaskSchedule {
  return { every: "daily", at: "02:00", days: [] };
}

export function checkEditor(t: Task): string | null {
  if (!t.name.trim()) return "Name the task.";
  if (!t.connectionId) return "Choose the connection.";
  if (t.kind === "backup" && (!t.backup || !t.backup.file.trim())) return "Choose the backup's file (it may hold {date} and {time}).";
  if (t.kind === "sql" && !t.sql.trim()) return "Write the SQL to run.";
  if (t.kind === "queryCsv" && (!t.query.trim() || !t.output.trim())) return "Write the query and choose the CSV file.";
  return null;
}

/** Whether the editor differs from the saved task with its id (the whole record, key order included). */
export function isChanged(editor: Task | null, tasks: Task[] | null): boolean {
  if (!editor) return false;
  const saved = tasks?.find((t) => t.id === editor.id);
  return JSON.stringify(editor) !== JSON.stringify(saved ?? null);
}

export function logLines(text: string): string[] {
  const t = text.trimEnd();
  if (!t) return [];
  return t.split("\n").map((l) => (l.endsWith("\r") ? l.slice(0, -1) : l));
}

export function appendLines(lines: string[], more: string[]): string[] {
  const next = lines.concat(more);
  return next.length > LOG_LIMIT ? next.slice(next.length - LOG_LIMIT) : next;
}

export function scheduleText(s: TaskSchedule): string {
  return s.every === "hourly" ? `${s.every} at :${s.at.split(":")[1] ?? "00"}` : `${s.every} ${s.at}`;
}

export function entrySubline(t: Task): string {
  return kindLabel(t.kind) + (t.schedule ? ` · ${scheduleText(t.schedule)}` : "");
}

export function fileChoice(t: Task, csv: boolean): { title: string; name: string; filter: { name: string; extensions: string[] } } {
  const ext = csv ? "csv" : formatInfo(t.backup?.format ?? "custom").extension || "backup";
  const base = t.name.replace(/[^\p{L}\p{N}_-]+/gu, "_") || "task";
  return {
    title: csv ? "The CSV file" : "The backup's file",
    name: `${base}_{date}.${ext}`,
    filter: { name: ext.toUpperCase(), extensions: [ext] },
  };
}

export function deleteQuestion(t: Task): string {
  return `Delete the task ${t.name}?` + (t.schedule ? " Its schedule is taken out of the system's scheduler too." : "");
}

export function commandLine(id: string): string {
  return `tazlo-community --run-task ${id}`;
}

export function toggleDay(days: string[], day: string, on: boolean): string[] {
  const rest = days.filter((d) => d !== day);
  return on ? [...rest, day] : rest;
}
