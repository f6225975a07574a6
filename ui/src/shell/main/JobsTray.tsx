// The tray of background jobs in the status bar: areas register an item
// that shows itself while its job runs.
import type { ComponentType } from "react";
import { create } from "zustand";
import { NamedRegistry } from "../services/namedRegistry";

const useTray = create<{ items: { key: string; Item: ComponentType }[] }>(() => ({ items: [] }));

// one owner per key: a second is a wiring fault, not a quiet replacement
const owners = new NamedRegistry<ComponentType>("Tray items");

export function registerTrayItem(key: string, Item: ComponentType, owner = "an earlier install"): () => void {
  const drop = owners.register(key, Item, owner);
  useTray.setState((s) => ({ items: [...s.items, { key, Item }] }));
  return () => {
    drop();
    useTray.setState((s) => ({ items: s.items.filter((i) => i.Item !== Item || i.key !== key) }));
  };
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
