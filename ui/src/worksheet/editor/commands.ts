// The editor's small commands beside Run: the statement flash, the mark of
// a result's source, the clipboard, the block comment and formatting.
import { normalizeSql, statementAt, statementsOf, hasStatementText, type Span } from "../../code/sqlText";
import type { EditorPort, OffsetRange } from "./port";

export const FLASH_MS = 700;
export const HIGHLIGHT_MS = 1800;

export function statementAtCaret(port: Pick<EditorPort, "getText" | "getCaret">): Span | null {
  return statementAt(statementsOf(port.getText()), port.getCaret());
}

export function flashStatement(port: EditorPort, range: OffsetRange, ms = FLASH_MS): void {
  port.decorate("flash", range, ms);
}

export function highlightStatement(port: EditorPort, setStatus: (t: string) => void): void {
  const s = statementAtCaret(port);
  if (!s) return setStatus("There is no statement at the caret");
  flashStatement(port, { start: s.start, end: s.end }, HIGHLIGHT_MS);
}

/**
 * Where a result's statement stands now: its stored range when the text
 * there is still the same statement, else the same statement nearest to the
 * stored start; null clears the mark. Only texts of two statements or more.
 */
export function sourceRange(text: string, sql: string, start: number, end: number): OffsetRange | null {
  const spans = statementsOf(text).filter((s) => hasStatementText(s.text));
  if (spans.length < 2) return null;
  const wanted = normalizeSql(sql);
  if (start >= 0 && end <= text.length && normalizeSql(text.slice(start, end)) === wanted) return { start, end };
  let best: Span | null = null;
  for (const s of spans) {
    if (normalizeSql(s.text) !== wanted) continue;
    if (!best || Math.abs(s.start - start) < Math.abs(best.start - start)) best = s;
  }
  return best ? { start: best.start, end: best.end } : null;
}

/** What copy and cut take: the selection, else the caret line with its line feed. */
export function clipboardRange(port: Pick<EditorPort, "getSelection" | "getCaret" | "lineOf" | "lineRange" | "lineCount" | "getText">): OffsetRange {
  const sel = port.getSelection();
  if (sel.end > sel.start) return sel;
  const line = port.lineOf(port.getCaret());
  const r = port.lineRange(line);
  const text = port.getText();
  const end = r.end < text.length ? r.end + (text[r.end] === "\r" && text[r.end + 1] === "\n" ? 2 : 1) : r.end;
  return { start: r.start, end };
}

export interface ClipboardAccess {
  writeText(text: string): Promise<void>;
  readText(): Promise<string>;
}

export async function copyOrCut(port: EditorPort, clip: ClipboardAccess, cut: boolean, setStatus: (t: string) => void): Promise<void> {
  if (port.platformCommand?.(cut ? "cut" : "copy")) return;
  const range = clipboardRange(port);
  const text = port.getText().slice(range.start, range.end);
  try {
    await clip.writeText(text);
  } catch {
    setStatus(`The clipboard could not be written; use Ctrl+${cut ? "X" : "C"}`);
    return;
  }
  if (cut && !port.isReadOnly()) port.replaceRange(range, "");
}

export async function paste(port: EditorPort, clip: ClipboardAccess, setStatus: (t: string) => void): Promise<void> {
  let text: string;
  try {
    text = await clip.readText();
  } catch {
    setStatus("The clipboard could not be read; use Ctrl+V");
    return;
  }
  if (port.isReadOnly()) return;
  port.replaceRange(port.getSelection(), text);
}

const BLOCK = /^(\s*)\/\*([\s\S]*)\*\/(\s*)$/;

/** Line comments for carets and one-line selections; otherwise wraps the lines in, or out of, a block comment. */
export function toggleComment(port: EditorPort): void {
  const sel = port.getSelection();
  const text = port.getText();
  const startLine = port.lineOf(sel.start);
  let endLine = port.lineOf(sel.end);
  // a selection ending at column 1 ends on the line before
  if (sel.end > sel.start && port.lineRange(endLine).start === sel.end && endLine > startLine) endLine -= 1;
  if (port.selectionCount() > 1 || sel.end === sel.start || startLine === endLine) {
    port.runAction("editor.action.commentLine");
    return;
  }
  if (port.isReadOnly()) return;
  const range = { start: port.lineRange(startLine).start, end: port.lineRange(endLine).end };
  const body = text.slice(range.start, range.end);
  const m = BLOCK.exec(body);
  const next = m ? m[1] + m[2] + m[3] : `/*${body}*/`;
  port.replaceRange(range, next, true);
}
