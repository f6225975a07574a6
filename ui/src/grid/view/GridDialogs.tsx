// The grid's dialogs: Sort, Filter, value filter, Columns, Column
// information, Format, Colour rules, Totals and the LISTEN channel.
import { useEffect, useMemo, useState } from "react";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { getPreference } from "../../shell/preferenceSource";
import { conditionText } from "../filter";
import { gridEnv } from "../env";
import { distinctValues, localDistinct, setLocalFilter, setServerFilter, setSort, updateView, setAutoRefresh } from "../results";
import { GridSqlError, serverSql, withoutColumn } from "../serverSql";
import { AGGREGATES, AGGREGATE_LABELS, NUMBER_ONLY, type ValueCount } from "../totals";
import type { Aggregate, ColorRule, ColumnFormat, ColumnKind, Condition, ConditionGroup, ConditionNode, Operator, ResultTab, RuleColor, SortKey } from "../types";
import { NULL_MARKER } from "../types";
import { autoWidth, gridOptionsFrom } from "./options";

export type DialogRequest =
  | { kind: "sort"; column?: number }
  | { kind: "filter"; column?: number; target?: "local" | "server" }
  | { kind: "valueFilter"; column: number }
  | { kind: "columns" }
  | { kind: "columnInfo"; column: number }
  | { kind: "format"; columns: number[] }
  | { kind: "colorRules" }
  | { kind: "totals"; column?: number }
  | { kind: "listen" }
  | { kind: "fit"; column?: number; columns?: number[]; mode: "both" | "header" | "data" };

interface Props {
  request: DialogRequest | null;
  close(): void;
  windowId: string;
  tab: ResultTab;
  kinds: ColumnKind[];
  visible: number[];
  rows: number[];
  text(row: number, col: number): string;
}

const OPERATORS: Array<[Operator, string]> = [
  ["=", "="], ["<>", "<>"], [">", ">"], [">=", ">="], ["<", "<"], ["<=", "<="], ["between", "BETWEEN"], ["in", "IN (list)"], ["notIn", "NOT IN (list)"],
  ["like", "LIKE"], ["notLike", "NOT LIKE"], ["contains", "contains"], ["startsWith", "starts with"], ["endsWith", "ends with"], ["isNull", "IS NULL"], ["isNotNull", "IS NOT NULL"],
];
const COLORS: RuleColor[] = ["Red", "Orange", "Yellow", "Green", "Teal", "Blue", "Purple", "Gray"];

function Footer({ onCancel, onOk, okText, disabled }: { onCancel(): void; onOk(): void; okText: string; disabled?: boolean }) {
  return (
    <>
      <button type="button" className="tazlo-button" onClick={onCancel}>Cancel</button>
      <button type="button" className="tazlo-button tazlo-button-primary" onClick={onOk} disabled={disabled}>{okText}</button>
    </>
  );
}

export function GridDialogs(p: Props) {
  const r = p.request;
  if (!r) return null;
  switch (r.kind) {
    case "sort": return <SortDialog {...p} column={r.column} />;
    case "filter": return <FilterDialog {...p} column={r.column} target={r.target} />;
    case "valueFilter": return <ValueFilterDialog {...p} column={r.column} />;
    case "columns": return <ColumnsDialog {...p} />;
    case "columnInfo": return <ColumnInfoDialog {...p} column={r.column} />;
    case "format": return <FormatDialog {...p} columns={r.columns} />;
    case "colorRules": return <ColorRulesDialog {...p} />;
    case "totals": return <TotalsDialog {...p} column={r.column} />;
    case "listen": return <ListenDialog {...p} />;
    case "fit": return <Fit {...p} req={r} />;
  }
}

function Fit({ req, tab, windowId, rows, text, close }: Props & { req: Extract<DialogRequest, { kind: "fit" }> }) {
  useEffect(() => {
    const o = gridOptionsFrom((k) => getPreference(k));
    const widths = { ...tab.view.widths };
    for (const c of req.columns ?? [req.column!]) {
      widths[c] = autoWidth({ name: tab.columns[c], texts: req.mode === "header" ? [] : rows.slice(0, 5000).map((r) => text(r, c)), mode: req.mode }, o, true);
    }
    updateView(windowId, tab.resultId, { widths });
    close();
  }, []);
  return null;
}

// ---- Sort --------------------------------------------------------------------

function SortDialog({ tab, windowId, kinds, close, column }: Props & { column?: number }) {
  const [keys, setKeys] = useState<SortKey[]>(() =>
    tab.view.sort.length ? tab.view.sort : column !== undefined ? [{ column, direction: "asc", nulls: "default" }] : [],
  );
  const [mode, setMode] = useState<"local" | "server">(tab.view.sortMode);
  const move = (i: number, d: number) => {
    const k = [...keys];
    const [x] = k.splice(i, 1);
    k.splice(i + d, 0, x);
    setKeys(k);
  };
  const unused = tab.columns.findIndex((_, i) => !keys.some((k) => k.column === i));
  let preview = "";
  try {
    preview = serverSql(tab.sql, tab.columns, kinds, { serverFilter: tab.view.serverFilter, qbe: tab.view.qbe, sort: keys, sortMode: "server" });
  } catch (e) {
    preview = e instanceof GridSqlError ? e.message : String(e);
  }
  return (
    <DialogFrame title="Sort" width={620} onClose={close} footer={<Footer onCancel={close} okText="Sort" onOk={() => { void setSort(windowId, tab.resultId, keys, mode); close(); }} />}>
      <div className="tg-dlg-list">
        {keys.map((k, i) => (
          <div key={i} className="tg-dlg-row">
            <select aria-label="Column" value={k.column} onChange={(e) => setKeys(keys.map((x, j) => (j === i ? { ...x, column: Number(e.target.value) } : x)))}>
              {tab.columns.map((c, ci) => <option key={ci} value={ci}>{c}</option>)}
            </select>
            <select aria-label="Direction" value={k.direction} onChange={(e) => setKeys(keys.map((x, j) => (j === i ? { ...x, direction: e.target.value as SortKey["direction"] } : x)))}>
              <option value="asc">Ascending</option>
              <option value="desc">Descending</option>
            </select>
            <select aria-label="NULLs" value={k.nulls} onChange={(e) => setKeys(keys.map((x, j) => (j === i ? { ...x, nulls: e.target.value as SortKey["nulls"] } : x)))}>
              <option value="default">Default (last ascending)</option>
              <option value="first">NULLS FIRST</option>
              <option value="last">NULLS LAST</option>
            </select>
            <button type="button" className="tazlo-button" title="Move up" disabled={i === 0} onClick={() => move(i, -1)}>↑</button>
            <button type="button" className="tazlo-button" title="Move down" disabled={i === keys.length - 1} onClick={() => move(i, 1)}>↓</button>
            <button type="button" className="tazlo-button" title="Remove" onClick={() => setKeys(keys.filter((_, j) => j !== i))}>✕</button>
          </div>
        ))}
        <button type="button" className="tazlo-button" disabled={unused < 0} onClick={() => setKeys([...keys, { column: unused, direction: "asc", nulls: "default" }])}>
          Add sort column
        </button>
      </div>
      <fieldset className="tg-dlg-field">
        <label><input type="radio" checked={mode === "local"} onChange={() => setMode("local")} /> Fetched rows in Tazlo IDE (local, instant)</label>
        <label><input type="radio" checked={mode === "server"} disabled={tab.kind !== "query"} onChange={() => setMode("server")} /> In the database (re-query with ORDER BY; the SQL in the editor is not changed)</label>
      </fieldset>
      {mode === "server" && (
        <>
          <div className="tg-dlg-caption">Query that will run</div>
          <pre className="tg-dlg-preview">{preview}</pre>
        </>
      )}
    </DialogFrame>
  );
}

// ---- Filter ------------------------------------------------------------------

type Path = number[];

function FilterDialog({ tab, windowId, kinds, close, column, target: startTarget }: Props & { column?: number; target?: "local" | "server" }) {
  const [target, setTarget] = useState<"local" | "server">(startTarget ?? (tab.view.serverFilter && !tab.view.filter ? "server" : "local"));
  const initial = (target === "server" ? tab.view.serverFilter : tab.view.filter) ?? null;
  const newCondition = (col = column ?? 0): Condition => ({ kind: "condition", column: col, operator: kinds[col] === "text" || kinds[col] === "lob" ? "contains" : "=", value: "" });
  const [tree, setTree] = useState<ConditionGroup>(() =>
    initial?.kind === "group" ? initial : { kind: "group", join: "and", items: initial ? [initial] : [newCondition()] },
  );
  const [listTexts, setListTexts] = useState<Record<string, string>>({});
  const update = (path: Path, f: (n: ConditionNode) => ConditionNode | null): void => {
    const walk = (node: ConditionGroup, p: Path): ConditionGroup => {
      const [head, ...rest] = p;
      const items = node.items
        .map((n, i) => (i !== head ? n : rest.length ? walk(n as ConditionGroup, rest) : f(n)))
        .filter((n): n is ConditionNode => n !== null);
      return { ...node, items };
    };
    setTree((t) => (path.length ? walk(t, path) : (f(t) as ConditionGroup) ?? t));
  };
  const result: ConditionNode | null = tree.items.length === 0 ? null : tree.items.length === 1 ? tree.items[0] : tree;
  let preview = "";
  try {
    preview = result
      ? target === "server"
        ? serverSql(tab.sql, tab.columns, kinds, { serverFilter: result, qbe: tab.view.qbe, sort: tab.view.sort, sortMode: tab.view.sortMode })
        : conditionText(result, tab.columns)
      : "";
  } catch (e) {
    preview = e instanceof GridSqlError ? e.message : String(e);
  }
  const apply = async () => {
    if (target === "server") {
      if (await setServerFilter(windowId, tab.resultId, result)) close();
    } else {
      setLocalFilter(windowId, tab.resultId, result);
      close();
    }
  };
  const recent = tab.view.recentFilters;

  const renderNode = (node: ConditionNode, path: Path): JSX.Element => {
    if (node.kind === "group") {
      return (
        <div className="tg-fgroup" key={path.join(".")}>
          <div className="tg-dlg-row">
            <select aria-label="Join" value={node.join} onChange={(e) => update(path, (n) => ({ ...(n as ConditionGroup), join: e.target.value as "and" | "or" }))}>
              <option value="and">All of (AND)</option>
              <option value="or">Any of (OR)</option>
            </select>
            <button type="button" className="tazlo-button" onClick={() => update(path, (n) => ({ ...(n as ConditionGroup), items: [...(n as ConditionGroup).items, newCondition()] }))}>+ Condition</button>
            <button type="button" className="tazlo-button" onClick={() => update(path, (n) => ({ ...(n as ConditionGroup), items: [...(n as ConditionGroup).items, { kind: "group", join: node.join === "and" ? "or" : "and", items: [newCondition()] }] }))}>+ Group</button>
            {path.length > 0 && <button type="button" className="tazlo-button" title="Remove group" onClick={() => update(path, () => null)}>✕</button>}
          </div>
          <div className="tg-fitems">{node.items.map((n, i) => renderNode(n, [...path, i]))}</div>
        </div>
      );
    }
    const c = node;
    const key = path.join(".");
    const set = (patch: Partial<Condition>) => update(path, (n) => ({ ...(n as Condition), ...patch }));
    const list = c.operator === "in" || c.operator === "notIn";
    const noValue = c.operator === "isNull" || c.operator === "isNotNull";
    return (
      <div className="tg-dlg-row" key={key}>
        <select aria-label="Column" value={c.column} onChange={(e) => set({ column: Number(e.target.value) })}>
          {tab.columns.map((name, i) => <option key={i} value={i}>{name}</option>)}
        </select>
        <select aria-label="Operator" value={c.operator} onChange={(e) => set({ operator: e.target.value as Operator })}>
          {OPERATORS.map(([op, label]) => <option key={op} value={op}>{label}</option>)}
        </select>
        {!noValue && !list && <input aria-label="Value" value={c.value ?? ""} onChange={(e) => set({ value: e.target.value })} />}
        {list && (
          <input
            aria-label="Values"
            placeholder="a, b, (null)"
            value={listTexts[key] ?? (c.values ?? []).map((v) => (v === NULL_MARKER ? "(null)" : v)).join(", ")}
            onChange={(e) => {
              setListTexts({ ...listTexts, [key]: e.target.value });
              set({ values: e.target.value.split(",").map((s) => s.trim()).filter((s) => s !== "").map((s) => (s === "(null)" ? NULL_MARKER : s)) });
            }}
          />
        )}
        {c.operator === "between" && <input aria-label="Second value" value={c.value2 ?? ""} onChange={(e) => set({ value2: e.target.value })} />}
        <label className="tg-check" title="Case-sensitive">
          <input type="checkbox" checked={c.caseSensitive ?? target === "server"} onChange={(e) => set({ caseSensitive: e.target.checked })} />
          Aa
        </label>
        <button type="button" className="tazlo-button" title="Remove condition" onClick={() => update(path, () => null)}>✕</button>
      </div>
    );
  };

  return (
    <DialogFrame
      title="Filter"
      width={720}
      onClose={close}
      footer={<Footer onCancel={close} okText={target === "server" ? "Re-query with filter" : "Filter fetched rows"} onOk={() => void apply()} />}
    >
      <fieldset className="tg-dlg-field">
        <label><input type="radio" checked={target === "local"} onChange={() => setTarget("local")} /> Fetched rows in Tazlo IDE (local; nothing is re-queried)</label>
        <label><input type="radio" checked={target === "server"} disabled={tab.kind !== "query"} onChange={() => setTarget("server")} /> The database (re-query; the SQL in the editor is not changed)</label>
      </fieldset>
      {renderNode(tree, [])}
      {recent.length > 0 && (
        <div className="tg-dlg-row">
          <select aria-label="Recent filters…" value="" onChange={(e) => {
            const n = recent[Number(e.target.value)];
            if (n) setTree(n.kind === "group" ? n : { kind: "group", join: "and", items: [n] });
          }}>
            <option value="">Recent filters…</option>
            {recent.map((n, i) => <option key={i} value={i}>{conditionText(n, tab.columns).slice(0, 90)}</option>)}
          </select>
        </div>
      )}
      <div className="tg-dlg-caption">{target === "server" ? "Query that will run" : "Condition (SQL equivalent)"}</div>
      <pre className="tg-dlg-preview">{preview}</pre>
    </DialogFrame>
  );
}

// ---- Value filter --------------------------------------------------------------

function ValueFilterDialog({ tab, windowId, kinds, rows, close, column }: Props & { column: number }) {
  const name = tab.columns[column];
  const duplicated = tab.columns.filter((c) => c === name).length > 1;
  const [scope, setScope] = useState<"shown" | "query">("shown");
  const [list, setList] = useState<{ values: ValueCount[]; truncated: boolean } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [ticked, setTicked] = useState<Set<string> | null>(null);
  const defaultOp: Operator = kinds[column] === "text" || kinds[column] === "lob" ? "contains" : "=";
  const [op, setOp] = useState<Operator>(defaultOp);
  const [value, setValue] = useState("");
  useEffect(() => {
    setError(null);
    if (scope === "shown") {
      setList(localDistinct(tab, kinds, rows, column));
      return;
    }
    setList(null);
    distinctValues(windowId, tab.resultId, column).then(setList, (e) => setError(String(e)));
  }, [scope]);
  useEffect(() => setTicked(list ? new Set(list.values.map((v) => v.value)) : null), [list]);
  const label = (v: ValueCount) => (v.value === NULL_MARKER ? "(null)" : v.value === "" ? "(empty)" : v.label ?? v.value);
  const matching = (list?.values ?? []).filter((v) => !search || label(v).toLowerCase().includes(search.toLowerCase()));
  const shownValues = matching.slice(0, 2000);
  const note = scope === "query"
    ? "The query runs again in the database with the filter: it covers every row, not only those fetched."
    : tab.hasNextPage ? "Only the rows fetched so far are filtered; more rows exist in the database. Choose Whole query to filter them all."
    : "All rows of the query are fetched: filtering them here is instant.";
  const t = ticked ?? new Set<string>();
  const allTicked = list ? list.values.every((v) => t.has(v.value)) : true;
  const noneTicked = t.size === 0;
  const usesCondition = value.trim() !== "" || op === "isNull" || op === "isNotNull";
  const result = (): ConditionNode | null => {
    if (usesCondition) return { kind: "condition", column, operator: op, value, caseSensitive: scope === "query" ? true : false };
    if (search) return { kind: "condition", column, operator: "in", values: matching.filter((v) => t.has(v.value)).map((v) => v.value), caseSensitive: true };
    if (allTicked) return null;
    return { kind: "condition", column, operator: "in", values: [...t], caseSensitive: true };
  };
  const apply = async () => {
    const cond = result();
    if (scope === "query") {
      const rest = withoutColumn(tab.view.serverFilter, column);
      const next = cond ? (rest ? { kind: "group" as const, join: "and" as const, items: [rest, cond] } : cond) : rest;
      if (await setServerFilter(windowId, tab.resultId, next)) close();
    } else {
      const rest = withoutLocal(tab.view.filter, column);
      setLocalFilter(windowId, tab.resultId, cond ? (rest ? { kind: "group", join: "and", items: [rest, cond] } : cond) : rest);
      close();
    }
  };
  return (
    <DialogFrame title={`Filter ${name}`} width={460} onClose={close} footer={<Footer onCancel={close} okText="OK" disabled={!usesCondition && noneTicked} onOk={() => void apply()} />}>
      <div className="tg-dlg-row">
        <button type="button" className="tazlo-button" onClick={() => { void setSort(windowId, tab.resultId, [{ column, direction: "asc", nulls: "default" }]); close(); }}>Sort Ascending</button>
        <button type="button" className="tazlo-button" onClick={() => { void setSort(windowId, tab.resultId, [{ column, direction: "desc", nulls: "default" }]); close(); }}>Sort Descending</button>
        <button type="button" className="tazlo-button" onClick={() => { setLocalFilter(windowId, tab.resultId, withoutLocal(tab.view.filter, column)); close(); }}>Clear Filter from {name}</button>
      </div>
      <fieldset className="tg-dlg-field">
        <label><input type="radio" checked={scope === "shown"} onChange={() => setScope("shown")} /> Rows shown</label>
        <label title={duplicated ? `${name} appears more than once in the query: give it an alias to filter the whole query` : undefined}>
          <input type="radio" checked={scope === "query"} disabled={duplicated || tab.kind !== "query"} onChange={() => setScope("query")} /> Whole query
        </label>
      </fieldset>
      <div className="tg-dlg-note">{note}</div>
      <div className="tg-dlg-row">
        <select aria-label="Operator" value={op} onChange={(e) => setOp(e.target.value as Operator)}>
          {OPERATORS.filter(([o]) => o !== "in" && o !== "notIn" && o !== "between").map(([o, l]) => <option key={o} value={o}>{l}</option>)}
        </select>
        <input aria-label="Condition value" value={value} onChange={(e) => setValue(e.target.value)} />
      </div>
      <input className="tg-dlg-search" placeholder="Search" aria-label="Search values" value={search} onChange={(e) => setSearch(e.target.value)} />
      {error && <div className="tazlo-dialog-error">{error}</div>}
      {!list && !error && <div className="tg-dlg-note">Reading the values…</div>}
      {list && (
        <div className="tg-valuelist" role="list">
          <label className="tg-check">
            <input type="checkbox" checked={matching.every((v) => t.has(v.value))} onChange={(e) => {
              const next = new Set(t);
              for (const v of matching) e.target.checked ? next.add(v.value) : next.delete(v.value);
              setTicked(next);
            }} />
            {search ? "(Select All Search Results)" : "(Select All)"}
          </label>
          {shownValues.map((v) => (
            <label key={v.value} className="tg-check">
              <input type="checkbox" checked={t.has(v.value)} onChange={(e) => {
                const next = new Set(t);
                e.target.checked ? next.add(v.value) : next.delete(v.value);
                setTicked(next);
              }} />
              {label(v)} <span className="tg-count">{v.count}</span>
            </label>
          ))}
          {matching.length > 2000 && <div className="tg-dlg-note">{matching.length - 2000} more: search to narrow the list.</div>}
          {list.truncated && <div className="tg-dlg-note">Only the first {list.values.length} values are listed: use a condition for the others.</div>}
        </div>
      )}
      {!usesCondition && noneTicked && <div className="tg-dlg-note">Tick at least one value</div>}
    </DialogFrame>
  );
}

function withoutLocal(node: ConditionNode | null, column: number): ConditionNode | null {
  return withoutColumn(node, column);
}

// ---- Columns -------------------------------------------------------------------

function ColumnsDialog({ tab, windowId, close }: Props) {
  const [order, setOrder] = useState(tab.view.order);
  const [hidden, setHidden] = useState(new Set(tab.view.hidden));
  const [frozenLeft, setFrozenLeft] = useState(tab.view.frozenLeft);
  const [frozenRight, setFrozenRight] = useState(tab.view.frozenRight);
  const [find, setFind] = useState("");
  const [current, setCurrent] = useState<number | null>(null);
  const visibleCount = order.filter((c) => !hidden.has(c)).length;
  const move = (d: number) => {
    if (current === null) return;
    const i = order.indexOf(current);
    const j = i + d;
    if (j < 0 || j >= order.length) return;
    const next = [...order];
    [next[i], next[j]] = [next[j], next[i]];
    setOrder(next);
  };
  const ok = () => {
    updateView(windowId, tab.resultId, { order, hidden: [...hidden], frozenLeft, frozenRight });
    close();
  };
  return (
    <DialogFrame title="Columns" width={460} onClose={close} footer={<Footer onCancel={close} okText="OK" onOk={ok} />}>
      <input className="tg-dlg-search" placeholder="Find" aria-label="Find column" value={find} onChange={(e) => setFind(e.target.value)} />
      <div className="tg-valuelist">
        {order.filter((c) => !find || tab.columns[c].toLowerCase().includes(find.toLowerCase())).map((c) => (
          <div key={c} className={"tg-check" + (current === c ? " tg-current-row" : "")} onClick={() => setCurrent(c)}>
            <input
              type="checkbox"
              aria-label={tab.columns[c]}
              checked={!hidden.has(c)}
              disabled={!hidden.has(c) && visibleCount <= 1}
              onChange={(e) => {
                const next = new Set(hidden);
                e.target.checked ? next.delete(c) : next.add(c);
                setHidden(next);
              }}
            />
            {tab.columns[c]}
          </div>
        ))}
      </div>
      <div className="tg-dlg-row">
        <button type="button" className="tazlo-button" disabled={current === null} onClick={() => move(-1)}>Move up</button>
        <button type="button" className="tazlo-button" disabled={current === null} onClick={() => move(1)}>Move down</button>
        <label>Frozen at the left <input type="number" min={0} max={visibleCount} value={frozenLeft} onChange={(e) => setFrozenLeft(Math.max(0, Number(e.target.value)))} style={{ width: 56 }} /></label>
        <label>Frozen at the right <input type="number" min={0} max={visibleCount} value={frozenRight} onChange={(e) => setFrozenRight(Math.max(0, Number(e.target.value)))} style={{ width: 56 }} /></label>
      </div>
      <button type="button" className="tazlo-button" onClick={() => {
        setOrder(tab.columns.map((_, i) => i));
        setHidden(new Set());
        setFrozenLeft(0);
        setFrozenRight(0);
        updateView(windowId, tab.resultId, { order: tab.columns.map((_, i) => i), hidden: [], widths: {}, frozenLeft: 0, frozenRight: 0 });
      }}>Reset layout</button>
    </DialogFrame>
  );
}

// ---- Column information ----------------------------------------------------------

function ColumnInfoDialog({ tab, close, column }: Props & { column: number }) {
  const m = tab.columnMeta?.[column];
  const row = (label: string, value: string) => (
    <div className="tg-info-row"><span>{label}</span><span>{value}</span></div>
  );
  return (
    <DialogFrame title={`Column information: ${tab.columns[column]}`} width={460} onClose={close} footer={<button type="button" className="tazlo-button tazlo-button-primary" onClick={close}>Close</button>}>
      {row("Label", tab.columns[column])}
      {row("Data type", m?.dataType ?? "text")}
      {row("Length", m?.length == null ? "" : String(m.length))}
      {row("Precision", m?.precision == null ? "" : String(m.precision))}
      {row("Scale", m?.scale == null ? "" : String(m.scale))}
      {row("Nullable (query)", m?.nullable === false ? "No" : "Yes")}
      <div className="tg-dlg-note">The source table and column could not be determined (expression, alias, join or view).</div>
    </DialogFrame>
  );
}

// ---- Format -------------------------------------------------------------------

function FormatDialog({ tab, windowId, kinds, close, columns }: Props & { columns: number[] }) {
  const first = tab.view.formats[columns[0]] ?? {};
  const isNumber = kinds[columns[0]] === "number";
  const [decimals, setDecimals] = useState(first.decimals == null ? "" : String(first.decimals));
  const [thousands, setThousands] = useState(first.thousands ?? false);
  const [pattern, setPattern] = useState(first.datePattern ?? "");
  const save = (format: ColumnFormat | null) => {
    const formats = { ...tab.view.formats };
    for (const c of columns) {
      if (format) formats[c] = format;
      else delete formats[c];
    }
    updateView(windowId, tab.resultId, { formats });
    close();
  };
  const d = decimals.trim() === "" ? null : Math.max(0, Math.min(20, Math.round(Number(decimals))));
  const valid = decimals.trim() === "" || Number.isFinite(Number(decimals));
  return (
    <DialogFrame
      title={columns.length > 1 ? `Format ${columns.length} Columns` : `Format ${tab.columns[columns[0]]}`}
      width={420}
      onClose={close}
      footer={
        <>
          <button type="button" className="tazlo-button" onClick={() => save(null)}>Use preferences</button>
          <Footer onCancel={close} okText="OK" disabled={!valid} onOk={() => save(isNumber ? { decimals: d, thousands } : { datePattern: pattern.trim() || undefined })} />
        </>
      }
    >
      {isNumber ? (
        <>
          <label className="tg-dlg-line">Decimals <input aria-label="Decimals" type="number" min={0} max={20} value={decimals} placeholder="as fetched" onChange={(e) => setDecimals(e.target.value)} /></label>
          <label className="tg-check"><input type="checkbox" checked={thousands} onChange={(e) => setThousands(e.target.checked)} /> Thousands separator</label>
        </>
      ) : (
        <label className="tg-dlg-line">Date / time pattern <input aria-label="Date / time pattern" placeholder="YYYY-MM-DD HH24:MI:SS" value={pattern} onChange={(e) => setPattern(e.target.value)} /></label>
      )}
      <div className="tg-dlg-note">Only the display changes; copy, export and editing use the full value.</div>
    </DialogFrame>
  );
}

// ---- Colour rules --------------------------------------------------------------

function ColorRulesDialog({ tab, windowId, kinds, close }: Props) {
  const [rules, setRules] = useState<ColorRule[]>(tab.view.colorRules);
  const set = (i: number, patch: Partial<ColorRule>) => setRules(rules.map((r, j) => (j === i ? { ...r, ...patch } : r)));
  const setCond = (i: number, patch: Partial<Condition>) => set(i, { condition: { ...rules[i].condition, ...patch } });
  const move = (i: number, d: number) => {
    const next = [...rules];
    const [x] = next.splice(i, 1);
    next.splice(i + d, 0, x);
    setRules(next);
  };
  return (
    <DialogFrame title="Colour rules" width={720} onClose={close} footer={<Footer onCancel={close} okText="OK" onOk={() => { updateView(windowId, tab.resultId, { colorRules: rules }); close(); }} />}>
      <div className="tg-dlg-note">The first rule that applies to a cell gives its colour; a cell's own rule comes before its row's.</div>
      {rules.length === 0 && <div className="tg-dlg-note">No rules: OK removes the colours.</div>}
      {rules.map((r, i) => (
        <div key={i} className="tg-dlg-row">
          <input type="checkbox" aria-label="On" checked={r.enabled} onChange={(e) => set(i, { enabled: e.target.checked })} />
          <select aria-label="Column" value={r.condition.column} onChange={(e) => setCond(i, { column: Number(e.target.value) })}>
            {tab.columns.map((c, ci) => <option key={ci} value={ci}>{c}</option>)}
          </select>
          <select aria-label="Operator" value={r.condition.operator} onChange={(e) => setCond(i, { operator: e.target.value as Operator })}>
            {OPERATORS.map(([o, l]) => <option key={o} value={o}>{l}</option>)}
          </select>
          <input aria-label="Value" value={r.condition.value ?? ""} onChange={(e) => setCond(i, { value: e.target.value })} />
          <select aria-label="Colour" value={r.color} onChange={(e) => set(i, { color: e.target.value as RuleColor })}>
            {COLORS.map((c) => <option key={c} value={c}>{c}</option>)}
          </select>
          <select aria-label="Scope" value={r.scope} onChange={(e) => set(i, { scope: e.target.value as ColorRule["scope"] })}>
            <option value="cell">the cell</option>
            <option value="row">the whole row</option>
          </select>
          <button type="button" className="tazlo-button" disabled={i === 0} onClick={() => move(i, -1)}>↑</button>
          <button type="button" className="tazlo-button" disabled={i === rules.length - 1} onClick={() => move(i, 1)}>↓</button>
          <button type="button" className="tazlo-button" onClick={() => setRules(rules.filter((_, j) => j !== i))}>✕</button>
        </div>
      ))}
      <button type="button" className="tazlo-button" onClick={() => setRules([...rules, {
        enabled: true, scope: "cell", color: COLORS[rules.length % COLORS.length],
        condition: { kind: "condition", column: 0, operator: kinds[0] === "number" ? ">" : "contains", value: "" },
      }])}>Add rule</button>
    </DialogFrame>
  );
}

// ---- Totals -------------------------------------------------------------------

function TotalsDialog({ tab, windowId, kinds, close, column }: Props & { column?: number }) {
  const [cols, setCols] = useState<Set<number>>(new Set(column !== undefined ? [column] : Object.keys(tab.view.totals).map(Number)));
  const [aggs, setAggs] = useState<Set<Aggregate>>(new Set(column !== undefined ? tab.view.totals[column] ?? ["sum"] : ["count"]));
  const [find, setFind] = useState("");
  const ok = () => {
    const totals = { ...tab.view.totals };
    for (const c of cols) {
      const list = [...aggs].filter((a) => kinds[c] === "number" || !NUMBER_ONLY.has(a));
      if (list.length && aggs.size) totals[c] = AGGREGATES.filter((a) => list.includes(a));
      else delete totals[c];
    }
    updateView(windowId, tab.resultId, { totals });
    close();
  };
  const pick = (which: "all" | "numbers" | "none") =>
    setCols(new Set(which === "none" ? [] : tab.columns.map((_, i) => i).filter((i) => which === "all" || kinds[i] === "number")));
  return (
    <DialogFrame title="Totals" width={560} onClose={close} footer={<Footer onCancel={close} okText="OK" onOk={ok} />}>
      <div className="tg-totals-dlg">
        <div>
          <div className="tg-dlg-row">
            <button type="button" className="tazlo-button" onClick={() => pick("all")}>All</button>
            <button type="button" className="tazlo-button" onClick={() => pick("numbers")}>Numbers</button>
            <button type="button" className="tazlo-button" onClick={() => pick("none")}>None</button>
          </div>
          <input className="tg-dlg-search" placeholder="Find" aria-label="Find column" value={find} onChange={(e) => setFind(e.target.value)} />
          <div className="tg-valuelist">
            {tab.columns.map((c, i) => (!find || c.toLowerCase().includes(find.toLowerCase())) && (
              <label key={i} className="tg-check">
                <input type="checkbox" checked={cols.has(i)} onChange={(e) => {
                  const next = new Set(cols);
                  e.target.checked ? next.add(i) : next.delete(i);
                  setCols(next);
                }} />
                {c}
              </label>
            ))}
          </div>
        </div>
        <div className="tg-valuelist">
          {AGGREGATES.map((a) => (
            <label key={a} className="tg-check">
              <input type="checkbox" aria-label={AGGREGATE_LABELS[a]} checked={aggs.has(a)} onChange={(e) => {
                const next = new Set(aggs);
                e.target.checked ? next.add(a) : next.delete(a);
                setAggs(next);
              }} />
              {AGGREGATE_LABELS[a]}
              {NUMBER_ONLY.has(a) && <span className="tg-count">Number columns only</span>}
            </label>
          ))}
        </div>
      </div>
    </DialogFrame>
  );
}

// ---- LISTEN channel --------------------------------------------------------------

function ListenDialog({ tab, windowId, close }: Props) {
  const [channel, setChannel] = useState(tab.refreshOnChannel ?? "");
  const ok = () => {
    const name = channel.trim();
    if (!name) return;
    if (!gridEnv().target(windowId)) {
      gridEnv().error("Connect to a database first.");
      return;
    }
    setAutoRefresh(windowId, tab.resultId, { channel: name });
    close();
  };
  return (
    <DialogFrame title="Refresh when notified" width={460} onClose={close} footer={<Footer onCancel={close} okText="Listen" disabled={!channel.trim()} onOk={ok} />}>
      <label className="tg-dlg-line">
        Run the query again each time a NOTIFY arrives on this channel (delivered when the sender commits):
        <input aria-label="Channel" value={channel} onChange={(e) => setChannel(e.target.value)} onKeyDown={(e) => e.key === "Enter" && ok()} />
      </label>
    </DialogFrame>
  );
}

export { useMemo };
