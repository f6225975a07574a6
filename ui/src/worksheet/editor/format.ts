// The four format commands: which range they work on and what the status
// line says. The formatter itself belongs to the SQL text model.
import { statementAtCaret } from "./commands";
import type { EditorPort, OffsetRange } from "./port";

/** The formatter's answer: new text, the lines it kept as they were, or a refusal at a line. */
export type FormatAnswer =
  | { ok: true; text: string; keptLines?: number[] }
  | { ok: false; line?: number };

export interface Formatter {
  format(text: string, profile: string | null): FormatAnswer;
  recase(text: string, profile: string | null): FormatAnswer;
}

let formatter: Formatter | null = null;

export function setFormatter(f: Formatter | null): void {
  formatter = f;
}

export const FORMAT_COMMANDS: ReadonlySet<string> = new Set([
  "editor.formatDocument",
  "editor.formatSelection",
  "editor.formatStatement",
  "editor.formatCaseOnly",
]);

const DIRECTIVE = /^[ \t]*--@format[ \t]+(\S+)/im;

/** The `--@format` profile a text names, if any. */
export function formatDirective(text: string): string | null {
  return DIRECTIVE.exec(text)?.[1] ?? null;
}

function lineOfOffset(text: string, offset: number): number {
  let n = 1;
  for (let i = 0; i < offset && i < text.length; i++) if (text.charCodeAt(i) === 10) n++;
  return n;
}

/** Runs a format command on the editor; answers the status text. */
export function runFormat(port: EditorPort, cmd: string, pref: (key: string) => unknown, f: Formatter | null = formatter): string {
  const doc = port.getText();
  if (doc.trim() === "") return "Not formatted: there is no editor with text in this window yet";
  if (port.isReadOnly()) return "Not formatted: the text is read-only. Switch the window to edit mode first.";
  if (pref("formatter.enabled") === false) return "Not formatted: the formatter is turned off (Preferences › SQL Formatter › General)";
  if (!f) return "Not formatted: the formatter is not available yet";
  let profile = formatDirective(doc);
  const sel = port.getSelection();
  let range: OffsetRange;
  if (cmd === "editor.formatDocument" || (cmd === "editor.formatCaseOnly" && sel.end === sel.start)) range = { start: 0, end: doc.length };
  else if (cmd === "editor.formatSelection" || cmd === "editor.formatCaseOnly") {
    if (sel.end === sel.start) return "Select the text to format";
    range = sel;
  } else {
    const s = statementAtCaret(port);
    if (!s) return "There is no statement at the caret";
    range = { start: s.start, end: s.end };
    profile = formatDirective(doc.slice(s.pieceStart, s.end)) ?? profile;
  }
  const text = doc.slice(range.start, range.end);
  let answer: FormatAnswer;
  try {
    answer = cmd === "editor.formatCaseOnly" ? f.recase(text, profile) : f.format(text, profile);
  } catch {
    return "Not formatted: there is an error in the text";
  }
  const base = lineOfOffset(doc, range.start) - 1;
  if (!answer.ok) return answer.line ? `Not formatted: there is an error in line ${base + answer.line}` : "Not formatted: there is an error in the text";
  const changed = answer.text !== text;
  if (changed) {
    port.replaceRange(range, answer.text);
    port.reveal({ start: range.start, end: range.start });
  }
  const kept = answer.keptLines?.length ? base + Math.min(...answer.keptLines) : null;
  if (kept != null)
    return changed ? `Formatted, but there is an error in line ${kept}: that part keeps its layout` : `Not formatted: there is an error in line ${kept}`;
  return changed ? "Formatted successfully" : "Already formatted: nothing to change";
}
