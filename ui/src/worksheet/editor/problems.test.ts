import { afterEach, describe, expect, it, vi } from "vitest";
import type { Problem as CodeProblem } from "../../code/analysis";
import type { Problem } from "../state";
import { localProblemsOf, markersOf, problemsCaption, shownProblems, watchEditorProblems } from "./problems";

class Model {
  version = 1;
  listeners: (() => void)[] = [];
  constructor(public text: string) {}
  getValue() {
    return this.text;
  }
  getVersionId() {
    return this.version;
  }
  onDidChangeContent(l: () => void) {
    this.listeners.push(l);
    return { dispose: () => (this.listeners = this.listeners.filter((x) => x !== l)) };
  }
  type(text: string) {
    this.text = text;
    this.version += 1;
    this.listeners.forEach((l) => l());
  }
}

const p = (line: number, column: number, severity: Problem["severity"], source = "Inspection"): Problem => ({ severity, message: "m", source, line, column, endLine: line, endColumn: column, id: line * 100 + column });

afterEach(() => vi.useRealTimers());

describe("editor problems while typing", () => {
  it("marks mistakes after typing, following the code quality preferences", () => {
    vi.useFakeTimers();
    const prefs: Record<string, unknown> = { "codeQuality.inspection.unsafeDml": "warning" };
    let prefListener = () => {};
    const seen: CodeProblem[][] = [];
    const model = new Model("select 1;");
    const stop = watchEditorProblems(model, (k) => prefs[k], (l) => ((prefListener = l), () => (prefListener = () => {})), (found) => seen.push(found), 300);
    expect(seen.at(-1)).toEqual([]);

    model.type("select 1;\ndelete from t;");
    expect(seen).toHaveLength(1); // not before the pause
    vi.advanceTimersByTime(300);
    expect(seen.at(-1)).toEqual([expect.objectContaining({ severity: "warning", line: 2, column: 1, source: "Inspection", message: expect.stringContaining("DELETE without a WHERE") })]);

    // a changed preference applies to the text as it stands
    prefs["codeQuality.inspection.unsafeDml"] = "error";
    prefListener();
    expect(seen.at(-1)![0].severity).toBe("error");
    prefs["codeQuality.inspection.unsafeDml"] = "off";
    prefListener();
    expect(seen.at(-1)).toEqual([]);

    stop();
    model.type("delete from u;");
    vi.advanceTimersByTime(1000);
    expect(model.listeners).toHaveLength(0);
  });

  it("structural problems show without any inspection turned on", () => {
    const seen: CodeProblem[][] = [];
    watchEditorProblems(new Model("select 'open"), () => undefined, () => () => {}, (f) => seen.push(f))();
    expect(seen[0].length).toBeGreaterThan(0);
    expect(seen[0][0]).toMatchObject({ severity: "error", source: "Tazlo IDE", line: 1 });
  });

  it("keeps, orders, counts and marks both kinds", () => {
    let n = 0;
    const local = localProblemsOf([{ id: "local-1", severity: "hint", message: "h", line: 3, column: 4, endLine: 3, endColumn: 4, source: "Inspection" }], () => ++n);
    expect(local).toEqual([{ severity: "hint", message: "h", source: "Inspection", line: 3, column: 4, endLine: 3, endColumn: 4, id: 1 }]);
    const list = shownProblems([p(1, 5, "error", "Database"), p(3, 1, "warning")], [...local, p(1, 9, "info")]);
    expect(list.map((x) => [x.line, x.column])).toEqual([[3, 4], [3, 1], [1, 9], [1, 5]]);
    expect(problemsCaption(list)).toBe("1 error, 1 warning, 2 other");
    expect(problemsCaption([])).toBe("0 errors, 0 warnings, 0 other");
    expect(markersOf(local)[0]).toMatchObject({ severity: 1, startColumn: 4, endColumn: 5, source: "Inspection" });
    expect(markersOf([{ ...p(2, 7, "error"), endLine: 4, endColumn: 1 }])[0]).toMatchObject({ severity: 8, endLineNumber: 4, endColumn: 1 });
  });
});
