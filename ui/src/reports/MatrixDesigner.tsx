// The designer's controls of a matrix (crosstab): row and column groups,
// the aggregated values and the empty-cell text; and the report type.
import { AGGREGATES, type MatrixValue, type ReportDefinition } from "./model";
import { moveItem } from "./listMove";

type Edit = (d: ReportDefinition) => void;

export function ReportTypeField({ def, edit }: { def: ReportDefinition; edit: Edit }) {
  return (
    <label>Report type{" "}
      <select aria-label="Report type" value={def.layout} onChange={(e) => edit({ ...def, layout: e.target.value === "matrix" ? "matrix" : "table" })}>
        <option value="table">Table</option>
        <option value="matrix">Matrix (crosstab)</option>
      </select>
    </label>
  );
}

const move = moveItem;

function GroupList({ title, hint, name, list, fields, set }: { title: string; hint: string; name: string; list: string[]; fields: string[]; set: (l: string[]) => void }) {
  return (
    <>
      <h4>{title} <span className="hint">{hint}</span></h4>
      {list.map((g, i) => (
        <div className="report-row" key={g}>
          <span className="field">{g}</span>
          <button title="Move up" onClick={() => set(move(list, i, -1))}>↑</button>
          <button title="Move down" onClick={() => set(move(list, i, 1))}>↓</button>
          <button title="Remove" onClick={() => set(list.filter((x) => x !== g))}>✕</button>
        </div>
      ))}
      <select aria-label={`Add to ${name}`} value="" onChange={(e) => e.target.value && set([...list, e.target.value])}>
        <option value="">+ Add field…</option>
        {fields.filter((f) => !list.includes(f)).map((f) => <option key={f} value={f}>{f}</option>)}
      </select>
    </>
  );
}

/** Sum and Average only for number columns: a value moved to another column falls back to Count. */
export function fitValue(v: MatrixValue, kindOf: (c: string) => string): MatrixValue {
  return kindOf(v.field) !== "number" && (v.aggregate === "sum" || v.aggregate === "avg") ? { ...v, aggregate: "count" } : v;
}

export function newValue(def: ReportDefinition, fields: string[], kindOf: (c: string) => string): MatrixValue {
  const used = new Set(def.values.map((v) => v.field));
  const field = fields.find((f) => kindOf(f) === "number" && !used.has(f)) ?? fields[0];
  return { field, aggregate: kindOf(field) === "number" ? "sum" : "count", label: "" };
}

export function MatrixDesigner({ def, edit, fields, kindOf }: { def: ReportDefinition; edit: Edit; fields: string[]; kindOf: (c: string) => string }) {
  const setValue = (i: number, v: MatrixValue) => edit({ ...def, values: def.values.map((x, k) => (k === i ? fitValue(v, kindOf) : x)) });
  return (
    <>
      <GroupList title="Rows" hint="row groups, outermost first" name="rows" list={def.rowGroups} fields={fields} set={(rowGroups) => edit({ ...def, rowGroups })} />
      <GroupList title="Columns" hint="column groups, outermost first" name="columns" list={def.columnGroups} fields={fields} set={(columnGroups) => edit({ ...def, columnGroups })} />
      <h4>Values <span className="hint">aggregated in each cell</span></h4>
      {def.values.map((v, i) => (
        <div className="report-row" key={i} data-value={i}>
          <select aria-label={`Aggregate of value ${i + 1}`} value={v.aggregate} onChange={(e) => setValue(i, { ...v, aggregate: e.target.value })}>
            {AGGREGATES.filter(([a]) => kindOf(v.field) === "number" || (a !== "sum" && a !== "avg")).map(([a, n]) => <option key={a} value={a}>{n}</option>)}
          </select>
          <span>of</span>
          <select aria-label={`Column of value ${i + 1}`} value={v.field} onChange={(e) => setValue(i, { ...v, field: e.target.value })}>
            {fields.map((f) => <option key={f} value={f}>{f}</option>)}
          </select>
          <input aria-label={`Heading of value ${i + 1}`} placeholder="Heading" value={v.label} onChange={(e) => setValue(i, { ...v, label: e.target.value })} />
          <button title="Remove" onClick={() => edit({ ...def, values: def.values.filter((_, k) => k !== i) })}>✕</button>
        </div>
      ))}
      <button disabled={!fields.length} onClick={() => edit({ ...def, values: [...def.values, newValue(def, fields, kindOf)] })}>Add value</button>
      <label>Empty cells show <input aria-label="Empty cells show" placeholder="nothing" value={def.emptyCell} onChange={(e) => edit({ ...def, emptyCell: e.target.value })} /></label>
    </>
  );
}
