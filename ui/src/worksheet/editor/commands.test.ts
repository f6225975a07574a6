import { describe, expect, it } from "vitest";
import { clipboardRange, copyOrCut, sourceRange, statementAtCaret, toggleComment } from "./commands";
import { runFormat } from "./format";
import { TextPort } from "./port";

describe("statement at the caret", () => {
  const text = "select 1;\n\nselect 2;\nselect 3";
  it.each([
    [0, "select 1;"],
    [9, "select 1;"], // end included
    [10, "select 1;"], // between: the last one before
    [12, "select 2;"],
    [text.length, "select 3"],
  ])("caret %i: %s", (caret, want) => {
    expect(statementAtCaret(new TextPort(text, caret))?.text).toBe(want);
  });
});

describe("clipboard", () => {
  it("copies the caret line with its line feed when nothing is selected; cut removes it as one step", async () => {
    const port = new TextPort("select 1\nfrom t\nwhere x", 11);
    expect(clipboardRange(port)).toEqual({ start: 9, end: 16 });
    const written: string[] = [];
    const clip = { writeText: async (t: string) => void written.push(t), readText: async () => "" };
    await copyOrCut(port, clip, false, () => {});
    expect(written).toEqual(["from t\n"]);
    await copyOrCut(port, clip, true, () => {});
    expect(port.text).toBe("select 1\nwhere x");
    expect(port.undoSteps).toBe(1);
  });

  it("reports a clipboard that cannot be written", async () => {
    const status: string[] = [];
    const port = new TextPort("x");
    await copyOrCut(port, { writeText: () => Promise.reject(new Error("no")), readText: async () => "" }, true, (t) => status.push(t));
    expect(status).toEqual(["The clipboard could not be written; use Ctrl+X"]);
    expect(port.text).toBe("x");
  });
});

describe("block comment", () => {
  it("toggling over three selected lines twice restores the text", () => {
    const original = "  select a,\n  b\n  from t\nselect 2";
    const port = new TextPort(original);
    port.setSelection({ start: 3, end: 25 });
    toggleComment(port);
    expect(port.text).toBe("/*  select a,\n  b\n  from t*/\nselect 2");
    toggleComment(port); // the result is selected
    expect(port.text).toBe(original);
  });

  it("uses the line comment for a caret or a one-line selection (and one ending at column 1)", () => {
    const port = new TextPort("select 1\nselect 2\n", 3);
    toggleComment(port);
    port.setSelection({ start: 0, end: 9 });
    toggleComment(port);
    expect(port.actions).toEqual(["editor.action.commentLine", "editor.action.commentLine"]);
    expect(port.text).toBe("select 1\nselect 2\n");
  });
});

describe("result-source mark", () => {
  it("follows a statement that moved, and is not shown for a single statement", () => {
    const before = "select 1;\nselect 2;";
    const start = before.indexOf("select 2");
    expect(sourceRange(before, "select 2;", start, start + 9)).toEqual({ start, end: start + 9 });
    const after = "-- added\nselect 0;\n" + before;
    const moved = after.indexOf("select 2");
    expect(sourceRange(after, "SELECT  2", start, start + 9)).toEqual({ start: moved, end: moved + 9 });
    expect(sourceRange("select 2;", "select 2;", 0, 9)).toBeNull();
    expect(sourceRange("select 1;\nselect 3;", "select 2;", 10, 19)).toBeNull();
  });
});

describe("format commands", () => {
  const upper = {
    format: (t: string) => ({ ok: true as const, text: t.toUpperCase() }),
    recase: (t: string) => ({ ok: true as const, text: t.toUpperCase() }),
  };
  it.each([
    ["", "editor.formatDocument", {}, "Not formatted: there is no editor with text in this window yet"],
    ["select 1", "editor.formatDocument", { "formatter.enabled": false }, "Not formatted: the formatter is turned off (Preferences › SQL Formatter › General)"],
    ["select 1", "editor.formatSelection", {}, "Select the text to format"],
    ["select 1", "editor.formatDocument", {}, "Formatted successfully"],
    ["SELECT 1", "editor.formatDocument", {}, "Already formatted: nothing to change"],
  ])("%j %s → %s", (text, cmd, prefs, want) => {
    const port = new TextPort(text);
    expect(runFormat(port, cmd, (k) => (prefs as Record<string, unknown>)[k], upper)).toBe(want);
  });

  it("formats the statement at the caret with its own --@format profile, lines counted in the document", () => {
    const doc = "--@format doc\nselect 1;\n--@format mine\nselect 2;";
    const seen: (string | null)[] = [];
    const f = {
      format: (_t: string, p: string | null) => (seen.push(p), { ok: false as const, line: 1 }),
      recase: () => ({ ok: false as const }),
    };
    expect(runFormat(new TextPort(doc, doc.length), "editor.formatStatement", () => undefined, f)).toBe("Not formatted: there is an error in line 4");
    expect(seen).toEqual(["mine"]);
  });
});
