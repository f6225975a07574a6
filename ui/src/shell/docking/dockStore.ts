// Docked side panels: the layout, each side's shown/pinned/width state and
// the one auto-hide flyout. Changes are remembered in the workspace scope of
// the preferences while `workspace.panels.rememberState` is on.
import { create } from "zustand";
import { getPreference, resetKeys, setPreferences, subscribePreferences } from "../preferenceSource";
import { setStatus } from "../services/messages";
import {
  PANEL_TITLES,
  clampPanelWidth,
  defaultLayout,
  hidePanel as hideIn,
  movePanel as moveIn,
  normalizeLayout,
  selectPanel,
  showPanel as showIn,
  sideOf,
  withoutPanels,
  type PanelId,
  type PanelLayout,
  type Side,
} from "./panelLayout";

export interface SideState {
  visible: boolean;
  pinned: boolean;
  width: number;
}

export interface DockState {
  layout: PanelLayout;
  left: SideState;
  right: SideState;
  flyout: { side: Side; id: PanelId } | null;
  excluded: ReadonlySet<PanelId>;
  /** A panel being dragged; the target while over a drop zone. */
  drag: { id: PanelId; x: number; y: number; target: { side: Side; index: number } | null } | null;
}

const KEYS = {
  layout: "workspace.panels.layout",
  leftVisible: "workspace.panels.left.visible",
  rightVisible: "workspace.panels.right.visible",
  leftPinned: "workspace.panels.left.pinned",
  rightPinned: "workspace.panels.right.pinned",
  leftWidth: "workspace.layout.leftPanelWidth",
  rightWidth: "workspace.layout.rightPanelWidth",
} as const;

const DEFAULT_WIDTH = 280;

function defaultSides(): { left: SideState; right: SideState } {
  return {
    left: { visible: true, pinned: true, width: DEFAULT_WIDTH },
    right: { visible: true, pinned: true, width: DEFAULT_WIDTH },
  };
}

export const useDock = create<DockState>(() => ({
  layout: defaultLayout(),
  ...defaultSides(),
  flyout: null,
  excluded: new Set<PanelId>(),
  drag: null,
}));

const st = () => useDock.getState();
const bool = (v: unknown, d: boolean) => (typeof v === "boolean" ? v : d);

/** The stored state as it should be at start. */
export function loadDockState(excluded: ReadonlySet<PanelId> = new Set()): Pick<DockState, "layout" | "left" | "right"> {
  const restore = bool(getPreference("workspace.layout.restoreOnStartup"), true);
  const d = defaultSides();
  const left: SideState = {
    visible: restore ? bool(getPreference(KEYS.leftVisible), true) : d.left.visible,
    pinned: bool(getPreference(KEYS.leftPinned), true),
    width: restore ? clampPanelWidth(getPreference(KEYS.leftWidth), DEFAULT_WIDTH) : d.left.width,
  };
  const right: SideState = {
    visible: restore ? bool(getPreference(KEYS.rightVisible), true) : d.right.visible,
    pinned: bool(getPreference(KEYS.rightPinned), true),
    width: restore ? clampPanelWidth(getPreference(KEYS.rightWidth), DEFAULT_WIDTH) : d.right.width,
  };
  const stored = getPreference(KEYS.layout);
  let { layout, error } = stored == null ? { layout: defaultLayout(excluded), error: null } : normalizeLayout(stored, excluded);
  if (error) console.warn(`[Tazlo IDE] ${error}`);
  if (!bool(getPreference("workspace.panels.rememberState"), true)) {
    const tab = getPreference<string>("workspace.panels.left.defaultTab");
    const side = typeof tab === "string" ? sideOf(layout, tab as PanelId) : null;
    if (side) layout = selectPanel(layout, side, tab as PanelId);
  }
  return { layout, left, right };
}

let lastWritten: Record<string, string> = {};

function persist(): void {
  if (!bool(getPreference("workspace.panels.rememberState"), true)) return;
  const s = st();
  const values: Record<string, unknown> = {
    [KEYS.layout]: s.layout,
    [KEYS.leftVisible]: s.left.visible,
    [KEYS.rightVisible]: s.right.visible,
    [KEYS.leftPinned]: s.left.pinned,
    [KEYS.rightPinned]: s.right.pinned,
  };
  const changed: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(values)) {
    const json = JSON.stringify(v);
    if (JSON.stringify(getPreference(k) ?? null) !== json) changed[k] = v;
    lastWritten[k] = json;
  }
  if (Object.keys(changed).length) void setPreferences(changed, "workspace");
}

function update(patch: Partial<DockState>, save = true): void {
  useDock.setState(patch);
  if (save) persist();
}

function sidePatch(side: Side, patch: Partial<SideState>): Partial<DockState> {
  return { [side]: { ...st()[side], ...patch } } as Partial<DockState>;
}

export function initDock(excluded: ReadonlySet<PanelId> = new Set()): () => void {
  const loaded = loadDockState(excluded);
  lastWritten = {};
  useDock.setState({ ...loaded, excluded, flyout: null, drag: null });
  // Follow width and shown changes made elsewhere (the Preferences dialog).
  return subscribePreferences(() => {
    const s = st();
    const next: Partial<DockState> = {};
    for (const side of ["left", "right"] as const) {
      const width = clampPanelWidth(getPreference(side === "left" ? KEYS.leftWidth : KEYS.rightWidth), DEFAULT_WIDTH);
      const visible = bool(getPreference(side === "left" ? KEYS.leftVisible : KEYS.rightVisible), true);
      if (width !== s[side].width || visible !== s[side].visible) next[side] = { ...s[side], width, visible };
    }
    if (Object.keys(next).length) useDock.setState(next);
  });
}

export function setExcludedPanels(excluded: ReadonlySet<PanelId>): void {
  const s = st();
  const same = excluded.size === s.excluded.size && [...excluded].every((x) => s.excluded.has(x));
  if (same) return;
  // Bring back a panel that is no longer excluded at the end of its default side.
  const { layout } = normalizeLayout(withoutPanels(s.layout, excluded), excluded);
  const flyout = s.flyout && excluded.has(s.flyout.id) ? null : s.flyout;
  useDock.setState({ excluded, layout, flyout });
}

export function showPanel(id: PanelId, status = true): void {
  const s = st();
  if (s.excluded.has(id)) return;
  const r = showIn(s.layout, id);
  if (!r) return;
  const patch: Partial<DockState> = { layout: r.layout, ...sidePatch(r.side, { visible: true }) };
  if (!s[r.side].pinned) patch.flyout = { side: r.side, id };
  update(patch);
  if (status) setStatus(`${PANEL_TITLES[id]} panel shown`);
}

export function hidePanel(id: PanelId): void {
  const s = st();
  const layout = hideIn(s.layout, id);
  if (layout === s.layout) return;
  update({ layout, flyout: s.flyout?.id === id ? null : s.flyout });
  setStatus(`${PANEL_TITLES[id]} panel hidden. Show it again from the View menu or by right-clicking a panel tab.`);
}

export function movePanel(id: PanelId, side: Side, index: number): void {
  const s = st();
  update({ layout: moveIn(s.layout, id, side, index), ...sidePatch(side, { visible: true }), flyout: null });
}

export function selectTab(side: Side, id: PanelId): void {
  update({ layout: selectPanel(st().layout, side, id) });
}

export function togglePin(side: Side): void {
  const pinned = !st()[side].pinned;
  update({ ...sidePatch(side, { pinned }), flyout: null });
  setStatus(pinned ? "Panel pinned" : "Panel unpinned: it slides out from the edge when you click its tab");
}

export function setSideVisible(side: Side, visible: boolean): void {
  const s = st();
  update({ ...sidePatch(side, { visible }), flyout: s.flyout?.side === side ? null : s.flyout });
}

/** Shows the side that holds a panel. */
export function revealPanel(id: PanelId): void {
  const side = sideOf(st().layout, id);
  if (side && !st()[side].visible) update(sidePatch(side, { visible: true }));
}

export function openFlyout(side: Side, id: PanelId): void {
  const f = st().flyout;
  if (f && f.side === side && f.id === id) useDock.setState({ flyout: null });
  else useDock.setState({ flyout: { side, id }, layout: selectPanel(st().layout, side, id) });
}

export function closeFlyout(): void {
  if (st().flyout) useDock.setState({ flyout: null });
}

export function setPanelWidth(side: Side, width: number): void {
  useDock.setState(sidePatch(side, { width: clampPanelWidth(width) }));
}

/** At the end of a resize: store a changed width when auto-save is on. */
export function finishResize(side: Side, startWidth: number): void {
  const width = st()[side].width;
  if (width === startWidth) return;
  if (bool(getPreference("workspace.layout.autoSave"), true)) {
    void setPreferences({ [side === "left" ? KEYS.leftWidth : KEYS.rightWidth]: width }, "workspace");
  }
}

export function saveLayout(): void {
  const s = st();
  void setPreferences(
    {
      [KEYS.leftWidth]: s.left.width,
      [KEYS.rightWidth]: s.right.width,
      [KEYS.leftVisible]: s.left.visible,
      [KEYS.rightVisible]: s.right.visible,
    },
    "workspace",
  );
  setStatus("Layout saved. Name it in Preferences › Workspace › Layout.");
}

export async function resetLayout(): Promise<void> {
  const keys = [
    KEYS.leftWidth, KEYS.rightWidth, KEYS.leftVisible, KEYS.rightVisible,
    "workspace.layout.resultsHeight", KEYS.layout, KEYS.leftPinned, KEYS.rightPinned,
  ];
  await resetKeys(keys, "workspace");
  await resetKeys(keys, "user");
  const d = defaultSides();
  useDock.setState({ layout: defaultLayout(st().excluded), left: d.left, right: d.right, flyout: null, drag: null });
  setStatus("Layout reset");
}

export function resetPanelArrangement(): void {
  update({ layout: defaultLayout(st().excluded), flyout: null });
}

export function setDrag(drag: DockState["drag"]): void {
  useDock.setState({ drag });
}

/** Releasing a drag over a target moves the panel there. */
export function dropDrag(): boolean {
  const d = st().drag;
  useDock.setState({ drag: null });
  if (!d?.target) return false;
  movePanel(d.id, d.target.side, d.target.index);
  return true;
}

export const PANEL_COMMANDS: Readonly<Record<string, PanelId>> = {
  "view.objectBrowser": "objects",
  "view.templates": "templates",
  "view.files": "files",
  "view.windows": "windows",
  "view.assistant": "assistant",
  "view.reports": "reports",
};
