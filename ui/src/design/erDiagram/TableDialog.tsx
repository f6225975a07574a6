// The table dialog of design mode: a new table or the columns of one on the diagram.
import { useState } from "react";
import { Plus } from "lucide-react";
import { DialogFrame } from "../../shell/services/DialogFrame";
import type { ColumnRecord } from "../catalogReaders";
import type { Change, DesignColumn } from "./changes";

export const TYPE_SUGGESTIONS = ["integer", "bigint", "smallint", "numeric(12,2)", "text", "varchar(100)", "boolean", "date",
  "timestamp with time zone", "uuid", "jsonb", "bytea", "integer[]", "text[]"];

/** The first problem of the dialog's values, or null. */
export function tableProblem(name: string, columns: DesignColumn[], others: string[]): string | null {
  const n = name.trim();
  if (!n) return "Name the table.";
  if (others.includes(n)) return `A table ${n} is on the diagram already.`;
  if (!columns.length) return "A table needs a column.";
  if (columns.some((c) => !c.name.trim())) return "Name every column.";
  const seen = new Set<string>();
  for (const c of columns) {
    const k = c.name.trim();
    if (seen.has(k)) return `The column ${k} is there twice.`;
    seen.add(k);
  }
  if (columns.some((c) => !c.type.trim())) return "Give every column a type.";
  return null;
}

/** The changes of the dialog's OK, in the order they are recorded. */
export function tableChanges(table: string | null, original: ColumnRecord[], name: string, rows: DesignColumn[]): Change[] {
  const to = name.trim();
  const cols = rows.map((r) => ({ ...r, name: r.name.trim(), type: r.type.trim() }));
  if (table === null) return [{ kind: "createTable", table: to, columns: cols.map(({ original: _o, ...d }) => d) }];
  const out: Change[] = [];
  if (to !== table) out.push({ kind: "renameTable", table, to });
  const kept = new Set(cols.map((c) => c.original).filter(Boolean));
  for (const c of original) if (!kept.has(c.name)) out.push({ kind: "dropColumn", table: to, column: c.name });
  for (const r of cols) {
    const { original: was, ...d } = r;
    if (!was) {
      out.push({ kind: "addColumn", table: to, column: { ...d, pk: false } });
      continue;
    }
    const before = original.find((c) => c.name === was)!;
    if (r.name !== was) out.push({ kind: "renameColumn", table: to, column: was, to: r.name });
    if (r.type !== before.type) out.push({ kind: "alterType", table: to, column: r.name, type: r.type });
    if (r.nullable !== before.nullable) out.push({ kind: "setNullable", table: to, column: r.name, nullable: r.nullable });
    if (r.defaultValue.trim()) out.push({ kind: "setDefault", table: to, column: r.name, defaultValue: r.defaultValue.trim() });
  }
  return out;
}

export function TableDialog({ table, columns, others, onOk, onClose }: {
  table: string | null; columns: ColumnRecord[]; others: string[]; onOk(changes: Change[]): void; onClose(): void;
}) {
  const isNew = table === null;
  const [name, setName] = useState(table ?? "");
  const [rows, setRows] = useState<DesignColumn[]>(() => isNew
    ? [{ name: "id", type: "bigint", nullable: false, pk: true, defaultValue: "" }]
    : columns.map((c) => ({ name: c.name, type: c.type, nullable: c.nullable, pk: c.pk, defaultValue: "", original: c.name })));
  const problem = tableProblem(name, rows, others);
  const set = (i: number, patch: Partial<DesignColumn>) => setRows(rows.map((r, j) => (j === i ? { ...r, ...patch } : r)));
  const swap = (i: number, j: number) => {
    const next = [...rows];
    [next[i], next[j]] = [next[j], next[i]];
    setRows(next);
  };
  const fixed = (r: DesignColumn) => !isNew && !!r.original;
  return (
    <DialogFrame title={isNew ? "New Table" : `Edit Table ${table}`} width={780} helpTopic="er-diagram" onClose={onClose}
      footer={<>
        <span className="tazlo-design-problem" role="status">{problem ?? ""}</span>
        <button type="button" className="tazlo-button" onClick={onClose}>Cancel</button>
        <button type="button" className="tazlo-button tazlo-button-primary" disabled={!!problem}
          onClick={() => { const c = tableChanges(table, columns, name, rows); onClose(); onOk(c); }}>OK</button>
      </>}>
      <label className="tazlo-design-field">Table <input className="tazlo-input" autoFocus aria-label="Table" value={name} onChange={(e) => setName(e.target.value)} /></label>
      <datalist id="tazlo-erd-types">{TYPE_SUGGESTIONS.map((t) => <option key={t} value={t} />)}</datalist>
      <table className="tazlo-design-grid">
        <thead><tr><th>Column</th><th>Type</th><th>Not null</th>{isNew && <th>Key</th>}<th>Default</th><th /></tr></thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={i}>
              <td><input className="tazlo-input" aria-label="Column" value={r.name} onChange={(e) => set(i, { name: e.target.value })} /></td>
              <td><input className="tazlo-input" aria-label="Type" list="tazlo-erd-types" value={r.type} onChange={(e) => set(i, { type: e.target.value })} /></td>
              <td><input type="checkbox" aria-label="Not null" checked={!r.nullable || r.pk} disabled={r.pk} onChange={(e) => set(i, { nullable: !e.target.checked })} /></td>
              {isNew && <td><input type="checkbox" aria-label="Key" checked={r.pk} onChange={(e) => set(i, e.target.checked ? { pk: true, nullable: false } : { pk: false })} /></td>}
              <td><input className="tazlo-input" aria-label="Default" placeholder={r.original ? "unchanged" : "none"} value={r.defaultValue} onChange={(e) => set(i, { defaultValue: e.target.value })} /></td>
              <td>
                <button type="button" className="tazlo-button" disabled={i === 0 || fixed(r) || fixed(rows[i - 1])} onClick={() => swap(i, i - 1)}>Up</button>
                <button type="button" className="tazlo-button" disabled={i === rows.length - 1 || fixed(r) || fixed(rows[i + 1])} onClick={() => swap(i, i + 1)}>Down</button>
                <button type="button" className="tazlo-button" onClick={() => setRows(rows.filter((_, j) => j !== i))}>Remove</button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <button type="button" className="tazlo-button" onClick={() => setRows([...rows, { name: "", type: "text", nullable: true, pk: false, defaultValue: "" }])}><Plus size={12} /> Column</button>
      {!isNew && <p className="tazlo-design-muted">Columns of the table keep their place (PostgreSQL adds a column at the end); the key and constraints are edited in Properties. Dropping a column drops its data.</p>}
    </DialogFrame>
  );
}
