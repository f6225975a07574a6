// Copy as: a result table to the clipboard in one of the text formats.
import type { ExportTable } from "./table";
import { DEFAULT_SETTINGS, writeText, type ExportFormat, type ExportSettings } from "./writers";

export interface CopyDeps {
  writeClipboard(text: string): Promise<void>;
  status(text: string): void;
  error(text: string): void;
  /** Gives control back to the interface between chunks. */
  yieldNow?(): Promise<void>;
}

export interface CopyOptions {
  format?: ExportFormat;
  header?: boolean;
  nullText?: string;
  overrides?: Partial<ExportSettings>;
  /** Set to true (e.g. by Escape) to give up a long copy. */
  cancel?: { cancelled: boolean };
}

const CHUNKED = new Set<ExportFormat>(["tsv", "csv", "insert"]);
const CHUNK = 5000;

function plural(n: number, word: string): string {
  return `${n.toLocaleString("en-US")} ${word}${n === 1 ? "" : "s"}`;
}

export async function buildCopyText(t: ExportTable, o: CopyOptions, deps: Pick<CopyDeps, "status" | "yieldNow">): Promise<string | null> {
  const format = o.format === "xlsx" || !o.format ? "tsv" : o.format;
  const s: ExportSettings = {
    ...DEFAULT_SETTINGS, format, header: o.header ?? true, nullText: o.nullText ?? "",
    lineTerminator: "\r\n", dateFormat: "display", numberFormat: "display", ...o.overrides,
  };
  let text: string;
  if (t.rows.length > 20000 && CHUNKED.has(format)) {
    const parts: string[] = [];
    for (let at = 0; at < t.rows.length; at += CHUNK) {
      if (o.cancel?.cancelled) {
        deps.status("Copy cancelled");
        return null;
      }
      parts.push(writeText({ ...t, rows: t.rows.slice(at, at + CHUNK) }, { ...s, header: s.header && at === 0 }));
      const done = Math.min(t.rows.length, at + CHUNK);
      deps.status(`Copying… ${Math.round((done / t.rows.length) * 100)}% (Esc cancels)`);
      await (deps.yieldNow ? deps.yieldNow() : new Promise((r) => setTimeout(r, 0)));
    }
    if (o.cancel?.cancelled) {
      deps.status("Copy cancelled");
      return null;
    }
    text = parts.join("");
  } else text = writeText(t, s);
  if (format === "tsv" || format === "csv") text = text.replace(/\r?\n$/, "");
  return text;
}

/** Answers the copied text, or false. */
export async function copyAs(t: ExportTable, o: CopyOptions, deps: CopyDeps): Promise<string | false> {
  const text = await buildCopyText(t, o, deps);
  if (text === null) return false;
  try {
    await deps.writeClipboard(text);
  } catch (e) {
    deps.error(`The clipboard could not be written: ${e instanceof Error ? e.message : String(e)}`);
    return false;
  }
  deps.status(`Copied ${plural(t.rows.length, "row")} × ${plural(t.columns.length, "column")}`);
  return text;
}
