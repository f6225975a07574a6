// The Home button's menu while the Home page is not there: the Home rail's
// entries that work (Connection Manager, Preferences, Exit).
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Database, LogOut, Settings } from "lucide-react";
import { menuKeyTarget } from "./Ribbon";

export const HOME_MENU = [
  { id: "connection.manager", caption: "Connection Manager…", icon: Database },
  { id: "file.preferences", caption: "Preferences…", icon: Settings },
  { id: "app.exit", caption: "Exit", icon: LogOut },
] as const;

export function HomeMenu({ anchor, run, onClose }: { anchor: HTMLElement | null; run(id: string): void; onClose(refocus: boolean): void }) {
  const list = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);
  useLayoutEffect(() => {
    const r = anchor?.getBoundingClientRect();
    setPlace(r ? { top: r.bottom + 2, left: r.left } : { top: 36, left: 6 });
  }, [anchor]);
  useEffect(() => {
    if (place) list.current?.querySelector<HTMLButtonElement>("[role=menuitem]")?.focus();
  }, [place]);
  useEffect(() => {
    const down = (e: MouseEvent) => {
      if (e.target instanceof Node && (list.current?.contains(e.target) || anchor?.contains(e.target))) return;
      onClose(false);
    };
    document.addEventListener("mousedown", down, true);
    return () => document.removeEventListener("mousedown", down, true);
  }, [anchor, onClose]);
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "Escape" || e.key === "Tab") {
      e.preventDefault();
      e.stopPropagation();
      onClose(true);
      return;
    }
    const items = [...(list.current?.querySelectorAll<HTMLButtonElement>("[role=menuitem]") ?? [])];
    const next = menuKeyTarget(e.key, items.length, items.indexOf(document.activeElement as HTMLButtonElement));
    if (next == null) return;
    e.preventDefault();
    items[next].focus();
  };
  if (!place) return null;
  return (
    <div ref={list} className="tazlo-ribbon-dropdown tazlo-home-menu" role="menu" aria-label="Home" style={{ top: place.top, left: place.left }} onKeyDown={onKeyDown}>
      {HOME_MENU.map((e) => (
        <button
          key={e.id}
          type="button"
          role="menuitem"
          className="tazlo-ribbon-dropdown-item"
          data-command={e.id}
          onClick={() => {
            onClose(false);
            run(e.id);
          }}
        >
          <e.icon size={16} />
          <span>{e.caption}</span>
        </button>
      ))}
    </div>
  );
}
