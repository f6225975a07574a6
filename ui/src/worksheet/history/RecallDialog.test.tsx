import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { HistoryStore, type HistoryEntry } from "./historyStore";
import { exportScope, openRecallDialog, tooltip, TOOLTIP_DELAY_MS, type RecallActions } from "./RecallDialog";
import { clampShare, keepPreviewShare, PREVIEW_SHARE, shareAfterKey, shareAtPointer } from "./recallLayout";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const T0 = 1_700_000_000_000;
const entry = (i: number, sql: string): HistoryEntry => ({
  id: `e${i}`, sql, at: T0 + i * 60_000, firstAt: T0 + i * 60_000, count: 1, statementType: "SELECT", connectionId: "c1",
  connectionName: "Local", database: "localhost:5432/app", schema: "public", windowTitle: "SQL Window 1", mode: "statement",
  durationMs: 5, status: "success",
});
const SEEDED = [
  entry(1, "select 1 as oldest"),
  entry(2, "select\n  a,\n  b,\n  c\nfrom t"),
  entry(3, "select 3 as newest"),
];

// jsdom lays nothing out: the list and the dialog get a size so rows are drawn and shares are measured
const sizes = { clientHeight: 400, clientWidth: 1000 };
const saved = new Map<string, PropertyDescriptor | undefined>();
beforeEach(() => {
  for (const k of Object.keys(sizes) as (keyof typeof sizes)[]) {
    saved.set(k, Object.getOwnPropertyDescriptor(HTMLElement.prototype, k));
    Object.defineProperty(HTMLElement.prototype, k, { configurable: true, get: () => sizes[k] });
  }
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ left: 0, top: 0, width: 1000, height: 500, right: 1000, bottom: 500, x: 0, y: 0, toJSON: () => ({}) } as DOMRect);
  vi.useFakeTimers();
  keepPreviewShare(PREVIEW_SHARE);
});
afterEach(async () => {
  await act(async () => document.querySelector<HTMLButtonElement>(".tazlo-dialog-footer button:last-child")?.click());
  for (const [k, d] of saved) if (d) Object.defineProperty(HTMLElement.prototype, k, d);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

interface Opened {
  calls: { recall: string[]; exports: [string, string[]][] };
}

async function open(prefs: Record<string, unknown> = {}): Promise<Opened> {
  const store = new HistoryStore({ pref: () => undefined, load: async () => JSON.stringify({ version: 1, entries: SEEDED }), save: async () => {}, now: () => T0 + 3_600_000 });
  await store.load();
  const calls: Opened["calls"] = { recall: [], exports: [] };
  const actions: RecallActions = {
    recall: async (text) => {
      calls.recall.push(text);
      return false;
    },
    copy: async () => {},
    confirm: async () => true,
    choose: async () => null,
    exportEntries: async (kind, entries) => void calls.exports.push([kind, entries.map((e) => e.id)]),
    setStatus: () => {},
    pref: (k) => prefs[k],
    prompt: async () => null,
    format: (s) => s,
    setPref: () => {},
  };
  await act(async () => openRecallDialog(store, { windowId: "w1", connectionId: "c1", database: null, schema: null }, actions));
  return { calls };
}

const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T & HTMLElement>(sel);
const all = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];
const rowOf = (sql: string) => all(".tazlo-recall-row").find((r) => r.querySelector(".tazlo-recall-sql")?.textContent === sql.replace(/\s+/g, " "))!;

async function fire(el: Element, type: string, init: MouseEventInit = {}) {
  await act(async () => void el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, ...init })));
}
async function key(el: Element, k: string, init: KeyboardEventInit = {}) {
  await act(async () => void el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init })));
}
async function wait(ms: number) {
  await act(async () => void vi.advanceTimersByTime(ms));
}

type Step = ["move", string] | ["wait", number] | ["leave", string] | ["press", string];

describe("the row tooltip", () => {
  const two = SEEDED[1].sql;
  it.each<[string, Record<string, unknown>, Step[], string | null]>([
    ["shows the statement after resting 450 ms", {}, [["move", two], ["wait", TOOLTIP_DELAY_MS]], two],
    ["not a moment before", {}, [["move", two], ["wait", TOOLTIP_DELAY_MS - 1]], null],
    ["moving to another row starts the wait again", {}, [["move", two], ["wait", 300], ["move", SEEDED[0].sql], ["wait", 300]], null],
    ["and then shows that row's statement", {}, [["move", two], ["wait", 300], ["move", SEEDED[0].sql], ["wait", TOOLTIP_DELAY_MS]], SEEDED[0].sql],
    ["leaving the row hides it", {}, [["move", two], ["wait", TOOLTIP_DELAY_MS], ["leave", two]], null],
    ["a press on the row hides it", {}, [["move", two], ["wait", TOOLTIP_DELAY_MS], ["press", two]], null],
    ["leaving before the wait is over shows nothing", {}, [["move", two], ["wait", 200], ["leave", two], ["wait", 1000]], null],
    ["turned off in the preferences", { "sql.history.tooltip": false }, [["move", two], ["wait", 1000]], null],
    ["cut to the preferred number of lines", { "sql.history.tooltipLines": 2 }, [["move", two], ["wait", TOOLTIP_DELAY_MS]], "select\n  a,\n… 3 more lines (27 characters)"],
  ])("%s", async (_n, prefs, steps, shown) => {
    await open(prefs);
    for (const [what, arg] of steps) {
      if (what === "wait") await wait(arg);
      else if (what === "move") await fire(rowOf(arg), "pointermove", { clientX: 200, clientY: 100 });
      else if (what === "leave") await fire(rowOf(arg), "pointerout", { relatedTarget: document.body });
      else await fire(rowOf(arg), "pointerdown");
    }
    expect(q("[role=tooltip]")?.textContent ?? null).toBe(shown);
    if (shown) expect(q("[role=tooltip]")!.id).toBe(rowOf(steps[steps.length - 2][1] as string).getAttribute("aria-describedby"));
  });

  it.each<[string, string, number, string]>([
    ["short: whole", "select 1", 15, "select 1"],
    ["more lines than shown", "a\nb\nc", 1, "a\n… 2 more lines (5 characters)"],
    ["one line more", "a\nb", 1, "a\n… 1 more line (3 characters)"],
    ["one long line, cut at 4000 characters", "x".repeat(4500), 15, `${"x".repeat(4000)}\n… more (4500 characters)`],
  ])("text: %s", (_n, sql, lines, text) => expect(tooltip(sql, lines)).toBe(text));
});

describe("the preview's place and size", () => {
  const box = { left: 100, top: 50, width: 1000, height: 400 };
  it.each<[string, () => number | null, number | null]>([
    ["at the pointer, on the right", () => shareAtPointer("right", box, 650, 0), 45],
    ["at the pointer, at the bottom", () => shareAtPointer("bottom", box, 0, 350), 25],
    ["never below 15 %", () => shareAtPointer("right", box, 1090, 0), 15],
    ["never above 80 %", () => shareAtPointer("bottom", box, 0, 0), 80],
    ["a box of no size keeps the first size", () => shareAtPointer("right", { ...box, width: 0 }, 10, 0), 45],
    ["Left grows the right preview by 24 pixels", () => shareAfterKey("right", "ArrowLeft", 45, 1000), 47.4],
    ["Right shrinks it", () => shareAfterKey("right", "ArrowRight", 45, 1000), 42.6],
    ["Up grows the bottom preview", () => shareAfterKey("bottom", "ArrowUp", 45, 400), 51],
    ["Left does nothing to the bottom preview", () => shareAfterKey("bottom", "ArrowLeft", 45, 400), null],
    ["the keys stop at the bounds", () => shareAfterKey("right", "ArrowLeft", 79, 1000), 80],
    ["not a number: the first size", () => clampShare(Number.NaN), 45],
  ])("%s", (_n, got, want) => {
    const v = got();
    if (want === null) expect(v).toBeNull();
    else expect(v).toBeCloseTo(want, 6);
  });

  it.each<[string, unknown, string, string]>([
    ["right by default", undefined, "right", "vertical"],
    ["bottom when preferred", "bottom", "bottom", "horizontal"],
    ["an unknown value: right", "left", "right", "vertical"],
  ])("%s", async (_n, pref, place, orientation) => {
    await open({ "sql.history.previewPosition": pref });
    expect(q(".tazlo-recall-main")!.dataset.preview).toBe(place);
    expect(q("[role=separator]")!.getAttribute("aria-orientation")).toBe(orientation);
    expect(q(".tazlo-recall-side")!.style.flexBasis).toBe("45%");
  });

  it("is dragged, moved by keys and kept when the dialog opens again", async () => {
    await open();
    const bar = q("[role=separator]")!;
    await fire(bar, "pointerdown", { button: 0, clientX: 550 });
    await act(async () => void window.dispatchEvent(new MouseEvent("pointermove", { clientX: 700, clientY: 10 })));
    await act(async () => void window.dispatchEvent(new MouseEvent("pointerup", { clientX: 700 })));
    expect(q(".tazlo-recall-side")!.style.flexBasis).toBe("30%");
    // the list's own arrow keys do not move the selection while the bar has them
    const selected = q("[aria-selected=true]")!.textContent;
    await key(bar, "ArrowLeft");
    expect(Number(bar.getAttribute("aria-valuenow"))).toBe(32);
    expect(q("[aria-selected=true]")!.textContent).toBe(selected);
    await act(async () => q<HTMLButtonElement>(".tazlo-dialog-footer button:last-child")!.click());
    await open({ "sql.history.previewPosition": "bottom" });
    expect(q("[role=separator]")!.getAttribute("aria-valuenow")).toBe("32");
    await fire(q("[role=separator]")!, "dblclick");
    expect(q(".tazlo-recall-side")!.style.flexBasis).toBe("45%");
  });
});

describe("the Export menu", () => {
  it.each<[string, number, string, string[]]>([
    ["nothing chosen: the listed entries", 0, "3 listed", ["e1", "e2", "e3"]],
    ["one chosen: still the listed entries", 1, "3 listed", ["e1", "e2", "e3"]],
    ["several chosen: those, oldest first", 2, "2 selected", ["e2", "e3"]],
  ])("%s", (_n, chosen, label, ids) => {
    const listed = [...SEEDED].reverse();
    const s = exportScope(listed.slice(0, chosen), listed);
    expect([s.label, s.entries.map((e) => e.id)]).toEqual([label, ids]);
  });

  it.each<[string, string, boolean, string, [string, string[]]]>([
    ["CSV of the listed entries", "csv", false, "CSV (3 listed)…", ["csv", ["e1", "e2", "e3"]]],
    ["SQL script of the listed entries", "sql", false, "SQL script (3 listed)…", ["sql", ["e1", "e2", "e3"]]],
    ["CSV of two selected entries", "csv", true, "CSV (2 selected)…", ["csv", ["e2", "e3"]]],
    ["SQL script of two selected entries", "sql", true, "SQL script (2 selected)…", ["sql", ["e2", "e3"]]],
  ])("%s", async (_n, kind, two, text, call) => {
    const { calls } = await open();
    if (two) await fire(rowOf(SEEDED[1].sql), "click", { ctrlKey: true });
    const button = all(".tazlo-recall-tools button").find((b) => b.getAttribute("aria-haspopup") === "menu")!;
    expect(button.textContent).toBe("Export");
    expect(all(".tazlo-recall-tools button").filter((b) => /CSV|SQL script/.test(b.textContent ?? ""))).toEqual([]);
    await act(async () => button.click());
    expect(button.getAttribute("aria-expanded")).toBe("true");
    expect(all("[role=menu][aria-label=Export] [role=menuitem]").map((b) => b.textContent)).toEqual(
      two ? ["CSV (2 selected)…", "SQL script (2 selected)…"] : ["CSV (3 listed)…", "SQL script (3 listed)…"]);
    const item = q(`[role=menuitem][data-export=${kind}]`)!;
    expect(item.textContent).toBe(text);
    await act(async () => item.click());
    expect(calls.exports).toEqual([call]);
    expect(q("[role=menu][aria-label=Export]")).toBeNull();
  });

  it("keys: arrows move in the menu, Escape closes only the menu, Enter on a button never recalls", async () => {
    const { calls } = await open();
    const button = q("[aria-haspopup=menu]")!;
    await act(async () => button.click());
    expect(document.activeElement?.textContent).toBe("CSV (3 listed)…");
    await key(document.activeElement!, "ArrowDown");
    expect(document.activeElement?.textContent).toBe("SQL script (3 listed)…");
    await key(document.activeElement!, "ArrowDown");
    expect(document.activeElement?.textContent).toBe("CSV (3 listed)…");
    await key(document.activeElement!, "Escape");
    expect(q("[role=menu][aria-label=Export]")).toBeNull();
    expect(q(".tazlo-recall")).not.toBeNull();
    expect(document.activeElement).toBe(button);
    await key(button, "Enter");
    expect(calls.recall).toEqual([]);
    // a press elsewhere in the dialog closes the menu
    await act(async () => button.click());
    await fire(q(".tazlo-recall-count")!, "pointerdown");
    expect(q("[role=menu][aria-label=Export]")).toBeNull();
  });
});
