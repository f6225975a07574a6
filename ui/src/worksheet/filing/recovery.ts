// The recovery snapshot of the SQL windows ("recovery.json"), the session
// marker that tells a crash from a normal exit, and the restore at start.
import { maskPasswords } from "../history/secrets";
import type { SqlWindowState } from "../state";
import { tabOfPage, type NewTab, type PageTab } from "../../results/store";
import type { ResultTab } from "../../results/types";
import type { FileDeps } from "./deps";
import { splitNotes } from "./notes";
import { bool, departures, object, optional, str, type Infer } from "../../results/shape";
import { tableDataStart, type TableDataStart } from "../../grid/view/tableDataOpener";

export const SNAPSHOT_DELAY_MS = 1500;
const DAY_MS = 86_400_000;
const MAX_PINNED_ROWS = 5000;

export interface SnapshotWindow {
  id: string;
  title: string;
  filePath: string | null;
  text?: string;
  savedText?: string;
  notes?: string;
  savedNotes?: string;
  encoding: string;
  lineEnding: string;
  fileModifiedMs: number | null;
  cursorLine: number;
  cursorColumn: number;
  bookmarks: { line: number; name?: string }[];
  readOnlyMode: boolean;
  dbmsOutputEnabled: boolean;
  pinnedResults: PageTab[];
  /** A password literal was masked out of the kept texts. */
  masked?: boolean;
}

export interface Snapshot {
  version: 1;
  savedAt: number;
  activeWindowId: string | null;
  windows: SnapshotWindow[];
  objectWindows: ObjectWindow[];
  programUnits: unknown[];
}

export function isDirty(rec: Pick<SqlWindowState, "filePath" | "savedText" | "notes" | "savedNotes">, text: string): boolean {
  return !rec.filePath || text !== rec.savedText || rec.notes !== rec.savedNotes;
}

// The grid's view and edits are not kept: a restored tab starts afresh.
function cutResult(r: ResultTab): PageTab {
  const cut = r.rows.length > MAX_PINNED_ROWS;
  // per-row lists are cut with the rows: rows fetched on after a restore line up with theirs
  const { pending: _p, edit: _e, link: _l, view: _v, ...rest } = r;
  return {
    ...rest, rows: r.rows.slice(0, MAX_PINNED_ROWS), nulls: r.nulls.slice(0, MAX_PINNED_ROWS), partial: r.partial.slice(0, MAX_PINNED_ROWS), iso: r.iso.slice(0, MAX_PINNED_ROWS),
    ...(cut ? { hasNextPage: true } : {}), fetchState: cut || r.hasNextPage ? "more" : "complete",
  };
}

/** A table data window in the snapshot; the connection lets it reopen on its own database, read-only when it was. */
const objectWindow = object({ id: str, title: optional(str), objectName: str, owner: str, connectionId: optional(str), readOnly: optional(bool) });
export type ObjectWindow = Infer<typeof objectWindow>;

/** The snapshot's entry of an open table data window; null for a window that is not one. */
export function objectWindowOf(w: { id: string; title: string; kind: string; connectionId?: string | null; start?: Record<string, unknown> }): ObjectWindow | null {
  if (w.kind !== "tableData" || departures(tableDataStart, w.start).length) return null;
  const start = w.start as TableDataStart;
  return {
    id: w.id, title: w.title, objectName: start.table, owner: start.schema,
    ...(w.connectionId ? { connectionId: w.connectionId } : {}), ...(start.readOnly ? { readOnly: true } : {}),
  };
}

function objectWindowsOf(list: unknown): ObjectWindow[] {
  if (!Array.isArray(list)) return [];
  return list.filter((o): o is ObjectWindow => departures(objectWindow, o).length === 0 && o.objectName !== "")
    .map((o) => ({ ...o, title: o.title ?? o.objectName }));
}

/** The snapshot of the open SQL windows: unsaved text kept, password literals masked. */
export function buildSnapshot(deps: FileDeps, extra: { objectWindows?: Snapshot["objectWindows"]; programUnits?: unknown[] } = {}): Snapshot {
  const windows: SnapshotWindow[] = [];
  for (const w of deps.windows()) {
    if (w.kind !== "sql") continue;
    const rec = deps.store.get(w.id);
    const text = deps.text(w.id);
    const r = rec ?? ({ filePath: w.filePath ?? null, savedText: text, notes: "", savedNotes: "" } as SqlWindowState);
    const filePath = r.filePath ?? w.filePath ?? null;
    const dirty = isDirty({ ...r, filePath }, text);
    let masked = false;
    const mask = (t: string) => {
      const m = maskPasswords(t);
      masked ||= m.masked;
      return m.text;
    };
    const out: SnapshotWindow = {
      id: w.id,
      title: w.title,
      filePath,
      encoding: rec?.encoding ?? "utf8",
      lineEnding: rec?.lineEnding ?? "crlf",
      fileModifiedMs: rec?.fileModifiedMs ?? null,
      cursorLine: rec?.cursorLine ?? 1,
      cursorColumn: rec?.cursorColumn ?? 1,
      bookmarks: rec?.bookmarks ?? [],
      readOnlyMode: rec?.readOnlyMode ?? false,
      dbmsOutputEnabled: rec?.dbmsOutputEnabled ?? false,
      pinnedResults: deps.store.results.of(w.id).tabs.filter((t) => t.pinned && !t.error).map(cutResult),
    };
    if (dirty) {
      out.text = mask(text);
      if (filePath) out.savedText = mask(r.savedText);
      if (r.notes) out.notes = mask(r.notes);
      if (filePath && r.savedNotes) out.savedNotes = mask(r.savedNotes);
    }
    if (masked) out.masked = true;
    windows.push(out);
  }
  return {
    version: 1,
    savedAt: deps.now(),
    activeWindowId: deps.activeId(),
    windows,
    objectWindows: extra.objectWindows ?? [],
    programUnits: extra.programUnits ?? [],
  };
}

const on = (v: unknown, d = true) => (typeof v === "boolean" ? v : d);

/** Writes snapshots 1.5 s after the last change and at the interval; keeps the session marker. */
export class RecoverySession {
  private delay: ReturnType<typeof setTimeout> | null = null;
  private interval: ReturnType<typeof setInterval> | null = null;
  private autoSave: ReturnType<typeof setInterval> | null = null;
  private marker: Promise<boolean> | null = null;
  private running = false;

  constructor(
    private deps: FileDeps,
    private options: { mainWindow(): boolean; providers?(): { objectWindows?: Snapshot["objectWindows"]; programUnits?: unknown[] }; autoSave?(): void } = { mainWindow: () => true },
  ) {}

  /** Whether the last run left its marker; asked once per run. */
  previousRunMarker(): Promise<boolean> {
    if (!this.marker) this.marker = this.deps.loadDocument("session-marker").then((t) => t != null, () => false);
    return this.marker;
  }

  schedule(): void {
    if (this.delay) clearTimeout(this.delay);
    this.delay = setTimeout(() => {
      this.delay = null;
      void this.write();
    }, SNAPSHOT_DELAY_MS);
  }

  private wanted(): boolean {
    const p = (k: string) => this.deps.pref(k);
    return (on(p("files.recovery.enabled")) || on(p("general.startup.restoreWorksheets")) || on(p("general.startup.restoreObjects"), false)) && this.options.mainWindow();
  }

  async write(): Promise<void> {
    if (!this.wanted()) return;
    try {
      await this.deps.saveDocument("recovery.json", JSON.stringify(buildSnapshot(this.deps, this.options.providers?.() ?? {})));
    } catch (e) {
      this.deps.log("[Tazlo IDE] Recovery data could not be written", e);
    }
  }

  async start(): Promise<void> {
    await this.previousRunMarker();
    try {
      await this.deps.saveDocument("session-marker", String(this.deps.now()));
    } catch (e) {
      this.deps.log("[Tazlo IDE] Session marker could not be written", e);
    }
    this.running = true;
    this.timers();
  }

  /** Timers set again after a preference change. */
  timers(): void {
    if (!this.running) return;
    if (this.interval) clearInterval(this.interval);
    if (this.autoSave) clearInterval(this.autoSave);
    this.autoSave = null;
    const secs = (k: string, d: number) => Math.max(5, Number(this.deps.pref(k) ?? d) || d) * 1000;
    this.interval = setInterval(() => void this.write(), secs("files.recovery.interval", 60));
    if (this.deps.pref("files.autoSave.enabled") === true && this.options.autoSave)
      this.autoSave = setInterval(() => this.options.autoSave?.(), secs("files.autoSave.interval", 60));
  }

  async end(): Promise<void> {
    this.running = false;
    if (this.delay) clearTimeout(this.delay);
    if (this.interval) clearInterval(this.interval);
    if (this.autoSave) clearInterval(this.autoSave);
    this.delay = this.interval = this.autoSave = null;
    await this.write();
    await this.deps.deleteDocument("session-marker").catch(() => {}); // a marker already gone is as good as deleted
  }
}

export interface RestoredWindow {
  title: string;
  text: string;
  filePath: string | null;
  state: Partial<SqlWindowState>;
  recovered: boolean;
  masked: boolean;
  wasActive: boolean;
  pinnedResults: NewTab[];
}

export interface RestoreAnswer {
  windows: RestoredWindow[];
  objectWindows: Snapshot["objectWindows"];
  programUnits: RecoveredUnit[];
}

/** A program unit window's edits that were not compiled, as the snapshot keeps them. */
export interface RecoveredUnit {
  id: string;
  owner: string;
  name: string;
  type: "FUNCTION" | "PROCEDURE";
  signature: string | null;
  texts: { body?: string };
}

function recoveredUnits(list: unknown): RecoveredUnit[] {
  if (!Array.isArray(list)) return [];
  return list.filter((u): u is RecoveredUnit =>
    !!u && typeof u === "object" && typeof u.name === "string" && u.name !== "" && typeof u.owner === "string"
    && (u.type === "FUNCTION" || u.type === "PROCEDURE") && !!u.texts && typeof u.texts === "object"
    && typeof u.texts.body === "string");
}

/** Asks whether to reopen the program units with their edits; none when the answer is anything else. */
async function unitsToReopen(deps: FileDeps, snap: Snapshot, crashed: boolean, restoreWs: boolean): Promise<RecoveredUnit[]> {
  const list = recoveredUnits(snap.programUnits);
  if (!list.length || !(crashed || restoreWs)) return [];
  const n = list.length;
  const lines = list.slice(0, 8).map((u) => `• ${u.owner ? `${u.owner}.` : ""}${u.name}`).join("\n");
  const answer = await deps.choose({
    message: `${n} program unit${has(n)} edits that were not compiled into the database:\n${lines}\n\nReopen them with these edits? The database is not changed until you compile.`,
    messageType: "warning",
    choices: [
      { id: "reopen", label: "Reopen with edits", variant: "primary" },
      { id: "discard", label: "Discard edits" },
    ],
  });
  return answer === "reopen" ? list : [];
}

const has = (n: number) => (n === 1 ? " has" : "s have");
const TITLES_SHOWN = 8;
/** The first windows by name; the count of the rest, so the list agrees with the count above it. */
export const titles = (list: { title: string }[]) =>
  [...list.slice(0, TITLES_SHOWN).map((w) => `• ${w.title}`), ...(list.length > TITLES_SHOWN ? [`and ${list.length - TITLES_SHOWN} more`] : [])].join("\n");

let recoveryAsked = false;
/** Whether this start asked the recovery question (it also says that the last run did not end normally). */
export function recoveryWasOffered(): boolean {
  return recoveryAsked;
}

/** Reads the snapshot and asks what to bring back. */
export async function restoreAnswer(deps: FileDeps, crashed: boolean, dialogsReady: () => Promise<void>): Promise<RestoreAnswer> {
  const none: RestoreAnswer = { windows: [], objectWindows: [], programUnits: [] };
  const p = (k: string) => deps.pref(k);
  let snap: Snapshot;
  try {
    const text = await deps.loadDocument("recovery.json");
    if (!text) return none;
    snap = JSON.parse(text);
    if (!snap || !Array.isArray(snap.windows)) return none;
  } catch {
    return none;
  }
  const objectWindows = on(p("general.startup.restoreObjects"), false) ? objectWindowsOf(snap.objectWindows) : [];
  const days = Math.max(1, Number(p("files.recovery.retentionDays") ?? 7) || 7);
  if (typeof snap.savedAt !== "number" || snap.savedAt < deps.now() - days * DAY_MS) {
    await deps.deleteDocument("recovery.json").catch(() => {}); // a file already gone is as good as deleted
    return none;
  }
  const dirty = snap.windows.filter((w) => typeof w.text === "string" && w.text.trim() !== "");
  const restoreWs = on(p("general.startup.restoreWorksheets"));
  await dialogsReady();
  let all = false;
  if (crashed && on(p("files.recovery.enabled")) && on(p("files.recovery.offerOnStartup")) && dirty.length) {
    recoveryAsked = true;
    const answer = await deps.choose({
      message: `Tazlo IDE did not close normally last time.\n\n${dirty.length} SQL Window${has(dirty.length)} unsaved content that can be recovered:\n${titles(dirty)}`,
      messageType: "warning",
      choices: [
        { id: "recover", label: "Recover", variant: "primary" },
        { id: "discard", label: "Discard" },
      ],
    });
    all = answer !== "discard";
  } else if (restoreWs) {
    const mode = p("files.recovery.restoreMode") ?? "restore";
    if (mode === "restore") all = true;
    else if (mode === "ask" && snap.windows.length) {
      const n = snap.windows.length;
      all = await deps.confirm({ message: `Restore the ${n} SQL Window${n === 1 ? "" : "s"} from your last session?`, confirmText: "Restore", cancelText: "Start empty" });
    }
  }
  const programUnits = await unitsToReopen(deps, snap, crashed, restoreWs);
  if (!all) {
    if (!programUnits.length) await deps.deleteDocument("recovery.json").catch(() => {}); // a file already gone is as good as deleted
    return { ...none, objectWindows, programUnits };
  }
  const keepCursor = on(p("general.startup.restoreCursor"));
  const windows: RestoredWindow[] = [];
  for (const w of snap.windows) {
    const base: Partial<SqlWindowState> = {
      encoding: w.encoding === "utf8bom" || w.encoding === "ansi" ? w.encoding : "utf8",
      lineEnding: w.lineEnding === "lf" ? "lf" : "crlf",
      fileModifiedMs: w.fileModifiedMs ?? null,
      cursorLine: keepCursor ? w.cursorLine || 1 : 1,
      cursorColumn: keepCursor ? w.cursorColumn || 1 : 1,
      bookmarks: Array.isArray(w.bookmarks) ? w.bookmarks : [],
      readOnlyMode: !!w.readOnlyMode,
      dbmsOutputEnabled: !!w.dbmsOutputEnabled,
    };
    const common = { title: w.title, filePath: w.filePath ?? null, wasActive: w.id === snap.activeWindowId, pinnedResults: (w.pinnedResults ?? []).map(tabOfPage), masked: !!w.masked };
    if (typeof w.text !== "string" && w.filePath) {
      try {
        const f = await deps.read(w.filePath);
        const { sql, notes } = splitNotes(f.content);
        windows.push({
          ...common, text: sql, recovered: false, masked: false,
          state: { ...base, filePath: w.filePath, savedText: sql, notes, savedNotes: notes, encoding: f.encoding, lineEnding: f.lineEnding, fileModifiedMs: f.modifiedMs, readOnlyFile: f.readOnly, modified: false },
        });
      } catch {
        // a file that is gone is left out
      }
      continue;
    }
    const text = w.text ?? "";
    const notes = w.notes ?? "";
    const savedText = w.savedText ?? (w.filePath ? text : "");
    const savedNotes = w.savedNotes ?? (w.filePath ? notes : "");
    const modified = w.filePath ? text !== savedText || notes !== savedNotes || !!w.masked : text.trim() !== "" || notes !== "";
    windows.push({
      ...common, text,
      recovered: crashed && text !== "",
      state: { ...base, filePath: w.filePath ?? null, savedText, notes, savedNotes, modified },
    });
  }
  return { windows, objectWindows, programUnits };
}

export const RECOVERED_WARNING = "Recovered unsaved content from the last session. Save it to keep it; the original file was not changed.";
export const MASKED_WARNING = "A password in this text was masked when it was kept for recovery: type the password again before you run or save the statement.";
