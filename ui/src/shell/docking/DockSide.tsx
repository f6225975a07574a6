// One docked side: a pinned panel with header, tabs, body and resizer, or an
// auto-hide strip of tabs with its flyout. Tabs and headers drag to move.
import { useEffect, useRef, type ReactNode } from "react";
import { Pin, PinOff, X, ChevronsLeft, ChevronsRight } from "lucide-react";
import { showContextMenu } from "../main/chrome";
import type { MenuEntry as ContextItem } from "../services/contextMenu";
import {
  closeFlyout,
  finishResize,
  hidePanel,
  movePanel,
  openFlyout,
  resetPanelArrangement,
  selectTab,
  setDrag,
  setPanelWidth,
  setSideVisible,
  showPanel,
  togglePin,
  dropDrag,
  useDock,
} from "./dockStore";
import { PANEL_TITLES, dropIndex, type PanelId, type Side } from "./panelLayout";

const DRAG_START = 4;

export type PanelBodies = (id: PanelId) => ReactNode;

export function panelContextItems(id: PanelId, side: Side): ContextItem[] {
  const s = useDock.getState();
  const title = PANEL_TITLES[id];
  const other: Side = side === "left" ? "right" : "left";
  const pinned = s[side].pinned;
  return [
    { kind: "item", label: `Hide ${title}`, action: () => hidePanel(id) },
    {
      kind: "item",
      label: other === "left" ? "Move to Left Side" : "Move to Right Side",
      action: () => movePanel(id, other, useDock.getState().layout[other].length),
    },
    { kind: "separator" },
    { kind: "item", label: pinned ? "Unpin (Auto-hide)" : "Pin", action: () => togglePin(side) },
    { kind: "item", label: "Close Side Panel", action: () => setSideVisible(side, false) },
    { kind: "separator" },
    ...s.layout.hidden.map((h): ContextItem => ({ kind: "item", label: `Show ${PANEL_TITLES[h.id]}`, action: () => showPanel(h.id) })),
    { kind: "separator" },
    { kind: "item", label: "Reset Panel Arrangement", action: resetPanelArrangement },
  ];
}

let swallowClick = false;

/** Starts a panel drag once the pointer has moved 4 pixels; answers nothing. */
function beginPointer(e: React.PointerEvent, id: PanelId) {
  if (e.button !== 0) return;
  const x0 = e.clientX;
  const y0 = e.clientY;
  let started = false;
  const move = (ev: PointerEvent) => {
    if (!started && Math.hypot(ev.clientX - x0, ev.clientY - y0) < DRAG_START) return;
    started = true;
    setDrag({ id, x: ev.clientX, y: ev.clientY, target: dropTargetAt(ev.clientX, ev.clientY) });
  };
  const key = (ev: KeyboardEvent) => {
    if (ev.key === "Escape") {
      ev.preventDefault();
      cleanup();
      setDrag(null);
    }
  };
  const up = () => {
    cleanup();
    if (started) {
      swallowClick = true;
      setTimeout(() => (swallowClick = false), 0);
      dropDrag();
    }
  };
  const cleanup = () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("keydown", key, true);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
  window.addEventListener("keydown", key, true);
}

function dropTargetAt(x: number, y: number): { side: Side; index: number } | null {
  const el = document.elementFromPoint?.(x, y);
  const zone = el?.closest<HTMLElement>("[data-dock-drop]");
  if (!zone) return null;
  const side = zone.dataset.dockDrop as Side;
  const row = zone.querySelector<HTMLElement>("[data-dock-tabs]");
  const count = useDock.getState().layout[side].length;
  if (!row) return { side, index: count };
  const vertical = row.dataset.dockTabs === "vertical";
  const middles = [...row.querySelectorAll<HTMLElement>("[data-dock-tab]")].map((t) => {
    const r = t.getBoundingClientRect();
    return vertical ? r.top + r.height / 2 : r.left + r.width / 2;
  });
  return { side, index: dropIndex(middles, vertical ? y : x) };
}

function Tab({ id, side, active, onClick, vertical }: { id: PanelId; side: Side; active: boolean; onClick: () => void; vertical?: boolean }) {
  const title = PANEL_TITLES[id];
  return (
    <div
      data-dock-tab={id}
      role="tab"
      aria-selected={active}
      tabIndex={0}
      className={`tazlo-dock-tab${active ? " tazlo-active" : ""}${vertical ? " tazlo-vertical" : ""}`}
      title={`${title} (drag to move)`}
      onPointerDown={(e) => beginPointer(e, id)}
      onClick={() => {
        if (swallowClick) return;
        onClick();
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          onClick();
        }
      }}
      onMouseDown={(e) => {
        if (e.button === 1) e.preventDefault();
      }}
      onAuxClick={(e) => {
        if (e.button === 1) hidePanel(id);
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        showContextMenu(e.clientX, e.clientY, panelContextItems(id, side));
      }}
    >
      <span className="tazlo-dock-tab-title">{title}</span>
      {!vertical ? (
        <button
          type="button"
          className="tazlo-dock-tab-hide"
          title={`Hide ${title}`}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            hidePanel(id);
          }}
        >
          <X size={11} />
        </button>
      ) : null}
    </div>
  );
}

function PanelFrame({ side, id, bodies, flyout }: { side: Side; id: PanelId; bodies: PanelBodies; flyout?: boolean }) {
  const state = useDock((s) => s[side]);
  const list = useDock((s) => s.layout[side]);
  const dragging = useDock((s) => s.drag != null);
  const title = PANEL_TITLES[id];
  const tabRow = useRef<HTMLDivElement>(null);
  // the active tab is scrolled into a row too narrow for all of them
  useEffect(() => {
    const row = tabRow.current;
    const tab = row?.querySelector<HTMLElement>(".tazlo-dock-tab.tazlo-active");
    if (!row || !tab) return;
    // only this row scrolls, never the page around it
    if (tab.offsetLeft < row.scrollLeft) row.scrollLeft = tab.offsetLeft;
    else if (tab.offsetLeft + tab.offsetWidth > row.scrollLeft + row.clientWidth) row.scrollLeft = tab.offsetLeft + tab.offsetWidth - row.clientWidth;
  }, [id, list.length]);
  const startResize = (e: React.PointerEvent) => {
    e.preventDefault();
    const x0 = e.clientX;
    const w0 = useDock.getState()[side].width;
    const move = (ev: PointerEvent) => {
      const dx = ev.clientX - x0;
      setPanelWidth(side, side === "left" ? w0 + dx : w0 - dx);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      finishResize(side, w0);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return (
    <section
      className={`tazlo-dock-panel tazlo-dock-${side}${flyout ? " tazlo-dock-flyout" : ""}`}
      style={{ width: state.width }}
      data-dock-drop={flyout ? undefined : side}
      aria-label={title}
    >
      <header
        className="tazlo-dock-header"
        onContextMenu={(e) => {
          e.preventDefault();
          showContextMenu(e.clientX, e.clientY, panelContextItems(id, side));
        }}
      >
        <span className="tazlo-dock-handle" title="Drag to move this panel" onPointerDown={(e) => beginPointer(e, id)}>
          {title}
        </span>
        <span className="tazlo-dock-header-actions">
          <button type="button" className="tazlo-icon-button" title={state.pinned ? "Unpin (auto-hide) panel" : "Pin panel"} onClick={() => togglePin(side)}>
            {state.pinned ? <PinOff size={13} /> : <Pin size={13} />}
          </button>
          <button type="button" className="tazlo-icon-button" title={flyout ? "Hide panel" : "Close panel"} onClick={() => (flyout ? closeFlyout() : setSideVisible(side, false))}>
            <X size={13} />
          </button>
        </span>
      </header>
      {!flyout && (list.length > 1 || dragging) ? (
        <div className="tazlo-dock-tabs" role="tablist" data-dock-tabs="horizontal" ref={tabRow}>
          {list.map((p) => (
            <Tab key={p} id={p} side={side} active={p === id} onClick={() => selectTab(side, p)} />
          ))}
        </div>
      ) : null}
      <div className="tazlo-dock-body">{bodies(id)}</div>
      {!flyout ? <div className="tazlo-dock-resizer" role="separator" aria-orientation="vertical" title={`Resize ${title}`} onPointerDown={startResize} /> : null}
    </section>
  );
}

export function DockSide({ side, bodies }: { side: Side; bodies: PanelBodies }) {
  const s = useDock((st) => st[side]);
  const list = useDock((st) => st.layout[side]);
  const active = useDock((st) => st.layout.active[side]);
  const flyout = useDock((st) => (st.flyout?.side === side ? st.flyout : null));
  const drag = useDock((st) => st.drag);
  const flyRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!flyout) return;
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") closeFlyout();
    };
    const down = (e: PointerEvent) => {
      const t = e.target as Element | null;
      if (!t || typeof t.closest !== "function") return;
      if (flyRef.current?.contains(t)) return;
      if (t.closest('[role="dialog"], .tazlo-context-menu-layer, .tazlo-dialog-overlay, .tazlo-pick-overlay, .tazlo-prefs-overlay, .tazlo-dock-strip')) return;
      closeFlyout();
    };
    window.addEventListener("keydown", key);
    window.addEventListener("pointerdown", down, true);
    return () => {
      window.removeEventListener("keydown", key);
      window.removeEventListener("pointerdown", down, true);
    };
  }, [flyout]);

  const shown = s.visible && list.length > 0 && active != null;
  if (!shown) {
    if (drag) {
      return (
        <div className={`tazlo-dock-dropzone tazlo-dock-${side}`} data-dock-drop={side}>
          Drop here
        </div>
      );
    }
    return null;
  }
  if (s.pinned) return <PanelFrame side={side} id={active} bodies={bodies} />;
  return (
    <div className={`tazlo-dock-autohide tazlo-dock-${side}`}>
      <div className="tazlo-dock-strip" role="tablist" aria-orientation="vertical" data-dock-drop={side}>
        <div data-dock-tabs="vertical" className="tazlo-dock-strip-tabs">
          {list.map((p) => (
            <Tab key={p} id={p} side={side} vertical active={flyout?.id === p} onClick={() => openFlyout(side, p)} />
          ))}
        </div>
        <span className="tazlo-dock-strip-mark">{side === "left" ? <ChevronsRight size={12} /> : <ChevronsLeft size={12} />}</span>
      </div>
      {flyout ? (
        <div ref={flyRef} className={`tazlo-dock-flyout-host tazlo-dock-${side}`}>
          <PanelFrame side={side} id={flyout.id} bodies={bodies} flyout />
        </div>
      ) : null}
    </div>
  );
}

export function DragLabel() {
  const drag = useDock((s) => s.drag);
  if (!drag) return null;
  return (
    <div className="tazlo-dock-drag-label" style={{ left: drag.x + 12, top: drag.y + 8 }}>
      {PANEL_TITLES[drag.id]}
    </div>
  );
}
