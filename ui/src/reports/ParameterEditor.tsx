// The designer's parameter editor: one card per declared parameter (name,
// title, where its choices come from, several values, NULL allowed), a
// button for each bind not yet declared, and Add parameter.
import { useEffect, useState } from "react";
import { newParameter, type Parameter, type ReportDefinition } from "./model";
import { parameterName, renameParameter, reportParameters } from "./params";
import { useDictionary } from "../completion/store";
import { columnSuggestions, tableSuggestions } from "./suggestions";
import { moveItem } from "./listMove";

const cleanName = parameterName;

export function ParameterEditor({ def, edit, connectionId }: { def: ReportDefinition; edit: (r: ReportDefinition) => void; connectionId?: string | null }) {
  const all = reportParameters(def);
  const declared = (name: string) => def.parameters.some((p) => p.name === name);
  const change = (p: Parameter, patch: Partial<Parameter>) => {
    const next = { ...p, ...patch };
    const parameters = declared(p.name) ? def.parameters.map((x) => (x.name === p.name ? next : x)) : [...def.parameters, next];
    let params = def.params;
    if (patch.multiple !== undefined && patch.multiple !== p.multiple) {
      const v = def.params[p.name];
      params = { ...params, [p.name]: patch.multiple ? (typeof v === "string" && v !== "" ? [v] : Array.isArray(v) ? v : []) : Array.isArray(v) ? String(v[0] ?? "") : v ?? "" };
    }
    edit({ ...def, parameters, params });
  };
  const rename = (p: Parameter, typed: string) => {
    const next = renameParameter(def, p.name, typed);
    if (typeof next !== "string" && next !== def) edit(next);
  };
  const move = (i: number, d: number) => {
    const list = moveItem(def.parameters, i, d);
    if (list !== def.parameters) edit({ ...def, parameters: list });
  };
  const add = () => {
    let n = all.length + 1;
    while (all.some((x) => x.name === `P${n}`)) n++;
    edit({ ...def, parameters: [...def.parameters, newParameter(`P${n}`)] });
  };
  return (
    <section aria-label="Parameters">
      <h3>Parameters ({all.length})</h3>
      <p className="hint">Parameters are filled in above the report and used by every dataset's query as :NAME. A multiple choice is written IN (:NAME); an empty one is NULL, as in (:NAME is null or col in (:NAME)).</p>
      {def.parameters.map((p, i) => (
        <ParameterCard key={p.name} p={p} connectionId={connectionId ?? null} others={all.filter((x) => x.name !== p.name)} change={(patch) => change(p, patch)} rename={(t) => rename(p, t)}
          up={() => move(i, -1)} down={() => move(i, 1)} remove={() => edit({ ...def, parameters: def.parameters.filter((x) => x.name !== p.name) })} />
      ))}
      {all.filter((p) => !declared(p.name)).map((p) => (
        <button key={p.name} title={`Give :${p.name} a title and a list of choices`} onClick={() => change(p, {})}>Define :{p.name}</button>
      ))}
      <button onClick={add}>Add parameter</button>
    </section>
  );
}

interface CardProps {
  p: Parameter; connectionId: string | null; others: Parameter[]; change: (patch: Partial<Parameter>) => void; rename: (typed: string) => void; up: () => void; down: () => void; remove: () => void;
}

function ParameterCard({ p, connectionId, others, change, rename, up, down, remove }: CardProps) {
  const dict = useDictionary(connectionId);
  const tables = `report-tables-${p.name}`;
  const columns = `report-columns-${p.name}`;
  const typedName = (t: string) => cleanName(t);
  return (
    <div className="report-param-card" data-param={p.name}>
      <div className="report-row">
        <code>:{p.name}</code>
        <input aria-label={`Title of :${p.name}`} placeholder="Title" value={p.title} onChange={(e) => change({ title: e.target.value })} />
        <button title="Move up" onClick={up}>↑</button>
        <button title="Move down" onClick={down}>↓</button>
        <button title="Remove this parameter (a query that uses it gets a typed-in field)" onClick={remove}>✕</button>
      </div>
      <NameField name={p.name} taken={(n) => others.some((x) => x.name === n)} clean={typedName} rename={rename} />
      <label>Choices{" "}
        <select aria-label={`Choices of :${p.name}`} value={p.source} onChange={(e) => change({ source: e.target.value as Parameter["source"] })}>
          <option value="text">Typed in</option>
          <option value="query">Query</option>
          <option value="table">Table</option>
        </select>
      </label>
      {p.source === "query" && (
        <>
          <label>Query of the choices
            <textarea aria-label={`Query of the choices of :${p.name}`} spellCheck={false} rows={3} value={p.query} placeholder="select id, name from … order by 2"
              onChange={(e) => change({ query: e.target.value })} />
          </label>
          <p className="hint">First column: the value; second: the label. To filter by another parameter, use it in the query: where country_id in (:{others[0]?.name ?? "COUNTRY"}).</p>
        </>
      )}
      {p.source === "table" && (
        <div className="report-table-source">
          <label>Table <input aria-label={`Table of :${p.name}`} placeholder="TABLE or OWNER.TABLE" list={tables} value={p.table} onChange={(e) => change({ table: e.target.value })} /></label>
          <label>Value <input aria-label={`Value column of :${p.name}`} placeholder="column" list={columns} value={p.valueColumn} onChange={(e) => change({ valueColumn: e.target.value })} /></label>
          <label>Label <input aria-label={`Label column of :${p.name}`} placeholder="as the value" list={columns} value={p.labelColumn} onChange={(e) => change({ labelColumn: e.target.value })} /></label>
          <label>Filtered by{" "}
            <select aria-label={`Filtered by (:${p.name})`} value={p.parent.toUpperCase()} onChange={(e) => change({ parent: e.target.value })}>
              <option value="">no parameter</option>
              {others.map((x) => <option key={x.name} value={x.name}>{x.name}</option>)}
            </select>
          </label>
          <datalist id={tables}>{tableSuggestions(dict).map((t) => <option key={t} value={t} />)}</datalist>
          <datalist id={columns}>{columnSuggestions(dict, p.table).map((c) => <option key={c} value={c} />)}</datalist>
          {p.parent && (
            <label>where column <input aria-label={`Filtered column of :${p.name}`} placeholder="e.g. COUNTRY_ID" list={columns} value={p.parentColumn} onChange={(e) => change({ parentColumn: e.target.value })} /></label>
          )}
        </div>
      )}
      <div className="report-checks">
        <label><input type="checkbox" aria-label={`Multiple choice of :${p.name}`} checked={p.multiple} onChange={(e) => change({ multiple: e.target.checked })} /> Multiple choice</label>
        <label><input type="checkbox" aria-label={`:${p.name} can be empty`} checked={p.allowNull} onChange={(e) => change({ allowNull: e.target.checked })} /> Can be empty (NULL)</label>
      </div>
    </div>
  );
}


/** The name, renamed when the field is left or Enter is pressed. */
function NameField({ name, taken, clean, rename }: { name: string; taken: (n: string) => boolean; clean: (t: string) => string; rename: (t: string) => void }) {
  const [text, setText] = useState(name);
  useEffect(() => setText(name), [name]);
  const wanted = clean(text);
  const clash = wanted !== name && taken(wanted);
  const commit = () => { if (!clash && wanted) rename(text); else setText(name); };
  return (
    <label>Name <input aria-label={`Name of :${name}`} value={text} onChange={(e) => setText(clean(e.target.value) || e.target.value.replace(/[^:]/g, ""))}
      onBlur={commit} onKeyDown={(e) => { if (e.key === "Enter") commit(); }} />
      {clash && <span className="report-error">Another parameter is named :{wanted}.</span>}
    </label>
  );
}
