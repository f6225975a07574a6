// Draws the one shared context menu: kept inside the window, submenus on
// hover or Right, arrows over enabled items, Enter/Space run, Escape/Left
// close a level; a click outside, losing focus or resizing closes it.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { ChevronRight } from "lucide-react";
import { closeContextMenu, useContextMenu, type MenuEntry } from "../services/contextMenu";

const MARGIN = 4;
const OPEN_DELAY = 120;
const SWITCH_DELAY = 200;

/** Places a box of a size at a point, kept inside the viewport with a margin. */
export function clampMenu(x: number, y: number, w: number, h: number, vw: number, vh: number): { left: number; top: number } {
  const left = Math.max(MARGIN, Math.min(x, vw - w - MARGIN));
  const top = Math.max(MARGIN, Math.min(y, vh - h - MARGIN));
  return { left, top };
}

function enabledIndexes(items: MenuEntry[]): number[] {
  return items.map((it, i) => (it.kind !== "separator" && !it.disabled ? i : -1)).filter((i) => i >= 0);
}

interface LevelProps {
  items: MenuEntry[];
  x: number;
  y: number;
  depth: number;
  onCloseLevel: () => void;
  autoFocus: boolean;
}

function MenuLevel({ items, x, y, depth, onCloseLevel, autoFocus }: LevelProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ left: x, top: y });
  const [focus, setFocus] = useState<number>(-1);
  const [openSub, setOpenSub] = useState<{ index: number; x: number; y: number; focus: boolean } | null>(null);
  const timer = useRef<number | null>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPos(clampMenu(x, y, r.width, r.height, window.innerWidth, window.innerHeight));
    if (autoFocus) el.focus();
  }, [x, y, autoFocus]);

  useEffect(() => () => {
    if (timer.current) window.clearTimeout(timer.current);
  }, []);

  const itemEl = (i: number) => ref.current?.querySelector<HTMLElement>(`[data-index="${i}"]`) ?? null;
  // keys that move past the shown part of a long menu scroll it along
  useEffect(() => { if (focus >= 0) itemEl(focus)?.scrollIntoView?.({ block: "nearest" }); }, [focus]);

  const openSubmenu = (i: number, withFocus: boolean) => {
    const el = itemEl(i);
    if (!el) return;
    const r = el.getBoundingClientRect();
    setOpenSub({ index: i, x: r.right - 2, y: r.top - 4, focus: withFocus });
  };

  const activate = (i: number) => {
    const it = items[i];
    if (!it || it.kind === "separator" || it.disabled) return;
    if (it.kind === "submenu") {
      openSubmenu(i, true);
      return;
    }
    closeContextMenu();
    it.action();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    const enabled = enabledIndexes(items);
    const step = (d: number) => {
      if (!enabled.length) return;
      const at = enabled.indexOf(focus);
      const next = at < 0 ? (d > 0 ? enabled[0] : enabled[enabled.length - 1]) : enabled[(at + d + enabled.length) % enabled.length];
      setFocus(next);
      itemEl(next)?.focus();
    };
    switch (e.key) {
      case "ArrowDown":
        step(1);
        break;
      case "ArrowUp":
        step(-1);
        break;
      case "ArrowRight":
        if (focus >= 0 && items[focus]?.kind === "submenu") openSubmenu(focus, true);
        break;
      case "ArrowLeft":
      case "Escape":
        if (depth === 0 && e.key === "ArrowLeft") break;
        onCloseLevel();
        break;
      case "Enter":
      case " ":
        if (focus >= 0) activate(focus);
        break;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
  };

  const hover = (i: number) => {
    setFocus(i);
    if (timer.current) window.clearTimeout(timer.current);
    const it = items[i];
    if (it.kind === "submenu" && !it.disabled) {
      timer.current = window.setTimeout(() => openSubmenu(i, false), OPEN_DELAY);
    } else if (openSub) {
      timer.current = window.setTimeout(() => setOpenSub(null), SWITCH_DELAY);
    }
  };

  const sub = openSub ? items[openSub.index] : null;
  return (
    <>
      <div
        ref={ref}
        className="tazlo-context-menu"
        role="menu"
        tabIndex={-1}
        style={{ left: pos.left, top: pos.top }}
        onKeyDown={onKeyDown}
        onContextMenu={(e) => e.preventDefault()}
      >
        {items.map((it, i) =>
          it.kind === "separator" ? (
            <div key={i} className="tazlo-context-menu-separator" role="separator" />
          ) : (
            <button
              key={i}
              type="button"
              data-index={i}
              role="menuitem"
              aria-haspopup={it.kind === "submenu" ? "menu" : undefined}
              disabled={it.disabled}
              title={it.kind === "item" ? it.title : undefined}
              className={`tazlo-context-menu-item${it.kind === "item" && it.danger ? " tazlo-danger" : ""}${focus === i ? " tazlo-focused" : ""}`}
              onMouseEnter={() => hover(i)}
              onClick={() => activate(i)}
              tabIndex={-1}
            >
              <span className="tazlo-context-menu-label">{it.label}</span>
              {it.kind === "item" && it.shortcut ? <span className="tazlo-context-menu-shortcut">{it.shortcut}</span> : null}
              {it.kind === "submenu" ? <ChevronRight size={14} className="tazlo-context-menu-arrow" /> : null}
            </button>
          ),
        )}
      </div>
      {sub && sub.kind === "submenu" && openSub ? (
        <MenuLevel
          items={sub.items}
          x={openSub.x}
          y={openSub.y}
          depth={depth + 1}
          autoFocus={openSub.focus}
          onCloseLevel={() => {
            setOpenSub(null);
            itemEl(openSub.index)?.focus();
          }}
        />
      ) : null}
    </>
  );
}

export function ContextMenuHost() {
  const menu = useContextMenu((s) => s.menu);
  const layer = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menu) return;
    const down = (e: MouseEvent) => {
      if (layer.current && e.target instanceof Node && layer.current.contains(e.target)) return;
      closeContextMenu();
    };
    const close = () => closeContextMenu();
    window.addEventListener("mousedown", down, true);
    window.addEventListener("blur", close);
    window.addEventListener("resize", close);
    return () => {
      window.removeEventListener("mousedown", down, true);
      window.removeEventListener("blur", close);
      window.removeEventListener("resize", close);
    };
  }, [menu]);

  if (!menu) return null;
  return (
    <div ref={layer} className="tazlo-context-menu-layer">
      <MenuLevel items={menu.items} x={menu.x} y={menu.y} depth={0} autoFocus onCloseLevel={closeContextMenu} />
    </div>
  );
}
