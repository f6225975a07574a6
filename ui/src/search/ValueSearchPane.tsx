// The Data Value Search pane: the conditions, the found columns with their
// counts, the selected hit's SQL and actions, and its preview.
import { useState } from "react";
import { Plus, X } from "lucide-react";
import type { Connection } from "../connection/model";
import { openContextMenu } from "../shell/services/contextMenu";
import { copyText } from "../shell/services/desktop";
import { setStatus } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import { cancelSearch, executeHit, openHitTable, previewHit, searchValues } from "./app";
import { Failures, plural, ProgressView, Summary } from "./parts";
import { anyRunning, patchValue, patchValueCriteria, useSearch } from "./store";
import { blankCondition, OPERATORS, qualified, ready, type Condition, type DataType, type Operator, type ValueHit } from "./valueSearch";
import type { LikeKind } from "./matching";
import { quoteIdentifier } from "../code/identifiers";
import { ResultGrid } from "../grid/view/ResultGrid";
import { closePreview, PREVIEW_WINDOW } from "./preview";

type SortKey = "owner" | "table" | "column" | "dataType" | "rows";

function ConditionRow({ c, n, onChange, onRemove, onAdd, onSubmit }: { c: Condition; n: number; onChange(p: Partial<Condition>): void; onRemove?(): void; onAdd?(): void; onSubmit(): void }) {
  const noValue = c.operator === "null" || c.operator === "notNull";
  return (
    <div className="tazlo-search-text-row" data-condition={n}>
      <label>{n === 1 ? "Where" : "And"}</label>
      <input type="text" aria-label={n === 1 ? "Column name" : `Column name of condition ${n}`} placeholder={n === 1 ? "e.g. EMPLOYEE_ID" : "e.g. MANAGER_ID"} value={c.column}
        onChange={(e) => onChange({ column: e.target.value })} onKeyDown={(e) => e.key === "Enter" && onSubmit()} />
      <select aria-label="Column match" title="How the column name is compared with the names of the table columns" value={c.columnMatch} onChange={(e) => onChange({ columnMatch: e.target.value as LikeKind })}>
        <option value="exact">Exact</option><option value="contains">Contains</option><option value="starts">Starts with</option><option value="ends">Ends with</option>
      </select>
      <select aria-label="Operator" value={c.operator} onChange={(e) => onChange({ operator: e.target.value as Operator })}>
        {OPERATORS.map(([v, l]) => <option key={v} value={v}>{l}</option>)}
      </select>
      <input type="text" aria-label="Value" disabled={noValue} placeholder={noValue ? "Not needed" : "e.g. 350, text, or 2024-05-31"}
        title="Numbers as 350 or 12.5; dates as YYYY-MM-DD (the whole day) or YYYY-MM-DD HH24:MI:SS" value={noValue ? "" : c.value}
        onChange={(e) => onChange({ value: e.target.value })} onKeyDown={(e) => e.key === "Enter" && onSubmit()} />
      <select aria-label="Data type" title="Auto searches every column type the value can be compared with" value={c.dataType} onChange={(e) => onChange({ dataType: e.target.value as DataType })}>
        <option value="auto">Auto-detect</option><option value="number">Number columns</option><option value="text">Text columns</option><option value="date">Date / timestamp</option>
      </select>
      <label title="Compare text values with the same upper / lower case">
        <input type="checkbox" disabled={noValue} checked={c.matchCase} onChange={(e) => onChange({ matchCase: e.target.checked })} /> Match case
      </label>
      {onAdd ? (
        <button type="button" className="tazlo-button" title="Search the rows that also meet a condition on another column of the same table (for example EMPLOYEE_ID = 123 and MANAGER_ID = 5)" onClick={onAdd}>
          <Plus size={12} /> Add Condition
        </button>
      ) : (
        <button type="button" className="tazlo-icon-button" aria-label={`Remove condition ${n}`} title="Remove this condition" onClick={onRemove}><X size={12} /></button>
      )}
    </div>
  );
}

export function ValueSearchPane({ connection }: { connection: Connection }) {
  const v = useSearch((s) => s.value);
  const schemas = useSearch((s) => s.schemas);
  const preview = useSearch((s) => s.preview);
  const busy = useSearch((s) => anyRunning(s));
  const [sort, setSort] = useState<{ key: SortKey; descending: boolean } | null>(null);
  const c = v.criteria;
  const countLimit = Number(prefs().get("search.database.countLimit", connection.id)) || 1000;
  const submit = () => {
    if (!busy && ready(c)) void searchValues(connection);
  };
  const hits = sort
    ? [...v.hits].sort((a, b) => {
        const r = sort.key === "rows" ? a.rows - b.rows : String(a[sort.key]).localeCompare(String(b[sort.key]));
        return sort.descending ? -r : r;
      })
    : v.hits;
  const selected = v.hits.find((h) => h.key === v.selectedKey) ?? null;
  const count = (h: ValueHit) => (h.existsOnly ? "Yes" : h.capped ? `${countLimit}+` : String(h.rows));
  const copy = (text: string, status: string) => void copyText(text).then(() => setStatus(status));
  const copies = (h: ValueHit) => [
    { kind: "item" as const, label: "Copy SQL", action: () => copy(h.sql, "SQL copied") },
    { kind: "item" as const, label: "Copy Table Name", action: () => copy(qualified(h.owner, h.table), "Table name copied") },
    { kind: "item" as const, label: "Copy Column Name", action: () => copy(quoteIdentifier(h.column), "Column name copied") },
  ];
  const menu = (e: React.MouseEvent, h: ValueHit) => {
    e.preventDefault();
    patchValue({ selectedKey: h.key });
    openContextMenu(e.clientX, e.clientY, [
      { kind: "item", label: "Preview Matching Records", action: () => void previewHit(connection, h) },
      { kind: "item", label: "Execute SQL in SQL Window", action: () => executeHit(h, true) },
      { kind: "item", label: "Open SQL in SQL Window", action: () => executeHit(h, false) },
      { kind: "item", label: "Open Table", action: () => openHitTable(connection, h) },
      { kind: "separator" },
      ...copies(h),
    ]);
  };
  const heads: [SortKey, string][] = [["owner", "Schema"], ["table", "Table"], ["column", "Column"], ["dataType", "Data Type"], ["rows", "Matching Rows"]];
  const current = schemas?.current ?? "";
  return (
    <div className="tazlo-search-pane" data-help="advanced-search">
      <form className="tazlo-search-form" onSubmit={(e) => { e.preventDefault(); submit(); }}>
        <div className="tazlo-search-texts-head"><span>Column name</span><span>Column match</span><span>Operator</span><span>Value</span><span>Data type</span></div>
        <ConditionRow c={c} n={1} onChange={patchValueCriteria} onSubmit={submit} onAdd={() => patchValueCriteria({ more: [...c.more, blankCondition()] })} />
        {c.more.map((m, i) => (
          <ConditionRow key={i} c={m} n={i + 2} onSubmit={submit} onChange={(p) => patchValueCriteria({ more: c.more.map((x, k) => (k === i ? { ...x, ...p } : x)) })}
            onRemove={() => patchValueCriteria({ more: c.more.filter((_, k) => k !== i) })} />
        ))}
        <div className="tazlo-search-row">
          <label>
            Schema{" "}
            <select aria-label="Schema" value={c.schema || current} onChange={(e) => patchValueCriteria({ schema: e.target.value })}>
              {current ? <option value={current}>{`${current} (current)`}</option> : null}
              <option value="*">All accessible schemas</option>
              {(schemas?.names ?? []).filter((n) => n !== current).map((n) => <option key={n} value={n}>{n}</option>)}
            </select>
          </label>
          <label title={`Count matching rows (up to ${countLimit}); when off, only checks that a matching row exists (faster)`}>
            <input type="checkbox" checked={c.countRows} onChange={(e) => patchValueCriteria({ countRows: e.target.checked })} /> Count rows
          </label>
          <span className="tazlo-search-spacer" />
          {v.progress.running ? (
            <button type="button" className="tazlo-button" data-action="cancel" disabled={v.progress.cancelling} onClick={cancelSearch}>Cancel</button>
          ) : (
            <button type="submit" className="tazlo-button primary" data-action="search" disabled={busy || !ready(c)} title={busy ? "Another search is running" : undefined}>Search</button>
          )}
        </div>
      </form>
      <ProgressView p={v.progress} />
      {v.info ? (
        <div className="tazlo-search-summary-row">
          <Summary counts={`${plural(v.hits.length, "matching column")}${v.info.message ? ` · ${v.info.message}` : ""}`} info={v.info} />
          {v.skipped ? <span title="Their data type cannot hold the value (for example text against a NUMBER column), so they were not queried.">{`· ${plural(v.skipped, "column")} skipped (data type)`}</span> : null}
        </div>
      ) : null}
      <Failures list={v.failures} noun="column" />
      <div className="tazlo-search-results" tabIndex={0} aria-label="Data value search results"
        onKeyDown={(e) => {
          const i = hits.findIndex((h) => h.key === v.selectedKey);
          if (e.key === "ArrowDown" && hits[i + 1]) patchValue({ selectedKey: hits[i + 1].key });
          else if (e.key === "ArrowUp" && i > 0) patchValue({ selectedKey: hits[i - 1].key });
          else if (e.key === "Enter" && selected) executeHit(selected, true);
          else return;
          e.preventDefault();
        }}>
        {v.hits.length === 0 ? (
          <div className="tazlo-search-empty">
            {v.progress.running ? "Searching…" : v.info ? (c.more.some((m) => m.column.trim()) ? "No table has rows that meet all the conditions." : "No table has a matching column with this value.")
              : "Find the tables whose matching column contains a value; Add Condition finds the rows that meet several conditions at once. Column names are looked up in the data dictionary first; only those columns are queried."}
          </div>
        ) : (
          <table>
            <thead>
              <tr>
                {heads.map(([k, l]) => (
                  <th key={k} className="sortable" onClick={() => setSort(sort?.key === k ? { key: k, descending: !sort.descending } : { key: k, descending: k === "rows" })}>
                    {l}{sort?.key === k ? (sort.descending ? " ▼" : " ▲") : ""}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {hits.map((h) => (
                <tr key={h.key} data-value-hit={`${h.owner}.${h.table}.${h.column}`} className={h.key === v.selectedKey ? "selected" : ""} title="Double-click to show the matching records in a SQL Window"
                  onClick={() => patchValue({ selectedKey: h.key })} onDoubleClick={() => executeHit(h, true)} onContextMenu={(e) => menu(e, h)}>
                  <td>{h.owner}</td><td>{h.table}</td><td>{h.column}</td><td>{h.dataType}</td><td className="num">{count(h)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </div>
      {selected ? (
        <div className="tazlo-search-details">
          <div className="tazlo-search-row">
            <strong>{selected.column.includes(", ") ? `${selected.owner}.${selected.table} (${selected.column})` : `${selected.owner}.${selected.table}.${selected.column}`}</strong>
            <button type="button" className="tazlo-button" data-action="preview" title="Preview matching records (Preferences › Editor › Search & Replace › Preview rows)" onClick={() => void previewHit(connection, selected)}>Preview</button>
            <button type="button" className="tazlo-button" title="Run the SQL in a new SQL Window" onClick={() => executeHit(selected, true)}>Execute</button>
            <button type="button" className="tazlo-button" title="Open the SQL in a new SQL Window without running it" onClick={() => executeHit(selected, false)}>Open SQL</button>
            <button type="button" className="tazlo-button" title="Open the table data" onClick={() => openHitTable(connection, selected)}>Open Table</button>
            <button type="button" className="tazlo-button" title="Copy the SQL" onClick={() => copy(selected.sql, "SQL copied")}>Copy SQL</button>
            <button type="button" className="tazlo-button" aria-label="More copy actions" onClick={(e) => { const r = e.currentTarget.getBoundingClientRect(); openContextMenu(r.left, r.bottom, copies(selected)); }}>…</button>
          </div>
          <pre className="tazlo-search-sql">{selected.sql}</pre>
          {preview && preview.key === selected.key ? (
            <div className="tazlo-search-preview" data-part="preview">
              <div className="tazlo-search-row">
                <span>Matching records{!preview.loading && !preview.error ? ` · ${preview.rowCount}${preview.truncated ? "+" : ""} ${preview.rowCount === 1 && !preview.truncated ? "row" : "rows"}${preview.truncated ? " (preview limit; Execute shows all)" : ""}` : ""}</span>
                <button type="button" className="tazlo-icon-button" aria-label="Close preview" title="Close preview" onClick={closePreview}><X size={12} /></button>
              </div>
              {preview.loading ? <div>Loading…</div> : preview.error ? <div className="tazlo-sm-error">{preview.error}</div> : preview.resultId !== null ? (
                <div className="tazlo-search-preview-grid">
                  <ResultGrid windowId={PREVIEW_WINDOW} resultId={preview.resultId} />
                </div>
              ) : null}
            </div>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
