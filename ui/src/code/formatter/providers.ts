// Editor formatting providers in the shapes the code editor expects (language "tazlo-sql"):
// whole document, a range, and the statement that a typed ";" ends.
import { isRoutineDefinition, splitStatements } from "../splitter";
import { formatSql, type FormatResult } from "./format";
import type { Getter } from "./options";

export interface Position {
  lineNumber: number;
  column: number;
}
export interface Range {
  startLineNumber: number;
  startColumn: number;
  endLineNumber: number;
  endColumn: number;
}
export interface TextEdit {
  range: Range;
  text: string;
}
/** What the providers read of an editor model. */
export interface ModelLike {
  getValue(): string;
  getValueInRange(range: Range): string;
  getFullModelRange(): Range;
  getOffsetAt(position: Position): number;
  getPositionAt(offset: number): Position;
}

type Format = (text: string) => FormatResult;

function formatter(get?: Getter): Format {
  return (text) => formatSql(text, null, get);
}

function editFor(range: Range, original: string, result: FormatResult): TextEdit[] {
  if (!result.ok || result.text === original) return [];
  return [{ range, text: result.text }];
}

export function documentFormattingProvider(get?: Getter) {
  const format = formatter(get);
  return {
    provideDocumentFormattingEdits(model: ModelLike): TextEdit[] {
      const text = model.getValue();
      return editFor(model.getFullModelRange(), text, format(text));
    },
  };
}

export function rangeFormattingProvider(get?: Getter) {
  const format = formatter(get);
  return {
    provideDocumentRangeFormattingEdits(model: ModelLike, range: Range): TextEdit[] {
      const text = model.getValueInRange(range);
      return editFor(range, text, format(text));
    },
  };
}

export function onTypeFormattingProvider(get?: Getter) {
  const format = formatter(get);
  return {
    autoFormatTriggerCharacters: [";"],
    provideOnTypeFormattingEdits(model: ModelLike, position: Position, ch: string): TextEdit[] {
      if (ch !== ";") return [];
      const text = model.getValue();
      const caret = model.getOffsetAt(position);
      const st = splitStatements(text).find((s) => s.terminated && s.end === caret);
      if (!st || isRoutineDefinition(st.text) || !st.text.endsWith(";")) return [];
      const result = format(st.text);
      if (!result.ok) return [];
      const next = result.text.replace(/\s+$/, "");
      if (next === st.text) return [];
      const start = model.getPositionAt(st.start);
      const end = model.getPositionAt(st.start + st.text.length);
      return [{ range: { startLineNumber: start.lineNumber, startColumn: start.column, endLineNumber: end.lineNumber, endColumn: end.column }, text: next }];
    },
  };
}
