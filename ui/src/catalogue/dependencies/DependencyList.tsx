// One list of dependencies: its caption with the count, and a table of
// owner, name, type and status where a double-click or Enter opens a row.
import type { ReactNode } from "react";
import type { DependencyRow } from "./queries";

export function DependencyList({ caption, rows, onOpen, action, children }: {
  caption: string;
  rows: DependencyRow[];
  onOpen(row: DependencyRow): void;
  /** Shown beside the caption (the Program Unit pane's Refresh). */
  action?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="tazlo-dependency-list">
      <div className="tazlo-dbg-row">
        <span className="tazlo-dependency-caption">{caption}</span>
        {action}
      </div>
      {rows.length === 0 ? (
        <p className="tazlo-muted">None.</p>
      ) : (
        <table>
          <thead><tr><th>Owner</th><th>Name</th><th>Type</th><th>Status</th></tr></thead>
          <tbody>
            {rows.map((r, i) => (
              <tr key={i} tabIndex={0} title="Double-click to open" data-dependency={r[1]} onDoubleClick={() => onOpen(r)} onKeyDown={(e) => e.key === "Enter" && onOpen(r)}>
                <td>{r[0]}</td><td>{r[1]}</td><td>{r[2]}</td><td>{r[3]}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {children}
    </div>
  );
}

export const usesCaption = (name: string, n: number) => `Objects ${name} references (${n})`;
export const usedByCaption = (name: string, n: number) => `Objects that reference ${name} (${n})`;
