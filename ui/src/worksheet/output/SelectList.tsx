// A list of the output area whose entries can be selected and copied:
// messages and problems.
import { useEffect, useState, type ReactNode } from "react";
import { openContextMenu } from "../../shell/services/contextMenu";
import { clickKindOf, clickSelection, copyText, EMPTY_SELECTION, type ListSelection } from "./selection";

export interface SelectListProps<T> {
  label: string;
  items: T[];
  keyOf(t: T): number;
  textOf(t: T): string;
  render(t: T): ReactNode;
  className(t: T): string;
  title?(t: T): string | undefined;
  /** A plain click acts on the entry (go to its line). */
  onActivate?(t: T): void;
  onSelectionChange?(keys: Set<number>): void;
}

export function copyToClipboard(text: string): void {
  void navigator.clipboard?.writeText(text);
}

export function SelectList<T>({ label, items, keyOf, textOf, render, className, title, onActivate, onSelectionChange }: SelectListProps<T>) {
  const [sel, setSel] = useState<ListSelection>(EMPTY_SELECTION);
  const order = items.map(keyOf);
  // entries that went are no longer selected
  const ids = order.join(",");
  useEffect(() => {
    const live = new Set(order);
    if ([...sel.keys].some((k) => !live.has(k))) setSel({ keys: new Set([...sel.keys].filter((k) => live.has(k))), anchor: sel.anchor });
  }, [ids]);
  useEffect(() => onSelectionChange?.(sel.keys), [sel]);
  const copySelected = () => copyToClipboard(copyText(items, keyOf, textOf, sel.keys.size ? sel.keys : null));
  const selectAll = () => setSel({ keys: new Set(order), anchor: order[0] ?? null });
  const menu = (x: number, y: number, next: ListSelection) => {
    const n = next.keys.size;
    openContextMenu(x, y, [
      { kind: "item", label: n > 1 ? `Copy ${n} Rows` : "Copy", shortcut: "Ctrl+C", disabled: n === 0, action: () => copyToClipboard(copyText(items, keyOf, textOf, next.keys)) },
      { kind: "item", label: "Copy All", action: () => copyToClipboard(copyText(items, keyOf, textOf, null)) },
      { kind: "item", label: "Select All", shortcut: "Ctrl+A", action: selectAll },
    ]);
  };
  return (
    <ul
      aria-label={label}
      role="listbox"
      aria-multiselectable="true"
      tabIndex={0}
      className="tazlo-select-list"
      onKeyDown={(e) => {
        if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
        const k = e.key.toLowerCase();
        if (k === "c") copySelected();
        else if (k === "a") selectAll();
        else return;
        e.preventDefault();
        e.stopPropagation();
      }}
    >
      {items.map((t) => {
        const key = keyOf(t);
        return (
          <li
            key={key}
            role="option"
            aria-selected={sel.keys.has(key)}
            className={`${className(t)}${sel.keys.has(key) ? " selected" : ""}`}
            title={title?.(t)}
            onClick={(e) => {
              const kind = clickKindOf(e);
              setSel(clickSelection(order, sel, key, kind));
              if (kind === "plain") onActivate?.(t);
            }}
            onContextMenu={(e) => {
              e.preventDefault();
              const next = clickSelection(order, sel, key, "context");
              setSel(next);
              menu(e.clientX, e.clientY, next);
            }}
          >
            {render(t)}
          </li>
        );
      })}
    </ul>
  );
}

export type { ListSelection };
