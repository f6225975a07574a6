// Selection in the output area's lists: click, Ctrl-click, Shift-click and
// right-click, as sets of entry keys.

export interface ListSelection {
  keys: Set<number>;
  anchor: number | null;
}

export const EMPTY_SELECTION: ListSelection = { keys: new Set(), anchor: null };

export type ClickKind = "plain" | "toggle" | "range" | "context";

export function clickSelection(order: number[], sel: ListSelection, key: number, kind: ClickKind): ListSelection {
  if (kind === "toggle") {
    const keys = new Set(sel.keys);
    if (keys.has(key)) keys.delete(key);
    else keys.add(key);
    return { keys, anchor: key };
  }
  if (kind === "range" && sel.anchor !== null && order.includes(sel.anchor)) {
    const a = order.indexOf(sel.anchor);
    const b = order.indexOf(key);
    const [lo, hi] = a < b ? [a, b] : [b, a];
    return { keys: new Set(order.slice(lo, hi + 1)), anchor: sel.anchor };
  }
  if (kind === "context" && sel.keys.has(key)) return sel;
  return { keys: new Set([key]), anchor: key };
}

export function clickKindOf(e: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; button?: number; type?: string }): ClickKind {
  if (e.type === "contextmenu" || e.button === 2) return "context";
  if (e.shiftKey) return "range";
  if (e.ctrlKey || e.metaKey) return "toggle";
  return "plain";
}

/** The copied text of the selected entries, in list order; all of them when none is selected. */
export function copyText<T>(items: T[], keyOf: (t: T) => number, textOf: (t: T) => string, keys: Set<number> | null): string {
  return items.filter((t) => !keys || keys.has(keyOf(t))).map(textOf).join("\n");
}
