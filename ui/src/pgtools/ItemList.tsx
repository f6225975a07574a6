// The archive's items with check boxes; virtualised, archives reach 100,000 items.
import { useRef } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { itemLabel } from "./logic";
import type { ArchiveItem } from "./options";

const ROW = 22;

export function ItemList(props: {
  shown: ArchiveItem[];
  chosen: ReadonlySet<string>;
  disabled: boolean;
  onToggle(line: string, on: boolean): void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const v = useVirtualizer({ count: props.shown.length, getScrollElement: () => box.current, estimateSize: () => ROW, overscan: 12 });
  return (
    <div ref={box} className="pg-items" role="group" aria-label="Items">
      <div style={{ height: v.getTotalSize(), position: "relative" }}>
        {v.getVirtualItems().map((row) => {
          const item = props.shown[row.index];
          return (
            <label
              key={row.key}
              className="tazlo-check pg-item"
              data-item-id={item.id}
              style={{ position: "absolute", top: row.start, height: ROW, left: 0, right: 0 }}
            >
              <input
                type="checkbox"
                checked={props.chosen.has(item.line)}
                disabled={props.disabled}
                onChange={(e) => props.onToggle(item.line, e.target.checked)}
              />
              <span>{itemLabel(item)}</span>
            </label>
          );
        })}
      </div>
    </div>
  );
}
