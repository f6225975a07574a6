// A table box of the Query Builder: alias, columns to tick, a point on each edge of a row.
import { memo, useState } from "react";
import { Handle, Position, type NodeProps } from "@xyflow/react";
import { KeyRound, Link, Pencil, X } from "lucide-react";
import { BOX } from "../boxes";
import { handleTop, useRowScroll } from "../rowHandles";
import type { QueryTable } from "./queryModel";

export interface QbNodeData extends Record<string, unknown> {
  table: QueryTable;
  shown: Set<string>;
  onToggle(alias: string, column: string, on: boolean): void;
  onRemove(alias: string): void;
  onAlias(alias: string, to: string): string | null;
}

export const QbTableNode = memo(function QbTableNode({ id, data, height }: NodeProps & { data: QbNodeData }) {
  const t = data.table;
  const { area, view, onScroll } = useRowScroll(id, (height ?? 0) - BOX.title - 2);
  const [editing, setEditing] = useState<string | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const apply = () => {
    if (editing === null) return;
    const p = data.onAlias(t.alias, editing);
    if (p) setProblem(p);
    else {
      setEditing(null);
      setProblem(null);
    }
  };
  return (
    <div className="tazlo-erd-box tazlo-qb-box" data-alias={t.alias}>
      <div className="tazlo-erd-title" style={{ height: BOX.title }} title={`${t.owner}.${t.name} — double-click the name to change the alias`}>
        {editing !== null ? (
          <input className="tazlo-input nodrag" autoFocus aria-label="Alias" value={editing}
            onChange={(e) => setEditing(e.target.value)}
            onKeyDown={(e) => {
              e.stopPropagation();
              if (e.key === "Enter") apply();
              if (e.key === "Escape") { setEditing(null); setProblem(null); }
            }} onBlur={apply} />
        ) : (
          <span className="tazlo-erd-name" onDoubleClick={() => setEditing(t.alias)}>
            {t.alias}{t.alias !== t.name && <span className="tazlo-design-muted"> ({t.name})</span>}
          </span>
        )}
        <button type="button" className="tazlo-icon-button nodrag" title="Change the alias" aria-label="Change the alias" onClick={() => setEditing(t.alias)}><Pencil size={11} /></button>
        <button type="button" className="tazlo-icon-button nodrag" title="Remove from the query" aria-label="Remove from the query" onClick={() => data.onRemove(t.alias)}><X size={11} /></button>
      </div>
      {problem && <div className="tazlo-qb-alias-problem" role="alert">{problem}</div>}
      <div ref={area} className="tazlo-erd-rows nowheel" onScroll={onScroll}>
        {t.columns.map((c) => (
          <label key={c.name} className="tazlo-erd-row nodrag" style={{ height: BOX.row - 1 }} data-column={c.name}>
            <input type="checkbox" aria-label={`Show ${t.alias}.${c.name}`} checked={data.shown.has(c.name)} onChange={(e) => data.onToggle(t.alias, c.name, e.target.checked)} />
            <span className="tazlo-erd-marks">
              {c.pk && <KeyRound size={11} aria-label="Primary key" />}
              {c.fk && <Link size={11} aria-label="Foreign key" />}
            </span>
            <span className="tazlo-erd-col">{c.name}</span>
            <span className="tazlo-erd-type">{c.type}</span>
          </label>
        ))}
      </div>
      {t.columns.map((c, i) => {
        const top = handleTop(i, view.top, view.height);
        return (
          <span key={c.name}>
            <Handle type="source" id={`${c.name}|l`} position={Position.Left} style={{ top }} className="tazlo-erd-point" />
            <Handle type="source" id={`${c.name}|r`} position={Position.Right} style={{ top }} className="tazlo-erd-point" />
          </span>
        );
      })}
    </div>
  );
});
