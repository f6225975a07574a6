import { describe, expect, it } from "vitest";
import { preferencesRegistry } from "../../preferences/registry";
import { documentFormattingProvider, onTypeFormattingProvider, type ModelLike, type Position, type Range } from "./providers";

const get = (k: string) => preferencesRegistry.defaultOf(k);

// A text model over a plain string, with 1-based lines and columns.
function model(text: string): ModelLike {
  const starts = [0];
  for (let i = 0; i < text.length; i++) if (text[i] === "\n") starts.push(i + 1);
  const offset = (p: Position) => starts[p.lineNumber - 1] + p.column - 1;
  return {
    getValue: () => text,
    getValueInRange: (r: Range) => text.slice(offset({ lineNumber: r.startLineNumber, column: r.startColumn }), offset({ lineNumber: r.endLineNumber, column: r.endColumn })),
    getFullModelRange: () => ({ startLineNumber: 1, startColumn: 1, endLineNumber: starts.length, endColumn: text.length - starts[starts.length - 1] + 1 }),
    getOffsetAt: offset,
    getPositionAt: (o: number) => {
      let line = 0;
      while (line + 1 < starts.length && starts[line + 1] <= o) line++;
      return { lineNumber: line + 1, column: o - starts[line] + 1 };
    },
  };
}

describe("formatting providers", () => {
  it("formats the document, with no edit when nothing changes or formatting fails", () => {
    const p = documentFormattingProvider(get);
    expect(p.provideDocumentFormattingEdits(model("select a,b from t"))[0].text).toBe("SELECT a,\n       b\nFROM t");
    expect(p.provideDocumentFormattingEdits(model("SELECT 1"))).toEqual([]);
    expect(p.provideDocumentFormattingEdits(model("select 'open"))).toEqual([]);
  });

  it("on ';' formats the statement ending at the caret, not routines", () => {
    const p = onTypeFormattingProvider(get);
    const text = "select 1;\nselect a,b from t;";
    const edits = p.provideOnTypeFormattingEdits(model(text), { lineNumber: 2, column: 19 }, ";");
    expect(edits).toEqual([{ range: { startLineNumber: 2, startColumn: 1, endLineNumber: 2, endColumn: 19 }, text: "SELECT a,\n       b\nFROM t;" }]);
    expect(p.provideOnTypeFormattingEdits(model("do $$ begin null; end $$;"), { lineNumber: 1, column: 26 }, ";")).toEqual([]);
    expect(p.provideOnTypeFormattingEdits(model(text), { lineNumber: 1, column: 10 }, ";")).toEqual([{ range: { startLineNumber: 1, startColumn: 1, endLineNumber: 1, endColumn: 10 }, text: "SELECT 1;" }]);
  });
});
