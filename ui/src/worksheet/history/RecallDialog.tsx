// Recall Statements: search the SQL history and bring statements back into
// a SQL window. Recalled SQL is never executed.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { createRoot, type Root } from "react-dom/client";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { followPointer } from "../../shell/services/paneSplitter";
import type { HistoryEntry, HistoryQuery, HistoryStore } from "./historyStore";
import { joinedForRecall, localDateTime } from "./historyStore";
import { STATEMENT_TYPES, shownType, type StatementType } from "./statementType";
import { keepPreviewShare, keptPreviewShare, PREVIEW_SHARE, MAX_SHARE, MIN_SHARE, previewPosition, shareAfterKey, shareAtPointer } from "./recallLayout";
import { useRestTip } from "./restTip";

export interface RecallTarget {
  windowId: string | null;
  windowTitle?: string;
  connectionId: string | null;
  database: string | null;
  schema: string | null;
}

export interface RecallActions {
  recall(text: string, action: "insert" | "replace" | "newWindow", count: number): Promise<boolean>;
  copy(text: string): Promise<unknown>;
  confirm(message: string, ok: string): Promise<boolean>;
  choose(message: string, choices: { id: string; label: string }[]): Promise<string | null>;
  exportEntries(kind: "csv" | "sql", entries: HistoryEntry[]): Promise<void>;
  setStatus(text: string): void;
  pref(key: string): unknown;
  prompt(title: string, placeholder: string, value: string): Promise<string | null>;
  /** The statement formatted for the preview; null when the formatter refuses it. */
  format(sql: string): string | null;
  setPref(key: string, value: unknown): void;
}

type Scope = "all" | "connection" | "database" | "schema";
type DateFilter = "any" | "today" | "7" | "30" | "custom";
export interface Filters {
  text: string;
  matchCase: boolean;
  type: StatementType | "";
  scope: Scope;
  date: DateFilter;
  status: "" | "success" | "failedOrCancelled";
  favorites: boolean;
  /** The custom range's first and last day, "YYYY-MM-DD". */
  fromDay: string;
  toDay: string;
}

export const EMPTY: Filters = { text: "", matchCase: false, type: "", scope: "all", date: "any", status: "", favorites: false, fromDay: "", toDay: "" };
// the filters last for the run
let kept: Filters = EMPTY;

/** Local midnight of a "YYYY-MM-DD" day, plus the given milliseconds; null for no day. */
function dayAt(day: string, plusMs = 0): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getTime() + plusMs : null;
}

function startOfDay(daysAgo: number): number {
  const d = new Date();
  d.setHours(0, 0, 0, 0);
  d.setDate(d.getDate() - daysAgo);
  return d.getTime();
}

export function toQuery(f: Filters, t: RecallTarget): HistoryQuery {
  const q: HistoryQuery = { text: f.text, matchCase: f.matchCase };
  if (f.type) q.types = [f.type];
  if (f.scope === "connection" && t.connectionId) q.connectionId = t.connectionId;
  if (f.scope === "database" && t.database) q.database = t.database;
  if (f.scope === "schema" && t.schema) {
    q.connectionId = t.connectionId ?? undefined;
    q.schema = t.schema;
  }
  if (f.date === "today") q.from = startOfDay(0);
  if (f.date === "7") q.from = startOfDay(6);
  if (f.date === "30") q.from = startOfDay(29);
  if (f.date === "custom") {
    const from = dayAt(f.fromDay);
    const to = dayAt(f.toDay, 86_400_000 - 1);
    if (from !== null) q.from = from;
    if (to !== null) q.to = to;
  }
  if (f.status) q.status = f.status;
  if (f.favorites) q.favoritesOnly = true;
  return q;
}

export function shownTime(at: number, now = Date.now()): string {
  const d = localDateTime(at);
  const today = localDateTime(now).slice(0, 10);
  return d.startsWith(today) ? `Today ${d.slice(11)}` : d;
}

export function shownDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`;
  if (ms < 60_000) return `${(ms / 1000).toFixed(2)} s`;
  return `${Math.floor(ms / 60_000)} min ${Math.round((ms % 60_000) / 1000)} s`;
}

const STATUS_TEXT: Record<string, string> = { success: "Successful", failed: "Failed", cancelled: "Cancelled" };

type SortKey = "at" | "type" | "connection" | "database" | "schema" | "status" | "duration" | "rows" | "runs" | "firstRun" | "window" | "sql";
const DESC_FIRST = new Set<SortKey>(["at", "duration", "rows", "runs", "firstRun"]);

/** The list's columns in their order: key, header, width; the SQL column is always shown. */
const COLUMNS: [SortKey, string, string][] = [
  ["at", "Date / Time", "118px"], ["type", "Type", "56px"], ["connection", "Connection", "80px"], ["database", "Database", "110px"],
  ["schema", "Schema", "70px"], ["status", "Status", "72px"], ["duration", "Duration", "60px"], ["rows", "Rows", "40px"],
  ["runs", "Runs", "40px"], ["firstRun", "First Run", "118px"], ["window", "Window", "90px"], ["sql", "SQL", "minmax(160px, 1fr)"],
];
const PREF_KEY: Partial<Record<SortKey, string>> = { runs: "count", firstRun: "firstAt", window: "windowTitle" };
const prefKey = (k: SortKey) => PREF_KEY[k] ?? k;

/** The columns the preference names (its own key names), in the list's order, SQL last. */
export function shownColumns(pref: unknown): SortKey[] {
  const wanted = new Set(Array.isArray(pref) ? pref.filter((x): x is string => typeof x === "string") : ["at", "type", "connection", "schema", "status", "duration", "rows"]);
  return COLUMNS.map(([k]) => k).filter((k) => k === "sql" || wanted.has(prefKey(k)) || wanted.has(k));
}

function sortValue(e: HistoryEntry, k: SortKey): string | number {
  switch (k) {
    case "at": return e.at;
    case "type": return shownType(e.statementType, e.sql);
    case "connection": return e.connectionName ?? "";
    case "database": return e.database ?? "";
    case "schema": return e.schema ?? "";
    case "runs": return e.count ?? 1;
    case "firstRun": return e.firstAt ?? e.at;
    case "window": return e.windowTitle ?? "";
    case "status": return e.status;
    case "duration": return e.durationMs ?? 0;
    case "rows": return e.rows ?? -1;
    case "sql": return e.sql;
  }
}

const ROW = 26;
/** How long the pointer rests on a row before its statement shows as a tooltip. */
export const TOOLTIP_DELAY_MS = 450;

/** What an export covers: the selection when more than one entry is selected, else the listed entries; oldest first. */
export function exportScope(chosen: readonly HistoryEntry[], listed: readonly HistoryEntry[]): { label: string; entries: HistoryEntry[] } {
  const many = chosen.length > 1;
  const entries = (many ? chosen : listed).slice().sort((a, b) => a.at - b.at);
  return { label: many ? `${chosen.length} selected` : `${listed.length} listed`, entries };
}

function RecallView({ store, target, actions, onClose }: { store: HistoryStore; target: RecallTarget; actions: RecallActions; onClose(): void }) {
  const version = useSyncExternalStore((fn) => store.subscribe(fn), () => store.changes);
  const [filters, setFilters] = useState<Filters>(kept);
  const [sort, setSort] = useState<{ key: SortKey; desc: boolean }>({ key: "at", desc: true });
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [anchor, setAnchor] = useState<number>(0);
  const [details, setDetails] = useState(false);
  const [formatted, setFormatted] = useState<string | null>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const mainRef = useRef<HTMLDivElement>(null);
  useEffect(() => void (kept = filters), [filters]);
  // the preview's place is read when the dialog opens; its size lasts for the run
  const [position] = useState(() => previewPosition(actions.pref("sql.history.previewPosition")));
  const [share, setShareState] = useState(keptPreviewShare);
  const setShare = (v: number) => {
    keepPreviewShare(v);
    setShareState(keptPreviewShare());
  };
  const tipsOn = actions.pref("sql.history.tooltip") !== false;
  const tipLines = Math.min(200, Math.max(1, Math.round(Number(actions.pref("sql.history.tooltipLines") ?? 15) || 15)));
  const tip = useRestTip<string>(TOOLTIP_DELAY_MS, tipsOn);

  const list = useMemo(() => {
    const rows = store.query(toQuery(filters, target));
    if (sort.key !== "at" || !sort.desc) {
      rows.sort((a, b) => {
        const x = sortValue(a, sort.key);
        const y = sortValue(b, sort.key);
        const c = x < y ? -1 : x > y ? 1 : 0;
        return (sort.desc ? -c : c) || b.at - a.at;
      });
    }
    return rows;
    // the store's change counter is the dependency that matters
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store, version, filters, sort, target]);

  // the selection keeps the rows still listed, else the first row
  useEffect(() => {
    setSelected((sel) => {
      const still = new Set([...sel].filter((id) => list.some((e) => e.id === id)));
      if (still.size) return still;
      return list.length ? new Set([list[0].id]) : new Set();
    });
  }, [list]);

  const virtual = useVirtualizer({ count: list.length, getScrollElement: () => listRef.current, estimateSize: () => ROW, overscan: 5 });
  const chosen = list.filter((e) => selected.has(e.id));
  const plainPreview = chosen.length === 1 ? chosen[0].sql : chosen.map((e) => (e.sql.trimEnd().endsWith(";") ? e.sql.trimEnd() : `${e.sql.trimEnd()};`)).join("\n\n");
  // Format shows the preview formatted until the selection changes; nothing is stored
  useEffect(() => setFormatted(null), [plainPreview]);
  const preview = formatted ?? plainPreview;
  const total = store.count();
  const set = (p: Partial<Filters>) => setFilters((f) => ({ ...f, ...p }));
  const anySet = JSON.stringify(filters) !== JSON.stringify(EMPTY);
  const configured = (actions.pref("sql.history.recallAction") as string) || "insert";
  const highlight = actions.pref("sql.history.highlightSearch") === false ? "" : filters.text;
  // kept here as well: the dialog draws the choice at once, the store keeps it
  const [columnPref, setColumnPref] = useState<unknown>(() => actions.pref("sql.history.columns"));
  const columns = shownColumns(columnPref);
  const template = { gridTemplateColumns: COLUMNS.filter(([k]) => columns.includes(k)).map(([, , w]) => w).join(" ") };
  const [columnMenu, setColumnMenu] = useState<{ x: number; y: number } | null>(null);
  const toggleColumn = (k: SortKey) => {
    const next = columns.includes(k) ? columns.filter((c) => c !== k) : [...columns, k];
    const value = COLUMNS.map(([c]) => c).filter((c) => c !== "sql" && next.includes(c)).map(prefKey).concat("sql");
    setColumnPref(value);
    actions.setPref("sql.history.columns", value);
  };

  const click = (i: number, e: React.MouseEvent) => {
    const id = list[i].id;
    if (e.shiftKey) {
      const [a, b] = [Math.min(anchor, i), Math.max(anchor, i)];
      setSelected(new Set(list.slice(a, b + 1).map((x) => x.id)));
      return;
    }
    if (e.ctrlKey) {
      setSelected((s) => {
        const n = new Set(s);
        if (n.has(id)) n.delete(id);
        else n.add(id);
        return n;
      });
    } else setSelected(new Set([id]));
    setAnchor(i);
  };

  const recall = async (action: "insert" | "replace" | "newWindow") => {
    if (!chosen.length) return;
    const done = await actions.recall(joinedForRecall(chosen), target.windowId ? action : "newWindow", chosen.length);
    if (done) onClose();
  };

  const onKey = (e: React.KeyboardEvent) => {
    // a focused field or button keeps its own keys (Enter on a button presses it)
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement || e.target instanceof HTMLButtonElement) return;
    const at = list.findIndex((x) => selected.has(x.id));
    const move = (i: number) => {
      const n = Math.max(0, Math.min(list.length - 1, i));
      if (!list.length) return;
      setSelected(new Set([list[n].id]));
      setAnchor(n);
      virtual.scrollToIndex(n);
    };
    const page = Math.max(1, Math.floor((listRef.current?.clientHeight ?? ROW * 10) / ROW) - 1);
    if (e.key === "Enter") void recall(configured as "insert");
    else if (e.key === "ArrowDown") move(at + 1);
    else if (e.key === "ArrowUp") move(at - 1);
    else if (e.key === "PageDown") move(at + page);
    else if (e.key === "PageUp") move(at - page);
    else if (e.key === "Home") move(0);
    else if (e.key === "End") move(list.length - 1);
    else if (e.key === "Delete") void remove();
    else if (e.key === "a" && e.ctrlKey) setSelected(new Set(list.map((x) => x.id)));
    else if (e.key === "c" && e.ctrlKey) void copy(chosen);
    else return;
    e.preventDefault();
  };

  const copy = async (entries: HistoryEntry[]) => {
    if (!entries.length) return;
    await actions.copy(joinedForRecall(entries));
    actions.setStatus(`${entries.length === 1 ? "Statement" : `${entries.length} statements`} copied`);
  };

  const favorite = () => {
    const on = chosen.some((e) => !e.pinned);
    for (const e of chosen) store.update(e.id, { pinned: on ? true : undefined });
  };

  const nameIt = async () => {
    if (!chosen.length) return;
    const first = chosen[0];
    const name = await actions.prompt("Favorite name", "Short name (optional)", first.name ?? "");
    if (name === null) return;
    const description = await actions.prompt("Description", "What the statement is for (optional)", first.description ?? "");
    if (description === null) return;
    for (const e of chosen) store.update(e.id, { pinned: true, name: name.trim() || undefined, description: description.trim() || undefined });
  };

  const remove = async () => {
    if (!chosen.length) return;
    const favs = chosen.filter((e) => e.pinned).length;
    if (chosen.length > 1 || favs) {
      const targetText = chosen.length === 1 ? "this statement" : `${chosen.length} statements`;
      const favText = favs ? (chosen.length === 1 ? " It is a favorite." : ` ${favs} of them are favorites.`) : "";
      if (!(await actions.confirm(`Delete ${targetText} from the history?${favText}`, "Delete"))) return;
    }
    const first = list.findIndex((e) => selected.has(e.id));
    store.delete(chosen.map((e) => e.id));
    const rest = list.filter((e) => !selected.has(e.id));
    const next = rest[Math.min(first, rest.length - 1)];
    setSelected(next ? new Set([next.id]) : new Set());
  };

  const clear = async () => {
    const a = await actions.choose("Clear the recall history? This cannot be undone.", [
      { id: "keep", label: "Clear, keep favorites" },
      { id: "all", label: "Clear everything" },
      { id: "cancel", label: "Cancel" },
    ]);
    if (a === "keep" || a === "all") {
      store.clear(a === "keep");
      actions.setStatus(a === "keep" ? "History cleared (favorites kept)" : "History cleared");
    }
  };

  const exports = exportScope(chosen, list);
  const tipEntry = tip.shown ? list.find((x) => x.id === tip.shown!.key) : undefined;

  const onSplitterDown = (e: React.PointerEvent<HTMLElement>) => {
    if (e.button !== 0) return;
    e.preventDefault(); // no text selection while dragging; the keys still move it
    e.currentTarget.focus();
    followPointer((ev) => {
      const box = mainRef.current?.getBoundingClientRect();
      if (box) setShare(shareAtPointer(position, box, ev.clientX, ev.clientY));
    });
  };
  const onSplitterKey = (e: React.KeyboardEvent) => {
    const box = mainRef.current?.getBoundingClientRect();
    const next = shareAfterKey(position, e.key, share, (position === "right" ? box?.width : box?.height) ?? 0);
    if (next === null) return;
    e.preventDefault();
    e.stopPropagation();
    setShare(next);
  };

  const header = (key: SortKey, label: string) => (
    <button
      type="button"
      className="tazlo-recall-col"
      data-sort={key}
      onClick={() => setSort((s) => (s.key === key ? { key, desc: !s.desc } : { key, desc: DESC_FIRST.has(key) }))}
    >
      {label}
      {sort.key === key ? (sort.desc ? " ▾" : " ▴") : ""}
    </button>
  );

  const button = (action: "insert" | "replace" | "newWindow", label: string) => (
    <button
      type="button"
      className={`tazlo-button${configured === action ? " tazlo-button-primary" : ""}`}
      data-recall={action}
      disabled={!chosen.length || (action !== "newWindow" && !target.windowId)}
      onClick={() => void recall(action)}
    >
      {label}
    </button>
  );

  return (
    <DialogFrame
      title="Recall Statements"
      width={1000}
      onClose={onClose}
      helpTopic="sql-history"
      footer={
        <>
          <span className="tazlo-recall-note">Recalled SQL is never executed</span>
          {button("insert", "Insert")}
          {button("replace", "Replace")}
          {button("newWindow", "New SQL Window")}
          <button type="button" className="tazlo-button" onClick={onClose}>
            Close
          </button>
        </>
      }
    >
      <div className="tazlo-recall" ref={rootRef} onKeyDown={onKey}>
        <div className="tazlo-recall-count">
          {list.length} of {total} statement{total === 1 ? "" : "s"}
        </div>
        <div className="tazlo-recall-filters">
          <input
            className="tazlo-recall-search"
            placeholder="Search the complete statement text…"
            value={filters.text}
            onChange={(e) => set({ text: e.target.value })}
          />
          <label>
            <input type="checkbox" checked={filters.matchCase} onChange={(e) => set({ matchCase: e.target.checked })} /> Match case
          </label>
          <select value={filters.type} onChange={(e) => set({ type: e.target.value as StatementType | "" })} aria-label="Type">
            <option value="">All types</option>
            {STATEMENT_TYPES.map((t) => (
              <option key={t} value={t}>
                {t}
              </option>
            ))}
          </select>
          <select value={filters.scope} onChange={(e) => set({ scope: e.target.value as Scope })} aria-label="Scope">
            <option value="all">All history</option>
            <option value="connection" disabled={!target.connectionId}>Current connection</option>
            <option value="database" disabled={!target.database}>Current database</option>
            <option value="schema" disabled={!target.schema}>Current schema{target.schema ? ` (${target.schema})` : ""}</option>
          </select>
          <select value={filters.date} onChange={(e) => set({ date: e.target.value as DateFilter })} aria-label="Date">
            <option value="any">Any date</option>
            <option value="today">Today</option>
            <option value="7">Last 7 days</option>
            <option value="30">Last 30 days</option>
            <option value="custom">Custom range…</option>
          </select>
          {filters.date === "custom" ? (
            <span className="tazlo-recall-range">
              <input aria-label="From" data-range="from" placeholder="YYYY-MM-DD" size={11} inputMode="numeric" value={filters.fromDay} onChange={(e) => set({ fromDay: e.target.value.trim() })} />
              {" – "}
              <input aria-label="To" data-range="to" placeholder="YYYY-MM-DD" size={11} inputMode="numeric" value={filters.toDay} onChange={(e) => set({ toDay: e.target.value.trim() })} />
            </span>
          ) : null}
          <select value={filters.status} onChange={(e) => set({ status: e.target.value as Filters["status"] })} aria-label="Status">
            <option value="">Any status</option>
            <option value="success">Successful</option>
            <option value="failedOrCancelled">Failed / cancelled</option>
          </select>
          <label>
            <input type="checkbox" checked={filters.favorites} onChange={(e) => set({ favorites: e.target.checked })} /> Favorites
          </label>
          <button type="button" className="tazlo-button" disabled={!anySet} onClick={() => setFilters(EMPTY)}>
            Reset
          </button>
        </div>
        <div className="tazlo-recall-main" ref={mainRef} data-preview={position}>
          <div className="tazlo-recall-table">
            <div className="tazlo-recall-head" style={template} title="Right-click to choose the columns"
              onContextMenu={(ev) => {
                ev.preventDefault();
                const r = ev.currentTarget.closest(".tazlo-recall")?.getBoundingClientRect();
                setColumnMenu({ x: ev.clientX - (r?.left ?? 0), y: ev.clientY - (r?.top ?? 0) });
              }}>
              {COLUMNS.filter(([k]) => columns.includes(k)).map(([k, label]) => <span key={k}>{header(k, label)}</span>)}
            </div>
            <div className="tazlo-recall-list" ref={listRef} tabIndex={0} role="listbox" aria-multiselectable="true" onScroll={tip.hide}>
              {list.length === 0 ? (
                <div className="tazlo-recall-empty">
                  {total === 0
                    ? "No statements have been executed yet (or the recall history is turned off in Preferences › Tools › Recall Statements)."
                    : "No statement matches the filters."}
                </div>
              ) : (
                <div style={{ height: virtual.getTotalSize(), position: "relative" }}>
                  {virtual.getVirtualItems().map((v) => {
                    const e = list[v.index];
                    return (
                      <div
                        key={e.id}
                        role="option"
                        aria-selected={selected.has(e.id)}
                        className={`tazlo-recall-row${selected.has(e.id) ? " tazlo-selected" : ""}`}
                        style={{ position: "absolute", top: v.start, height: ROW, left: 0, right: 0, ...template }}
                        aria-describedby={tip.shown?.key === e.id ? "tazlo-recall-tip" : undefined}
                        {...tip.handlers(e.id)}
                        onClick={(ev) => click(v.index, ev)}
                        onDoubleClick={() => void recall(configured as "insert")}
                      >
                        {columns.includes("at") ? <span>{shownTime(e.at)}</span> : null}
                        {columns.includes("type") ? <span>{shownType(e.statementType, e.sql)}</span> : null}
                        {columns.includes("connection") ? <span>{e.connectionName}</span> : null}
                        {columns.includes("database") ? <span>{e.database}</span> : null}
                        {columns.includes("schema") ? <span>{e.schema}</span> : null}
                        {columns.includes("status") ? <span>{STATUS_TEXT[e.status] ?? e.status}</span> : null}
                        {columns.includes("duration") ? <span>{shownDuration(e.durationMs ?? 0)}</span> : null}
                        {columns.includes("rows") ? <span>{e.rows ?? ""}</span> : null}
                        {columns.includes("runs") ? <span>{e.count ?? 1}</span> : null}
                        {columns.includes("firstRun") ? <span>{shownTime(e.firstAt ?? e.at)}</span> : null}
                        {columns.includes("window") ? <span>{e.windowTitle}</span> : null}
                        <span className="tazlo-recall-sql">
                          {e.pinned ? "★ " : ""}
                          {e.name ? <b>{e.name} </b> : null}
                          <Marked text={e.sql.replace(/\s+/g, " ").slice(0, 400)} search={highlight} matchCase={filters.matchCase} max={40} />
                        </span>
                      </div>
                    );
                  })}
                </div>
              )}
            </div>
          </div>
          {columnMenu ? (
            <ColumnMenu at={columnMenu} shown={columns} onToggle={toggleColumn} onClose={() => setColumnMenu(null)} />
          ) : null}
          <div className="tazlo-recall-splitter" role="separator" aria-orientation={position === "right" ? "vertical" : "horizontal"}
            aria-label="Preview size" aria-valuenow={Math.round(share)} aria-valuemin={MIN_SHARE} aria-valuemax={MAX_SHARE} tabIndex={0}
            data-part="splitter" title="Drag to resize the preview; double-click for the first size"
            onPointerDown={onSplitterDown} onKeyDown={onSplitterKey} onDoubleClick={() => setShare(PREVIEW_SHARE)} />
          <div className="tazlo-recall-side" style={{ flexBasis: `${share}%` }}>
            <pre className="tazlo-recall-preview" data-formatted={formatted !== null ? "" : undefined}>
              <Marked text={preview} search={highlight} matchCase={filters.matchCase} max={2000} />
            </pre>
            {chosen.length === 1 ? (
              <div className="tazlo-recall-details">
                {localDateTime(chosen[0].at)} · {shownType(chosen[0].statementType, chosen[0].sql)} · {chosen[0].connectionName}
                {chosen[0].schema ? ` · ${chosen[0].schema}` : ""} · {STATUS_TEXT[chosen[0].status]} · {shownDuration(chosen[0].durationMs ?? 0)}
                {chosen[0].rows !== undefined ? ` · ${chosen[0].rows} row${chosen[0].rows === 1 ? "" : "s"}` : ""}
                {chosen[0].count > 1 ? ` · ${chosen[0].count} runs since ${localDateTime(chosen[0].firstAt)}` : ""}
                {details ? <MoreDetails e={chosen[0]} /> : chosen[0].error ? <div className="tazlo-recall-error">{chosen[0].error}</div> : null}
              </div>
            ) : null}
            <div className="tazlo-recall-tools">
              <button type="button" className="tazlo-button" disabled={!chosen.length} onClick={() => void copy(chosen)}>Copy</button>
              <button type="button" className="tazlo-button" disabled={!list.length} onClick={() => void copy(list)}>Copy All Listed</button>
              <button type="button" className="tazlo-button" disabled={!chosen.length} onClick={favorite}>
                {chosen.some((e) => !e.pinned) ? "Add to Favorites" : "Remove from Favorites"}
              </button>
              <button type="button" className="tazlo-button" disabled={!chosen.length} onClick={() => void nameIt()}>Name / Description…</button>
              <button type="button" className="tazlo-button" aria-pressed={details} onClick={() => setDetails((d) => !d)}>{details ? "Hide Details" : "Show Details"}</button>
              <button type="button" className="tazlo-button" disabled={!chosen.length} title="Format the preview (the history keeps the statement as it ran)"
                onClick={() => {
                  const f = actions.format(plainPreview);
                  if (f === null) actions.setStatus("The formatter could not format this statement");
                  else setFormatted(f);
                }}>Format</button>
              <button type="button" className="tazlo-button" disabled={!chosen.length} onClick={() => void remove()}>Delete</button>
              <button type="button" className="tazlo-button" onClick={() => void clear()}>Clear History…</button>
              <ExportMenu label={exports.label} disabled={!list.length} onExport={(kind) => void actions.exportEntries(kind, exports.entries)} />
            </div>
          </div>
        </div>
        {tipEntry ? <RowTip tip={tip.shown!} box={rootRef.current} text={tooltip(tipEntry.sql, tipLines)} /> : null}
      </div>
    </DialogFrame>
  );
}

/** The text in pieces, the first `max` matches of the search marked (odd pieces are matches). */
export function matchPieces(text: string, search: string, matchCase: boolean, max: number): string[] {
  if (!search) return [text];
  const hay = matchCase ? text : text.toLowerCase();
  const needle = matchCase ? search : search.toLowerCase();
  const out: string[] = [];
  let from = 0;
  for (let n = 0; n < max; n++) {
    const at = hay.indexOf(needle, from);
    if (at < 0) break;
    out.push(text.slice(from, at), text.slice(at, at + needle.length));
    from = at + needle.length;
  }
  out.push(text.slice(from));
  return out;
}

function Marked({ text, search, matchCase, max }: { text: string; search: string; matchCase: boolean; max: number }) {
  return <>{matchPieces(text, search, matchCase, max).map((p, i) => (i % 2 ? <mark key={i}>{p}</mark> : p))}</>;
}

/** The header's menu of columns: a check box each, SQL always on. Kept inside the dialog, which holds the pointer. */
function ColumnMenu({ at, shown, onToggle, onClose }: { at: { x: number; y: number }; shown: SortKey[]; onToggle(k: SortKey): void; onClose(): void }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    box.current?.querySelector("input")?.focus();
    const away = (e: PointerEvent) => { if (box.current && !box.current.contains(e.target as Node)) onClose(); };
    window.addEventListener("pointerdown", away, true);
    return () => window.removeEventListener("pointerdown", away, true);
  }, [onClose]);
  return (
    <div ref={box} className="tazlo-recall-colmenu" role="menu" aria-label="Columns" style={{ left: at.x, top: at.y }}
      onKeyDown={(e) => { if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); onClose(); } }}>
      {COLUMNS.map(([k, label]) => (
        <label key={k} role="menuitemcheckbox" aria-checked={shown.includes(k)} data-column={k}>
          <input type="checkbox" checked={shown.includes(k)} disabled={k === "sql"} onChange={() => onToggle(k)} /> {label}
        </label>
      ))}
    </div>
  );
}

/** The Export menu button: CSV or SQL script of what `label` names. Kept inside the dialog, which holds the pointer. */
function ExportMenu({ label, disabled, onExport }: { label: string; disabled: boolean; onExport(kind: "csv" | "sql"): void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  const items = () => [...(box.current?.querySelectorAll<HTMLElement>("[role=menuitem]") ?? [])];
  const close = (refocus: boolean) => {
    setOpen(false);
    if (refocus) box.current?.querySelector<HTMLElement>("[aria-haspopup]")?.focus();
  };
  useEffect(() => {
    if (!open) return;
    items()[0]?.focus();
    const away = (e: PointerEvent) => { if (box.current && !box.current.contains(e.target as Node)) setOpen(false); };
    window.addEventListener("pointerdown", away, true);
    return () => window.removeEventListener("pointerdown", away, true);
  }, [open]);
  const onKey = (e: React.KeyboardEvent) => {
    if (!open) return;
    const all = items();
    const at = all.indexOf(document.activeElement as HTMLElement);
    if (e.key === "Escape") close(true);
    else if (e.key === "ArrowDown") all[(at + 1) % all.length]?.focus();
    else if (e.key === "ArrowUp") all[(at - 1 + all.length) % all.length]?.focus();
    else if (e.key === "Home") all[0]?.focus();
    else if (e.key === "End") all[all.length - 1]?.focus();
    else return;
    e.preventDefault();
    e.stopPropagation();
  };
  const choice = (kind: "csv" | "sql", text: string) => (
    <button type="button" role="menuitem" data-export={kind} onClick={() => { close(true); onExport(kind); }}>
      {text} ({label})…
    </button>
  );
  return (
    <span className="tazlo-recall-export" ref={box} onKeyDown={onKey}
      onBlur={(e) => { if (open && !box.current?.contains(e.relatedTarget as Node | null)) setOpen(false); }}>
      <button type="button" className="tazlo-button" aria-haspopup="menu" aria-expanded={open} disabled={disabled}
        onClick={() => setOpen((o) => !o)}>
        Export
      </button>
      {open ? (
        // a press on a choice keeps the focus where it is, so the menu stays until the click
        <div className="tazlo-recall-menu" role="menu" aria-label="Export" onMouseDown={(e) => e.preventDefault()}>
          {choice("csv", "CSV")}
          {choice("sql", "SQL script")}
        </div>
      ) : null}
    </span>
  );
}

/** The statement of the row the pointer rests on, beside the pointer and inside the dialog. */
function RowTip({ tip, box, text }: { tip: { x: number; y: number }; box: HTMLElement | null; text: string }) {
  const r = box?.getBoundingClientRect();
  const x = tip.x - (r?.left ?? 0);
  const y = tip.y - (r?.top ?? 0);
  // on the side of the pointer with more room, so it stays inside the dialog
  const right = r ? x > r.width / 2 : false;
  const below = r ? y < r.height / 2 : true;
  const style: React.CSSProperties = {
    ...(right ? { right: (r?.width ?? 0) - x + 4 } : { left: x + 12 }),
    ...(below ? { top: y + 16 } : { bottom: (r?.height ?? 0) - y + 4 }),
  };
  return (
    <pre id="tazlo-recall-tip" className="tazlo-recall-tip" role="tooltip" data-part="tooltip" style={style}>
      {text}
    </pre>
  );
}

const RUN_MODES: Record<string, string> = { script: "Script", all: "Execute all", selection: "Selection", statement: "Current statement" };

function MoreDetails({ e }: { e: HistoryEntry }) {
  const binds = e.binds ? Object.entries(e.binds).map(([k, v]) => `:${k} = ${v}`).join(", ") : "";
  const line = (label: string, value: string | undefined) => (value ? <div><span className="tazlo-muted">{label}:</span> {value}</div> : null);
  return (
    <div className="tazlo-recall-more" data-part="details">
      {line("Name", e.name)}
      {line("Description", e.description)}
      {line("Database", e.database)}
      {line("Window", e.windowTitle)}
      {line("Run mode", RUN_MODES[e.mode] ?? e.mode)}
      {e.error ? <div className="tazlo-recall-error">{e.error}</div> : null}
      {line("Binds", binds)}
    </div>
  );
}

export function tooltip(sql: string, lines: number): string {
  const all = sql.split("\n");
  let shown = all.slice(0, lines).join("\n");
  let cut = all.length > lines;
  if (shown.length > 4000) {
    shown = shown.slice(0, 4000);
    cut = true;
  }
  if (!cut) return shown;
  const more = all.length - lines;
  return more > 0 ? `${shown}\n… ${more} more line${more === 1 ? "" : "s"} (${sql.length} characters)` : `${shown}\n… more (${sql.length} characters)`;
}

let root: Root | null = null;
let host: HTMLDivElement | null = null;

export function openRecallDialog(store: HistoryStore, target: RecallTarget, actions: RecallActions): void {
  if (!host) {
    host = document.createElement("div");
    host.className = "tazlo-recall-host";
    document.body.appendChild(host);
    root = createRoot(host);
  }
  const close = () => root?.render(null);
  void store.load();
  root!.render(<RecallView store={store} target={target} actions={actions} onClose={close} />);
}
