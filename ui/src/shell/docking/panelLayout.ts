// The arrangement of the six tool panels on the two sides, and the pure
// operations on it. Stored as `workspace.panels.layout`.

export type Side = "left" | "right";
export type PanelId = "objects" | "templates" | "files" | "windows" | "assistant" | "reports";

export interface HiddenPanel {
  id: PanelId;
  side: Side;
}

export interface PanelLayout {
  left: PanelId[];
  right: PanelId[];
  hidden: HiddenPanel[];
  active: { left: PanelId | null; right: PanelId | null };
}

export const PANEL_TITLES: Readonly<Record<PanelId, string>> = {
  objects: "Objects",
  templates: "Templates",
  files: "Files",
  windows: "Open Windows",
  assistant: "AI Assistant",
  reports: "Reports",
};

export const PANEL_IDS = Object.keys(PANEL_TITLES) as PanelId[];

export const DEFAULT_SIDE: Readonly<Record<PanelId, Side>> = {
  objects: "left",
  templates: "left",
  files: "left",
  windows: "right",
  assistant: "right",
  reports: "right",
};

export const MIN_PANEL_WIDTH = 220;
export const MAX_PANEL_WIDTH = 640;

export function clampPanelWidth(width: unknown, fallback = 280): number {
  const n = typeof width === "number" && Number.isFinite(width) ? width : typeof width === "string" && width.trim() !== "" && Number.isFinite(Number(width)) ? Number(width) : fallback;
  return Math.min(MAX_PANEL_WIDTH, Math.max(MIN_PANEL_WIDTH, Math.round(n)));
}

export function defaultLayout(excluded: ReadonlySet<PanelId> = new Set()): PanelLayout {
  const keep = (ids: PanelId[]) => ids.filter((id) => !excluded.has(id));
  const left = keep(["objects", "templates", "files"]);
  const right = keep(["windows", "assistant", "reports"]);
  return { left, right, hidden: [], active: { left: left[0] ?? null, right: right[0] ?? null } };
}

export const LAYOUT_NOT_OBJECT = "The panel layout must be an object.";
export const LAYOUT_NEEDS_LISTS = "The panel layout needs left and right panel lists.";

const isPanelId = (v: unknown): v is PanelId => typeof v === "string" && Object.prototype.hasOwnProperty.call(PANEL_TITLES, v);

/** A stored layout made sound: the default when it is not usable, else cleaned up. */
export function normalizeLayout(stored: unknown, excluded: ReadonlySet<PanelId> = new Set()): { layout: PanelLayout; error: string | null } {
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return { layout: defaultLayout(excluded), error: LAYOUT_NOT_OBJECT };
  const s = stored as Record<string, unknown>;
  if (!Array.isArray(s.left) || !Array.isArray(s.right)) return { layout: defaultLayout(excluded), error: LAYOUT_NEEDS_LISTS };
  const seen = new Set<PanelId>();
  const take = (v: unknown): PanelId | null => {
    if (!isPanelId(v) || seen.has(v) || excluded.has(v)) return null;
    seen.add(v);
    return v;
  };
  const left = s.left.map(take).filter((x): x is PanelId => x != null);
  const right = s.right.map(take).filter((x): x is PanelId => x != null);
  const hidden: HiddenPanel[] = [];
  for (const h of Array.isArray(s.hidden) ? s.hidden : []) {
    const raw: Record<string, unknown> = h && typeof h === "object" ? (h as Record<string, unknown>) : { id: h };
    const id = take(raw.id);
    if (id) hidden.push({ id, side: raw.side === "right" ? "right" : "left" });
  }
  for (const id of PANEL_IDS) {
    if (seen.has(id) || excluded.has(id)) continue;
    (DEFAULT_SIDE[id] === "left" ? left : right).push(id);
  }
  const act = s.active && typeof s.active === "object" ? (s.active as Record<string, unknown>) : {};
  const pick = (v: unknown, list: PanelId[]) => (isPanelId(v) && list.includes(v) ? v : list[0] ?? null);
  return { layout: { left, right, hidden, active: { left: pick(act.left, left), right: pick(act.right, right) } }, error: null };
}

export function sideOf(layout: PanelLayout, id: PanelId): Side | null {
  if (layout.left.includes(id)) return "left";
  if (layout.right.includes(id)) return "right";
  return null;
}

function withActiveFixed(l: PanelLayout): PanelLayout {
  const fix = (a: PanelId | null, list: PanelId[]) => (a && list.includes(a) ? a : list[0] ?? null);
  return { ...l, active: { left: fix(l.active.left, l.left), right: fix(l.active.right, l.right) } };
}

/** Makes a panel active on its side; a hidden one goes back to the end of the side it was hidden from. */
export function showPanel(layout: PanelLayout, id: PanelId): { layout: PanelLayout; side: Side } | null {
  const side = sideOf(layout, id);
  if (side) return { layout: { ...layout, active: { ...layout.active, [side]: id } }, side };
  const h = layout.hidden.find((x) => x.id === id);
  if (!h) return null;
  const next: PanelLayout = {
    ...layout,
    [h.side]: [...layout[h.side], id],
    hidden: layout.hidden.filter((x) => x.id !== id),
    active: { ...layout.active, [h.side]: id },
  };
  return { layout: next, side: h.side };
}

export function hidePanel(layout: PanelLayout, id: PanelId): PanelLayout {
  const side = sideOf(layout, id);
  if (!side) return layout;
  const list = layout[side];
  const idx = list.indexOf(id);
  const rest = list.filter((x) => x !== id);
  const active = layout.active[side] === id ? rest[Math.min(idx, rest.length - 1)] ?? null : layout.active[side];
  return withActiveFixed({ ...layout, [side]: rest, hidden: [...layout.hidden, { id, side }], active: { ...layout.active, [side]: active } });
}

/**
 * Moves a panel to a side at an index counted in the list as it stands
 * before the move (so within one list an index after the old place counts one
 * less). The panel becomes active there.
 */
export function movePanel(layout: PanelLayout, id: PanelId, side: Side, index: number): PanelLayout {
  const from = sideOf(layout, id);
  let target = index;
  if (from === side) {
    const old = layout[side].indexOf(id);
    if (target > old) target -= 1;
  }
  const next: PanelLayout = {
    left: layout.left.filter((x) => x !== id),
    right: layout.right.filter((x) => x !== id),
    hidden: layout.hidden.filter((x) => x.id !== id),
    active: { ...layout.active },
  };
  const list = next[side];
  target = Math.max(0, Math.min(target, list.length));
  list.splice(target, 0, id);
  next.active[side] = id;
  return withActiveFixed(next);
}

export function selectPanel(layout: PanelLayout, side: Side, id: PanelId): PanelLayout {
  if (!layout[side].includes(id)) return layout;
  return { ...layout, active: { ...layout.active, [side]: id } };
}

/** Leaves excluded panels out of a layout (while the AI Assistant is off, for instance). */
export function withoutPanels(layout: PanelLayout, excluded: ReadonlySet<PanelId>): PanelLayout {
  if (excluded.size === 0) return layout;
  return withActiveFixed({
    left: layout.left.filter((x) => !excluded.has(x)),
    right: layout.right.filter((x) => !excluded.has(x)),
    hidden: layout.hidden.filter((x) => !excluded.has(x.id)),
    active: layout.active,
  });
}

/** Index to drop at in a tab row: the number of tabs whose middle lies before the pointer. */
export function dropIndex(middles: number[], pointer: number): number {
  return middles.filter((m) => m < pointer).length;
}
