import { describe, expect, it } from "vitest";
import { freshState, type Problem } from "../state";
import type { ResultTab } from "../../results/types";
import { shownProblems } from "../editor/problems";
import { isSharedKey } from "../session/sessions";
import { elapsedText } from "../Toolbar";
import { closeTabs, gridSlots, moveTab, tabTooltip } from "./resultTabs";
import { messageCopyText, messageTarget, noticesFont, problemCopyText, problemsOfSource, visibleTabs } from "./OutputArea";
import { clickSelection, copyText, EMPTY_SELECTION } from "./selection";
import { outlineOf, symbolsAt } from "./outline";
import { savedText } from "./LinePane";
import { DEFAULT_FILTER, filterHistory, sqlPreview } from "./historyFilter";
import type { HistoryEntry } from "../history/historyStore";

const tab = (resultId: number, over: Partial<ResultTab> = {}): ResultTab =>
  ({ resultId, title: `Result ${resultId}`, kind: "query", rows: [], columns: [], nulls: [], hasNextPage: false, fetchState: "complete", executedAt: 0, ...over }) as ResultTab;

const problem = (id: number, line: number, column: number, source = "Parser", severity: Problem["severity"] = "error"): Problem =>
  ({ id, line, column, endLine: line, endColumn: column + 1, source, severity, message: `p${id}` });

describe("result tabs", () => {
  const tabs = [tab(1), tab(2, { pinned: true }), tab(3), tab(4)];
  it.each<[string, number | null, number, "this" | "others" | "right" | "unpinned", number[], number | null]>([
    ["closing the current one makes the next current", 3, 3, "this", [1, 2, 4], 4],
    ["closing the last current one makes the one before current", 4, 4, "this", [1, 2, 3], 3],
    ["closing another keeps the current", 1, 3, "this", [1, 2, 4], 1],
    ["close others", 1, 3, "others", [3], 3],
    ["close to the right", 4, 2, "right", [1, 2], 2],
    ["a pinned result survives Close All Unpinned", 3, 1, "unpinned", [2], 2],
    ["no active id means the last is current", null, 4, "this", [1, 2, 3], 3],
  ])("%s", (_n, active, target, mode, left, current) => {
    const r = closeTabs(tabs, active, target, mode);
    expect(r.results.map((t) => t.resultId)).toEqual(left);
    expect(r.activeResultId).toBe(current);
  });

  it("moves a tab before another", () => {
    expect(moveTab(tabs, 4, 1).map((t) => t.resultId)).toEqual([4, 1, 2, 3]);
    expect(moveTab(tabs, 1, 4).map((t) => t.resultId)).toEqual([2, 3, 1, 4]);
  });

  it("a new grid takes the element of a result that went; shown results keep theirs", () => {
    // each step: the results shown, and the element (slot) each is drawn in after it
    const steps: [number[], Record<number, number>][] = [
      [[1], { 1: 0 }],
      [[2], { 2: 0 }], // a run's result in the place of the last run's
      [[2, 3], { 2: 0, 3: 1 }], // a pinned result beside the next run's
      [[4, 2], { 4: 1, 2: 0 }], // the next run: the pinned one keeps its own
      [[5], { 5: 0 }],
      [[6, 7, 8], { 6: 0, 7: 1, 8: 2 }],
      [[9, 10, 8], { 9: 0, 10: 1, 8: 2 }], // the lowest freed element first
      [[8], { 8: 2 }],
      [[11, 12], { 11: 2, 12: 3 }],
      [[], {}],
    ];
    const slots = new Map<number, number>();
    for (const [shown, want] of steps) expect(Object.fromEntries(gridSlots(slots, shown)), JSON.stringify(shown)).toEqual(want);
  });

  it("tooltips leave empty lines out", () => {
    const t = tab(1, { customTitle: "Mine", title: "select 1", elapsedMs: 1234, fetchMs: 12, pinned: true, sourceLine: 3, executedAt: 0 });
    const text = tabTooltip(t, { rows: 1000, hasNextPage: true, pending: 2 });
    expect(text.split("\n")).toEqual([
      "Mine", "Original name: select 1", "1,000+ rows fetched (more rows remain)", "Elapsed 1.23 s · fetch 12 ms",
      "Pinned: kept when statements run again", "2 change(s) not applied", "Statement at line 3 (select the tab to highlight it)",
    ]);
    expect(tabTooltip(tab(2, { error: "boom", elapsedMs: 5 }), { rows: 0, hasNextPage: false, pending: 0 }).split("\n")).toEqual(["Result 2", "Failed: boom", "Elapsed 5 ms"]);
    expect(tabTooltip(tab(3), { rows: 5, hasNextPage: false, totalRows: 5, pending: 0 })).toBe("Result 3\n5 rows fetched of 5");
  });
});

describe("messages and problems", () => {
  it("problems on lines 3 and 10 are listed line 10 first, then by column from the right", () => {
    const list = shownProblems([problem(1, 3, 1, "Database")], [problem(2, 10, 4), problem(3, 10, 9)]);
    expect(list.map((p) => p.id)).toEqual([3, 2, 1]);
    expect(problemsOfSource(list, "database").map((p) => p.id)).toEqual([1]);
    expect(problemsOfSource(list, "editor").map((p) => p.id)).toEqual([3, 2]);
    expect(problemCopyText(list[2])).toBe("Error Database (Ln 3, Col 1): p1");
  });

  it("a message without a line, or naming a file, does not move the caret", () => {
    expect(messageTarget({})).toBeNull();
    expect(messageTarget({ line: 4, file: "other.sql" })).toBeNull();
    expect(messageTarget({ line: 4 })).toEqual({ line: 4, column: 1 });
    const m = { id: 1, at: new Date(2026, 0, 1, 9, 5, 0).getTime(), kind: "error" as const, text: "bad", source: "Script", file: "a.sql" };
    expect(messageCopyText(m)).toMatch(/^\S.* Error: a\.sql: bad$/);
  });

  it("selects by click, Ctrl-click, Shift-click and right-click; copies in list order", () => {
    const order = [5, 4, 3, 2];
    let s = clickSelection(order, EMPTY_SELECTION, 4, "plain");
    s = clickSelection(order, s, 2, "range");
    expect([...s.keys].sort()).toEqual([2, 3, 4]);
    s = clickSelection(order, s, 3, "toggle");
    expect([...s.keys].sort()).toEqual([2, 4]);
    expect(clickSelection(order, s, 4, "context")).toBe(s);
    expect([...clickSelection(order, s, 5, "context").keys]).toEqual([5]);
    const items = order.map((k) => ({ k }));
    expect(copyText(items, (x) => x.k, (x) => `m${x.k}`, s.keys)).toBe("m4\nm2");
    expect(copyText(items, (x) => x.k, (x) => `m${x.k}`, null)).toBe("m5\nm4\nm3\nm2");
  });

  it("shows the AI Optimizer tab only when the optimizer is there", () => {
    expect(visibleTabs(false, false, "results")).toEqual(["results", "messages", "script", "dbms", "plan", "problems", "history", "outline"]);
    expect(visibleTabs(true, false, "results")).not.toContain("optimizer");
    expect(visibleTabs(true, true, "results")).toContain("optimizer");
  });
});

describe("status and toolbar texts", () => {
  it.each<[number, string]>([
    [0, "0.0 s"],
    [1250, "1.3 s"],
    [59_900, "59.9 s"],
    [65_000, "1 min 5 s"],
    [3_601_000, "60 min 1 s"],
  ])("%d ms runs as %s", (ms, text) => expect(elapsedText(ms)).toBe(text));

  it.each<[string, string, boolean]>([
    ["sql-1", "sql-1", false],
    ["sql-1", "sql-1~2", false],
    ["sql-1", "sql-2", true],
    ["sql-1", "sql-10", true],
    ["sql-1", "sql-1-x", true],
  ])("window %s with session key %s is shared: %s", (id, key, shared) => expect(isSharedKey(id, key)).toBe(shared));
});

describe("outline", () => {
  const text = [
    "--@name Monthly totals",
    "select 1;",
    "create or replace function public.f(a int) returns int language plpgsql as $$",
    "declare",
    "  total integer := 0;",
    "  label text;",
    "begin",
    "  return a;",
    "end $$;",
    "select 2;",
  ].join("\n");

  it("lists named statements, routines and their declarations", () => {
    const o = outlineOf(text);
    expect(o.map((s) => [s.name, s.detail, s.line])).toEqual([["Monthly totals", "statement", 2], ["public.f", "function", 3]]);
    expect(o[1].children.map((s) => [s.name, s.detail, s.line, s.column])).toEqual([["total", "integer", 5, 3], ["label", "text", 6, 3]]);
    const inBody = text.indexOf("return a");
    expect(symbolsAt(o, inBody).map((s) => s.name)).toEqual(["public.f"]);
    expect(symbolsAt(o, text.indexOf("total integer")).map((s) => s.name)).toEqual(["public.f", "total"]);
    expect(symbolsAt(o, text.indexOf("select 2"))).toEqual([]);
  });
});

describe("line panes and history", () => {
  it("the notices font is the chosen one, then monospaced fonts of this computer", () => {
    expect(noticesFont("Fira Code")).toBe('"Fira Code", "DejaVu Sans Mono", "Liberation Mono", monospace');
    expect(noticesFont("")).toBe('"DejaVu Sans Mono", "Liberation Mono", monospace');
    expect(noticesFont('x"; color: red')).toBe('"x color: red", "DejaVu Sans Mono", "Liberation Mono", monospace');
  });

  it("saved text ends with one line break", () => {
    expect(savedText(["a", "b"])).toBe("a\nb\n");
    expect(savedText(["a", ""])).toBe("a\n");
  });

  it("filters the history, newest first, at most 500, and previews long SQL", () => {
    const e = (i: number, over: Partial<HistoryEntry> = {}): HistoryEntry =>
      ({ id: String(i), sql: `select ${i}`, at: i, firstAt: i, count: 1, statementType: "select", connectionId: "c1", connectionName: "c", database: "", schema: "public", windowTitle: "", mode: "statement", durationMs: 1, status: "success", ...over });
    const all = [...Array.from({ length: 600 }, (_, i) => e(i)), e(900, { connectionId: "c2", status: "failed", tags: ["Audit"] })];
    const mine = filterHistory(all, DEFAULT_FILTER, "c1", 1000);
    expect(mine).toHaveLength(500);
    expect(mine[0].id).toBe("599");
    expect(filterHistory(all, { ...DEFAULT_FILTER, allConnections: true, status: "failed" }, "c1", 1000).map((x) => x.id)).toEqual(["900"]);
    expect(filterHistory(all, { ...DEFAULT_FILTER, allConnections: true, text: "audit" }, "c1", 1000).map((x) => x.id)).toEqual(["900"]);
    const long = Array.from({ length: 12 }, (_, i) => `line ${i}`).join("\n");
    expect(sqlPreview(long)).toEqual({ text: `${long.split("\n").slice(0, 8).join("\n")}…`, cut: true });
    expect(sqlPreview("select 1")).toEqual({ text: "select 1", cut: false });
  });
});

void freshState;
