import { describe, expect, it } from "vitest";
import { columnKinds } from "./columns";
import { decimalText, divideDecimal, parseDecimal, sumDecimals } from "./decimal";
import { matchesTree, ruleColors } from "./filter";
import { groupItems } from "./grouping";
import { layoutKey } from "./layouts";
import { cycleSort, rowOrder } from "./sort";
import { aggregate, localDistinct, selectionSummary } from "./totals";
import { makeTab } from "./testResult";
import { findMatches, compareResults } from "./find";
import type { Condition, ConditionNode } from "./types";
import { NULL_MARKER } from "./types";
import { viewOfNewResult } from "./views";

const dec = (xs: string[]) => xs.map((x) => parseDecimal(x)!);

describe("decimal arithmetic", () => {
  it.each([
    ["sum", ["0.1", "0.2"], "0.3"],
    ["sum", ["123456789012345678901234567890.5", "0.5"], "123456789012345678901234567891"],
    ["avg", ["1", "2"], "1.5"],
    ["avg", ["1", "1", "2"], "1.333333333333"],
    ["avg", ["-1", "-1", "-2"], "-1.333333333333"],
    ["avg", ["0.01", "0.02"], "0.015"],
  ])("%s of %j is %s", (op, xs, want) => {
    const s = sumDecimals(dec(xs));
    expect(decimalText(op === "sum" ? s : divideDecimal(s, xs.length))).toBe(want);
  });
  it("reads exponents and rejects what is no number", () => {
    expect(decimalText(parseDecimal("1.5E3")!)).toBe("1500");
    expect(decimalText(parseDecimal(" -.25 ")!)).toBe("-0.25");
    for (const t of ["NaN", "Infinity", "1.2.3", "", "0x10"]) expect(parseDecimal(t)).toBeNull();
  });
});

describe("local sort", () => {
  const tab = makeTab(["n:num"], [["10"], ["9"], ["-1.5"], [null]]);
  const values = (t: typeof tab) => rowOrder(t).map((i) => (t.nulls.at(i).length ? "NULL" : t.rows.cell(i, 0)));
  it.each([
    ["asc", "default", ["-1.5", "9", "10", "NULL"]],
    ["desc", "default", ["NULL", "10", "9", "-1.5"]],
    ["asc", "first", ["NULL", "-1.5", "9", "10"]],
    ["desc", "last", ["10", "9", "-1.5", "NULL"]],
  ] as const)("%s with NULLs %s", (direction, nulls, want) => {
    expect(values({ ...tab, view: { ...tab.view, sort: [{ column: 0, direction, nulls }] } })).toEqual(want);
  });
  it("compares text by code units and keeps the original order of equal rows", () => {
    const t = makeTab(["s:text", "i:int"], [["b", "1"], ["B", "2"], ["a", "3"], ["b", "4"]]);
    const order = rowOrder({ ...t, view: { ...t.view, sort: [{ column: 0, direction: "asc", nulls: "default" }] } });
    expect(order.map((i) => t.rows.cell(i, 1))).toEqual(["2", "3", "1", "4"]);
  });
  it("header double-clicks cycle; with Alt keys are added, flipped, removed", () => {
    let keys = cycleSort([], 2, false);
    expect(keys).toEqual([{ column: 2, direction: "asc", nulls: "default" }]);
    keys = cycleSort(keys, 2, false);
    expect(keys[0].direction).toBe("desc");
    expect(cycleSort(keys, 2, false)).toEqual([]);
    let multi = cycleSort(cycleSort([], 0, true), 1, true);
    expect(multi.map((k) => k.column)).toEqual([0, 1]);
    multi = cycleSort(multi, 0, true);
    expect(multi[0].direction).toBe("desc");
    expect(cycleSort(multi, 0, true).map((k) => k.column)).toEqual([1]);
  });
});

describe("local filter", () => {
  const tab = makeTab(
    ["name:text", "amount:num", "day:date", "note:text"],
    [
      ["Alice", "10.50", "2026-01-05", "line one\nline two"],
      ["bob", "9", "2025-12-31", "50% off"],
      ["ALICE", "100", "2026-02-01", null],
      [null, null, null, "a_b"],
    ],
  );
  const kinds = columnKinds(tab);
  const rows = (node: ConditionNode) => tab.rows.map((_, i) => i).filter((i) => matchesTree(tab, kinds, node, i));
  const c = (column: number, operator: Condition["operator"], extra: Partial<Condition> = {}): Condition => ({ kind: "condition", column, operator, ...extra });
  it.each<[string, ConditionNode, number[]]>([
    ["= on text ignores case", c(0, "=", { value: "alice" }), [0, 2]],
    ["= case-sensitive", c(0, "=", { value: "alice", caseSensitive: true }), []],
    ["<> skips NULL", c(0, "<>", { value: "alice" }), [1]],
    ["> on numbers is numeric", c(1, ">", { value: "9.5" }), [0, 2]],
    ["between numbers", c(1, "between", { value: "9", value2: "10.5" }), [0, 1]],
    ["date >= a day", c(2, ">=", { value: "2026-01-01" }), [0, 2]],
    ["date <= a day", c(2, "<=", { value: "2025-12-31" }), [1]],
    ["like spans line breaks", c(3, "like", { value: "line%two" }), [0]],
    ["like _ is one character", c(3, "like", { value: "a_b" }), [3]],
    ["contains a literal %", c(3, "contains", { value: "50%" }), [1]],
    ["in with the NULL marker", c(0, "in", { values: ["bob", NULL_MARKER] }), [1, 3]],
    ["notIn", c(0, "notIn", { values: ["bob", NULL_MARKER] }), [0, 2]],
    ["isNull", c(3, "isNull"), [2]],
    ["or group", { kind: "group", join: "or", items: [c(1, "=", { value: "9" }), c(1, "=", { value: "100" })] }, [1, 2]],
    ["and group", { kind: "group", join: "and", items: [c(0, "startsWith", { value: "a" }), c(1, "<", { value: "50" })] }, [0]],
    ["empty group keeps all", { kind: "group", join: "and", items: [] }, [0, 1, 2, 3]],
  ])("%s", (_, node, want) => {
    expect(rows(node)).toEqual(want);
  });
  it("colour rules: the first rule per target wins, rows and cells apart", () => {
    const rules = [
      { enabled: false, scope: "row" as const, condition: c(0, "isNotNull"), color: "Red" as const },
      { enabled: true, scope: "cell" as const, condition: c(1, ">", { value: "5" }), color: "Green" as const },
      { enabled: true, scope: "cell" as const, condition: c(1, ">", { value: "50" }), color: "Blue" as const },
      { enabled: true, scope: "row" as const, condition: c(0, "=", { value: "bob" }), color: "Yellow" as const },
    ];
    expect(ruleColors(tab, kinds, rules, 2, 4)).toEqual({ row: undefined, cells: new Map([[1, "Green"]]) });
    expect(ruleColors(tab, kinds, rules, 1, 4).row).toBe("Yellow");
  });
});

describe("grouping, totals and summaries", () => {
  const tab = makeTab(["dept:text", "pay:num"], [["b", "10"], ["a", "1"], ["b", "2.5"], [null, "4"], ["a", null]]);
  const kinds = columnKinds(tab);
  const all = [0, 1, 2, 3, 4];
  it("groups by value with NULL last, collapsed groups hide their rows", () => {
    const items = groupItems(tab, kinds, all, [0], new Set(["\u0001a"]));
    expect(items.map((i) => (i.kind === "group" ? `${i.value || "NULL"}(${i.rows.length})${i.collapsed ? "-" : ""}` : i.row))).toEqual([
      "a(2)-", "b(2)", 0, 2, "NULL(1)", 3,
    ]);
    expect((items[4] as { key: string }).key).toBe("\u0001" + NULL_MARKER);
  });
  it.each([
    ["count", "5"], ["countValues", "4"], ["countDistinct", "4"], ["sum", "17.5"], ["avg", "4.375"],
    ["min", "1"], ["max", "10"], ["median", "3.25"], ["variance", "15.5625"], ["stddev", "3.94493345951487"],
  ] as const)("%s of pay is %s", (agg, want) => {
    expect(aggregate(tab, kinds, all, 1, agg)).toBe(want);
  });
  it("aggregates of no values are empty, and a single value has no spread", () => {
    expect(aggregate(tab, kinds, [4], 1, "sum")).toBe("");
    expect(aggregate(tab, kinds, [0], 1, "stddev")).toBe("0");
  });
  it("summarises a selection and lists distinct values NULL first", () => {
    expect(selectionSummary(tab, kinds, [[0, 1], [1, 1], [4, 1], [0, 0]])).toEqual({
      cells: 4, values: 3, distinct: 3, numeric: 2, sum: "11", avg: "5.5", min: "1", max: "10",
    });
    expect(localDistinct(tab, kinds, all, 1).values.map((v) => v.value)).toEqual([NULL_MARKER, "1", "2.5", "4", "10"]);
  });
});

describe("find and compare", () => {
  const tab = makeTab(["a:text", "b:text"], [["Apple", "pear"], ["apple pie", "x"], ["grape", null]]);
  const text = (r: number, c: number) => tab.rows.cell(r, c);
  it.each([
    ["apple", { caseSensitive: false, wholeValue: false, regex: false }, 2],
    ["apple", { caseSensitive: true, wholeValue: false, regex: false }, 1],
    ["apple", { caseSensitive: false, wholeValue: true, regex: false }, 1],
    ["p.a", { caseSensitive: false, wholeValue: false, regex: true }, 1],
    ["ap+le", { caseSensitive: false, wholeValue: true, regex: true }, 1],
    ["(", { caseSensitive: false, wholeValue: false, regex: true }, 0],
  ])("%s %j finds %i", (q, o, n) => {
    expect(findMatches([0, 1, 2], [0, 1], text, q, o)).toHaveLength(n);
  });
  it("pairs rows by key, lists unmatched ones, and sees NULL against text as a difference", () => {
    const a = makeTab(["id:int", "v:text"], [["1", "x"], ["2", null], ["3", "z"]]);
    const b = makeTab(["id:int", "v:text"], [["2", ""], ["1", "x"], ["4", "w"]]);
    expect(compareResults(a, b, ["id"])).toEqual([
      { left: 0, right: 1, differing: [] },
      { left: 1, right: 0, differing: [1] },
      { left: 2, differing: [] },
      { right: 2, differing: [] },
    ]);
    expect(compareResults(a, b, []).map((p) => p.differing.length)).toEqual([2, 2, 2]);
  });
});

describe("layouts and views of new results", () => {
  it("the layout key ignores comments, case and spacing, not column order", () => {
    const k = layoutKey("select a, b -- the two\n  FROM t;", ["a", "b"]);
    expect(layoutKey("SELECT  A,\tB\nfrom T", ["a", "b"])).toBe(k);
    expect(layoutKey("select a, b from t", ["b", "a"])).not.toBe(k);
    expect(layoutKey("select '--x' from t", ["a"])).toContain("'--X'");
  });
  it("maps a previous view by column name or starts fresh", () => {
    const prev = { columns: ["a", "b", "c"], view: { ...makeTab(["a", "b", "c"], []).view, order: [2, 0, 1], hidden: [1], widths: { 0: 90, 2: 50 }, formats: { 0: { decimals: 2 } }, frozenLeft: 1 } };
    const kept = viewOfNewResult(["c", "x", "a"], prev, true, undefined).view;
    expect(kept.order).toEqual([0, 2, 1]);
    expect(kept.widths).toEqual({ 2: 90, 0: 50 });
    expect(kept.frozenLeft).toBe(0);
    const reset = viewOfNewResult(["c", "x", "a"], prev, false, undefined);
    expect(reset.view.order).toEqual([0, 1, 2]);
    expect(reset.view.widths).toEqual({ 2: 90, 0: 50 });
    expect(reset.askFormats).toBe(true);
    const same = viewOfNewResult(["a", "b", "c"], { ...prev, view: { ...prev.view, collapsedGroups: ["x"] } }, true, undefined).view;
    expect(same.hidden).toEqual([1]);
    expect(same.collapsedGroups).toEqual([]);
  });
});
