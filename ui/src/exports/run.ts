// Running an export: target, job, rows, writing, the end status.
import { columnKinds } from "../grid/columns";
import { displaySettingsFrom } from "../grid/display";
import { getTab } from "../grid/results";
import { rowOrder } from "../grid/sort";
import type { ResultTab } from "../grid/types";
import { shownTitle } from "../grid/types";
import { patternFileName, safeFileName, uniqueFileName } from "./fileNames";
import { cancelJob, dismissJob, finishJob, getJob, startJob, type JobHandle } from "./jobs";
import type { DialogSettings } from "./settings";
import { sheetOf } from "./sheets";
import { streamPlanFor, type StreamPlan } from "./streamed";
import { exportTableOf, type ExportTable } from "./table";
import { workbook, type WorkbookLimits } from "./workbook";
import { formatInfo, sqlLoader, writeText, type ExportSettings } from "./writers";

export interface ExportSelection {
  resultId: number;
  rows: number[];
  columns: number[];
}

export interface ExportIo {
  pref(key: string): unknown;
  saveDialog(o: { title: string; defaultPath: string; filters?: { name: string; extensions: string[] }[] }): Promise<string | null>;
  folderDialog(o: { title: string; defaultPath?: string }): Promise<string | null>;
  writeText(path: string, text: string, encoding: string, lineEnding: "crlf" | "lf"): Promise<void>;
  writeBytes(path: string, bytes: Uint8Array): Promise<void>;
  open(path: string): Promise<void>;
  status(text: string): void;
  error(text: string): void;
  /** Reads the rest of the result in one pass; true when it reached the last row. */
  fetchAll(windowId: string, resultId: number): Promise<boolean>;
  /** Reads the whole values of cells the grid holds only in part; false when the window has no connection. */
  completeCells(windowId: string, resultId: number, cells: Array<[number, number]>): Promise<void>;
  /** Cancels what runs on the window's session. */
  cancel(windowId: string, resultIds: number[]): Promise<void>;
  /**
   * Runs the result's query once in the core and writes all its rows to the
   * file as the plan says; `progress` hears the rows written so far. The run
   * is known by `runId`, which alone stops it.
   */
  streamRows?(windowId: string, resultId: number, path: string, plan: StreamPlan, runId: string, progress: (rows: number) => void): Promise<{ rows: number; cancelled: boolean }>;
  stopStream?(runId: string): Promise<void>;
  limits?: WorkbookLimits;
}

export interface ExportRequest {
  windowId: string;
  resultIds: number[];
  settings: DialogSettings;
  selection?: ExportSelection | null;
  /** The SQL window's file name or title. */
  baseName: string;
}

const joinPath = (folder: string, name: string) => folder.replace(/\/+$/, "") + "/" + name;
const fileOf = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

/** The rows and columns of a result for the scope and the column choice. */
export function exportTableFor(tab: ResultTab, s: DialogSettings, selection: ExportSelection | null | undefined, pref: (key: string) => unknown): ExportTable {
  let columns = (s.originalOrder ? tab.columns.map((_, i) => i) : tab.view.order.filter((c) => c < tab.columns.length))
    .filter((c) => s.includeHidden || !tab.view.hidden.includes(c));
  const sel = selection && selection.resultId === tab.resultId ? selection : null;
  if (s.scope === "selectedCells" && sel) columns = columns.filter((c) => sel.columns.includes(c));
  let rows: number[];
  if ((s.scope === "selectedCells" || s.scope === "selectedRows") && sel) rows = sel.rows;
  else if (s.scope === "visible") rows = rowOrder(tab, columnKinds(tab));
  else rows = Array.from({ length: tab.rows.length }, (_, i) => i);
  return { ...exportTableOf(tab, rows, columns, displaySettingsFrom(pref), { numberDisplay: s.numberFormat === "display" }), sourceRows: rows, sourceColumns: columns } as ExportTable;
}

/** The cells of the export held only in part, as [row, column] of the result. */
function cutCells(tab: ResultTab, t: ExportTable & { sourceRows?: number[]; sourceColumns?: number[] }): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  const rows = t.sourceRows ?? [];
  const cols = new Set(t.sourceColumns ?? []);
  for (const r of rows) for (const c of tab.partial.at(r)) if (cols.has(c)) out.push([r, c]);
  return out;
}

function textSettings(s: DialogSettings): ExportSettings {
  // The core writes Windows-1252 files with the chosen line ending.
  return s.encoding === "ansi" ? { ...s, lineTerminator: "\n" } : s;
}

async function writeOne(io: ExportIo, path: string, t: ExportTable, s: DialogSettings): Promise<string[]> {
  const lineEnding = s.lineTerminator === "\n" ? "lf" : "crlf";
  if (s.format === "xlsx") {
    await io.writeBytes(path, workbook([sheetOf(t, s, io.pref("data.export.excelAlternateRows") !== false)], io.limits));
    return [path];
  }
  if (s.format === "sqlldr") {
    const stem = path.replace(/\.[^./\\]*$/, "");
    const data = `${stem}.dat`;
    const control = `${stem}.ctl`;
    const files = sqlLoader(t, textSettings(s), fileOf(data));
    await io.writeText(data, files.data, s.encoding, lineEnding);
    await io.writeText(control, files.control, s.encoding, lineEnding);
    return [data, control];
  }
  await io.writeText(path, writeText(t, textSettings(s)), s.encoding, lineEnding);
  return [path];
}

/** The run of an export; answers the job id, or null when no target was chosen. */
export async function runExport(req: ExportRequest, io: ExportIo, started?: () => void): Promise<number | null> {
  const s = req.settings;
  const tabs = req.resultIds.map((id) => getTab(req.windowId, id)).filter((t): t is ResultTab => !!t);
  if (!tabs.length) return null;
  const name = safeFileName(req.baseName || shownTitle(tabs[0]));
  const folder = String(io.pref("files.directory.exports") ?? "").replace(/\/+$/, "");
  const inFolder = (file: string) => (folder ? `${folder}/${file}` : file);
  const info = formatInfo(s.format);
  const asWorkbook = s.format === "xlsx" && (tabs.length === 1 || s.multiMode === "workbook");
  let target: string | null;
  if (asWorkbook) target = await io.saveDialog({ title: "Export", defaultPath: inFolder(`${name}.xlsx`), filters: [{ name: "Excel workbook", extensions: ["xlsx"] }] });
  else if (tabs.length === 1) target = await io.saveDialog({ title: "Export", defaultPath: inFolder(`${name}.${info.extension}`), filters: [{ name: info.label, extensions: [info.extension] }] });
  else target = await io.folderDialog({ title: "Export results to folder", defaultPath: folder || undefined });
  if (!target) return null;

  // A stop reaches the core's run of this job when one is under way, else what runs on the window's session.
  let run: string | null = null;
  const stop = () => (run && io.stopStream ? io.stopStream(run) : io.cancel(req.windowId, tabs.map((t) => t.resultId)));
  const job = startJob(req.baseName || shownTitle(tabs[0]), stop, { openAfter: s.openAfter });
  started?.();
  try {
    const tables: ExportTable[] = [];
    // Per table the core's plan when the core writes it, else null.
    const plans: Array<StreamPlan | null> = [];
    const ds = displaySettingsFrom(io.pref);
    for (const tab0 of tabs) {
      job.check();
      if (io.streamRows) {
        const first = exportTableFor(tab0, s, req.selection, io.pref) as ExportTable & { sourceColumns: number[] };
        const plan = streamPlanFor(tab0, first, first.sourceColumns, s, ds);
        if (plan) {
          tables.push({ ...first, rows: [] });
          plans.push(plan);
          continue;
        }
      }
      plans.push(null);
      if (s.scope === "all" && tab0.hasNextPage) {
        const title = shownTitle(tab0);
        let shown = -1;
        const tell = () => {
          const cur = getTab(req.windowId, tab0.resultId);
          const n = cur?.rows.length ?? 0;
          const step = Math.floor(n / 5000);
          if (step === shown) return;
          shown = step;
          const total = cur?.totalRows;
          job.progress(total !== undefined ? `${title}: ${n.toLocaleString("en-US")} of ${total.toLocaleString("en-US")} rows fetched…` : `${title}: ${n.toLocaleString("en-US")} rows fetched…`);
        };
        tell();
        // Looked at twice a second: the read itself is not slowed down by it.
        const timer = setInterval(tell, 500);
        const complete = await io.fetchAll(req.windowId, tab0.resultId).finally(() => clearInterval(timer));
        job.check();
        const read = getTab(req.windowId, tab0.resultId);
        // A read cut short is never written as if it were the whole result.
        if (!complete || !read || read.hasNextPage)
          throw new Error(`the rows of ${shownTitle(tab0)} could not all be read (${(read?.rows.length ?? 0).toLocaleString("en-US")} rows read before the read ended)`);
      }
      let tab = getTab(req.windowId, tab0.resultId) ?? tab0;
      let t = exportTableFor(tab, s, req.selection, io.pref);
      // Values the grid holds only as a preview are read whole first.
      const cut = cutCells(tab, t);
      if (cut.length) {
        job.progress(`${shownTitle(tab)}: reading ${cut.length.toLocaleString("en-US")} large value${cut.length === 1 ? "" : "s"}…`);
        await io.completeCells(req.windowId, tab.resultId, cut);
        job.check();
        tab = getTab(req.windowId, tab0.resultId) ?? tab;
        t = exportTableFor(tab, s, req.selection, io.pref);
      }
      if (s.scope === "all" && t.rows.length !== tab.rows.length)
        throw new Error(`${t.rows.length} rows were prepared but the read gave ${tab.rows.length}`);
      tables.push(t);
    }
    job.check();
    const written: string[] = [];
    let rows = tables.reduce((n, t) => n + t.rows.length, 0);
    const writeTable = async (i: number, path: string): Promise<string[]> => {
      const plan = plans[i];
      if (!plan || !io.streamRows) return writeOne(io, path, tables[i], s);
      const tab = tabs[i];
      const title = shownTitle(tab);
      const total = getTab(req.windowId, tab.resultId)?.totalRows;
      const tell = (n: number) => job.progress(total !== undefined
        ? `${title}: ${n.toLocaleString("en-US")} of ${total.toLocaleString("en-US")} rows fetched…`
        : `${title}: ${n.toLocaleString("en-US")} rows fetched…`);
      tell(0);
      run = `export:${job.id}:${i}:${Date.now().toString(36)}`;
      const done = await io.streamRows(req.windowId, tab.resultId, path, plan, run, (n) => { if (!job.cancelled()) tell(n); }).finally(() => { run = null; });
      if (done.cancelled) throw new Error("Export cancelled");
      rows += done.rows;
      return [path];
    };
    if (asWorkbook) {
      job.progress("Writing workbook…");
      const banded = io.pref("data.export.excelAlternateRows") !== false;
      await io.writeBytes(target, workbook(tables.map((t) => sheetOf(t, s, banded)), io.limits));
      written.push(target);
    } else if (tables.length === 1) {
      job.progress(`Writing ${tables[0].title}…`);
      written.push(...(await writeTable(0, target)));
    } else {
      const used = new Set<string>();
      const now = new Date();
      for (let i = 0; i < tables.length; i++) {
        job.check();
        job.progress(`Writing ${tables[i].title} (${i + 1} of ${tables.length})…`);
        const file = uniqueFileName(patternFileName(s.pattern || "{title}", tables[i].title, i + 1, info.extension, now), used);
        written.push(...(await writeTable(i, joinPath(target, file))));
      }
    }
    job.check();
    const where = written.length === 1 || (s.format === "sqlldr" && tables.length === 1) ? written[0] : `${written.length} files`;
    io.status(`Exported ${rows.toLocaleString("en-US")} rows to ${where}`);
    if (s.openAfter && written[0]) void io.open(written[0]).catch((e) => io.error(`The exported file could not be opened: ${e instanceof Error ? e.message : String(e)}`));
    finishJob(job.id, written, rows);
    return job.id;
  } catch (e) {
    const wasCancelling = getJob(job.id)?.state === "cancelling";
    dismissJob(job.id);
    const message = e instanceof Error ? e.message : String(e);
    if (wasCancelling || /cancel/i.test(message)) io.status("Export cancelled");
    else io.error(`Export failed: ${message}`);
    return job.id;
  }
}

export { cancelJob };
export type { JobHandle };
