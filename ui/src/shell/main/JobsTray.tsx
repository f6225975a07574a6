// The tray of background jobs in the status bar: areas register an item
// that shows itself while its job runs.
import type { ComponentType } from "react";
import { create } from "zustand";

const useTray = create<{ items: { key: string; Item: ComponentType }[] }>(() => ({ items: [] }));

export function registerTrayItem(key: string, Item: ComponentType): void {
  useTray.setState((s) => ({ items: [...s.items.filter((i) => i.key !== key), { key, Item }] }));
}

export function JobsTray() {
  const items = useTray((s) => s.items);
  if (!items.length) return null;
  return (
    <span className="tazlo-statusbar-tray" aria-label="Background jobs">
      {items.map(({ key, Item }) => <Item key={key} />)}
    </span>
  );
}
