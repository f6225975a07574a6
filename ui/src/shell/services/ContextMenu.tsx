// Draws the open context menu; Escape or a click elsewhere closes it.
import { useEffect, useRef } from "react";
import { closeContextMenu, useContextMenu, type MenuEntry } from "./contextMenu";

function Items({ items }: { items: MenuEntry[] }) {
  return (
    <>
      {items.map((item, i) => {
        if (item.kind === "separator") return <div key={i} className="tazlo-menu-separator" role="separator" />;
        if (item.kind === "submenu")
          return (
            <div key={i} className={"tazlo-menu-item" + (item.disabled ? " tazlo-menu-disabled" : "")} role="menuitem" tabIndex={-1} aria-haspopup="menu">
              <span>{item.label}</span>
              <span className="tazlo-menu-shortcut">›</span>
              {!item.disabled && (
                <div className="tazlo-menu tazlo-menu-sub" role="menu">
                  <Items items={item.items} />
                </div>
              )}
            </div>
          );
        return (
          <div
            key={i}
            role="menuitem"
            tabIndex={-1}
            aria-disabled={item.disabled || undefined}
            className={"tazlo-menu-item" + (item.danger ? " tazlo-menu-danger" : "") + (item.disabled ? " tazlo-menu-disabled" : "")}
            onClick={(e) => {
              e.stopPropagation();
              if (item.disabled) return;
              closeContextMenu();
              item.action();
            }}
          >
            <span>{item.label}</span>
            {item.shortcut && <span className="tazlo-menu-shortcut">{item.shortcut}</span>}
          </div>
        );
      })}
    </>
  );
}

export function ContextMenuHost() {
  const menu = useContextMenu((s) => s.menu);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!menu) return;
    const onDown = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) closeContextMenu();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.preventDefault();
        closeContextMenu();
      }
    };
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey, true);
    ref.current?.focus();
    return () => {
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [menu]);
  if (!menu) return null;
  const x = Math.min(menu.x, window.innerWidth - 200);
  const y = Math.min(menu.y, window.innerHeight - 40);
  return (
    <div ref={ref} className="tazlo-menu" role="menu" tabIndex={-1} style={{ left: Math.max(0, x), top: Math.max(0, y) }}>
      <Items items={menu.items} />
    </div>
  );
}
