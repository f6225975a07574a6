// The result grid: toolbar, find bar, one or two scrolling panes with the
// header, query-by-example and totals rows, and the status line.
import { memo, useEffect, useMemo, useRef, type ReactNode } from "react";
import { getPreference } from "../../shell/preferenceSource";
import { usePreferenceVersion } from "../../shell/main/usePreferences";
import { columnKinds, isCut, isNull } from "../columns";
import { dateOnlyColumns, displaySettingsFrom, displayText, formatTotal } from "../display";
import { findMatches, type FindOptions, type Match } from "../find";
import { ruleColors } from "../filter";
import { DisplayItems, groupItems } from "../grouping";
import { countRows, fetchAll, fetchNext, refresh, stopFetch, updateView, results, useResults, setAutoRefresh, pinResult, setQbe, clearFilters } from "../results";
import { rowOrder } from "../sort";
import { aggregate, AGGREGATE_LABELS, selectionSummary } from "../totals";
import type { ResultTab } from "../types";
import { shownTitle } from "../types";
import { rowPlaceText } from "../rowCount";
import { GridPane, type PaneModel } from "./GridPane";
import { GridDialogs, type DialogRequest } from "./GridDialogs";
import { autoWidth, DEFAULT_WIDTH, gridOptionsFrom, measureText } from "./options";
import { EMPTY_SELECTION, selectAll, selectedCells, type Selection } from "./selection";
import { useAutoRefresh } from "./autoRefresh";
import { useResultRef, useResultState } from "./resultState";
import { copySelection, lastGridCopy } from "./copy";
import { cellMenu, headerMenu, type MenuContext } from "./menus";
import { openContextMenu } from "../../shell/services/contextMenu";
import { gridEnv } from "../env";
import { ArrowDown, ArrowDownToLine, ArrowUpDown, Columns3, Copy, FileOutput, Filter, FilterX, Hash, Maximize2, Minimize2, Pin, PinOff, RefreshCw, Rows2, ScanSearch, Search, Sigma, Square, SquareSplitVertical, ChartLine, Timer, Map as MapIcon } from "lucide-react";
import { openChart, requestOf, shownCells } from "../../charts/open";
import { geometryColumns } from "../../charts/mapData";
import { profileGridRows } from "../../profile/start";
import { openExportDialog } from "../../exports/ui";
import { selectionBlock } from "./selection";
import { addRow, apply, changesSql, isEditable, loadFileIntoCell, lock, makeEditable, markDeleted, revertRows, setCell } from "../edit/operations";
import { currentValue } from "../edit/pending";
import { planPaste } from "../edit/paste";
import { CellEditor } from "./CellEditor";
import { ValueViewer } from "./ValueViewer";
import { RecordView } from "./RecordView";
import { RichEditor } from "./RichEditor";
import { richKindOf } from "../values/literals";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { copyText } from "../../shell/services/desktop";
import { Check, Lock, LockOpen, Plus, Table2, Trash2, Undo2, FileCode } from "lucide-react";
import { checkText } from "../edit/analysis";
import { openTableData } from "./tableDataOpener";
import { noteCurrentRow, openLink, resultLinks } from "../related/related";
import { labelTooltip, referenceOf, referenceValues, type ReferenceValues } from "../related/references";
import type { ForeignKeyLink } from "../related/links";
import "./grid.css";

export interface ResultGridProps {
  windowId: string;
  resultId: number;
  maximized?: boolean;
  onToggleMaximize?(): void;
}

const selections = new Map<number, Selection>();
function rememberSelection(resultId: number, s: Selection) {
  selections.delete(resultId);
  selections.set(resultId, s);
  if (selections.size > 500) selections.delete(selections.keys().next().value as number);
}

function formatMs(ms: number): string {
  return ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(2)} s`;
}

// The grid follows its result and the preferences itself: a redraw of the
// window around it (a message, the caret, the session state) leaves it be.
export const ResultGrid = memo(function ResultGrid({ windowId, resultId, maximized, onToggleMaximize }: ResultGridProps) {
  const tab = useResults((s) => s.windows[windowId]?.tabs.find((t) => t.resultId === resultId));
  usePreferenceVersion();
  if (!tab) return <div className="tg-empty">The result is gone.</div>;
  return <GridBody windowId={windowId} tab={tab} maximized={maximized} onToggleMaximize={onToggleMaximize} />;
});

function GridBody({ windowId, tab, maximized, onToggleMaximize }: { windowId: string; tab: ResultTab } & Pick<ResultGridProps, "maximized" | "onToggleMaximize">) {
  const resultId = tab.resultId;
  const o = gridOptionsFrom((k) => getPreference(k));
  const ds = displaySettingsFrom((k) => getPreference(k));
  const view = tab.view;
  const kinds = useMemo(() => columnKinds(tab), [tab.columns, tab.columnMeta, tab.rows.length === 0]);
  const visible = useMemo(() => view.order.filter((c) => !view.hidden.includes(c) && c < tab.columns.length), [view.order, view.hidden, tab.columns.length]);
  // In the plain order (no local filter or sort, nothing grouped) rows that
  // arrive are appended to the lists already built, so a long Fetch All
  // does not rebuild them for every batch.
  const plain = !view.filter && !(view.sortMode === "local" && view.sort.length) && !(tab.pending?.length) && !view.groupBy.length;
  const plainCache = useRef<number[] | null>(null);
  const rows = useMemo(() => {
    if (!plain) {
      plainCache.current = null;
      return rowOrder(tab, kinds);
    }
    const c = plainCache.current;
    const grown = c && c.length <= tab.rows.length ? c.slice() : [];
    for (let i = grown.length; i < tab.rows.length; i++) grown.push(i);
    plainCache.current = grown;
    return grown;
  }, [tab.rows, tab.rows.length, view.filter, view.sort, view.sortMode, tab.pending, kinds, plain]);
  const collapsed = useMemo(() => new Set(view.collapsedGroups), [view.collapsedGroups]);
  const items = useMemo(
    () => (view.groupBy.length ? DisplayItems.of(groupItems(tab, kinds, rows, view.groupBy, collapsed)) : DisplayItems.plain(rows)),
    [rows, view.groupBy, collapsed, kinds]);
  const dateOnly = useMemo(() => (ds.shortDates ? dateOnlyColumns(kinds, tab.iso, rows.slice(0, 5000)) : kinds.map(() => false)), [rows, kinds, ds.shortDates]);
  const text = (row: number, col: number): string => {
    const change = tab.pending?.find((p) => p.row === row);
    if (change && col in change.values) {
      const v = change.values[col];
      return v === null || v === "" ? o.nullText : v;
    }
    if (isNull(tab, row, col)) return o.nullText;
    return displayText(tab.rows.cell(row, col), tab.iso.cell(row, col) || undefined, {
      kind: kinds[col], meta: tab.columnMeta?.[col], format: view.formats[col], dateOnly: dateOnly[col] && !view.formats[col]?.datePattern,
    }, ds);
  };

  // Automatic widths, once per result and column set.
  const autoKey = `${resultId}:${tab.columns.join("\u0002")}`;
  const autoWidths = useMemo(() => {
    const out: Record<number, number> = {};
    const sample = rows.slice(0, o.autoSize === "fetched" ? 5000 : 300);
    tab.columns.forEach((name, c) => {
      out[c] = autoWidth({ name, texts: o.autoSize === "header" || o.autoSize === "off" ? [] : sample.map((r) => text(r, c)), mode: "both" }, o);
    });
    return out;
  }, [autoKey, rows.length > 0]);
  const [dragWidth, setDragWidth] = useResultState<{ col: number; width: number } | null>(resultId, null);
  // Automatic widths make room for the column's totals.
  const totalsWidth = useMemo(() => {
    const out: Record<number, number> = {};
    for (const [c, aggs] of Object.entries(view.totals))
      out[Number(c)] = Math.min(o.maxWidth, Math.max(0, ...aggs.map((a) => measureText(`${AGGREGATE_LABELS[a]}: 0,000,000`, 12) + 14)));
    return out;
  }, [view.totals]);
  const widthOf = (c: number) =>
    dragWidth?.col === c ? dragWidth.width : view.widths[c] ?? Math.max(autoWidths[c] ?? DEFAULT_WIDTH, totalsWidth[c] ?? 0);

  const [selection, setSelectionState] = useResultState<Selection>(resultId, () => selections.get(resultId) ?? EMPTY_SELECTION);
  const setSelection = (s: Selection) => {
    setSelectionState(s);
    rememberSelection(resultId, s);
  };
  const [find, setFind] = useResultState<{ open: boolean; query: string; options: FindOptions & { selectedColumns: boolean; highlightAll: boolean }; current: number }>(resultId, {
    open: false, query: "", options: { caseSensitive: false, wholeValue: false, regex: false, selectedColumns: false, highlightAll: true }, current: -1,
  });
  const [dialog, setDialog] = useResultState<DialogRequest | null>(resultId, null);
  const [scrollLeft, setScrollLeft] = useResultState(resultId, 0);
  const [qbeOpen, setQbeOpen] = useResultState(resultId, () => Object.keys(view.qbe).length > 0);
  const [qbeDraft, setQbeDraft] = useResultState<Record<number, string>>(resultId, view.qbe);
  const [summaryShown, setSummaryShown] = useResultState<string | null>(resultId, null);
  const [editing, setEditing] = useResultState<{ row: number; col: number } | null>(resultId, null);
  const [viewer, setViewer] = useResultState<{ row: number; col: number } | null>(resultId, null);
  const [record, setRecord] = useResultState<number | null>(resultId, null);
  const [sqlShown, setSqlShown] = useResultState<string | null>(resultId, null);
  const [rich, setRich] = useResultState<{ row: number; col: number } | null>(resultId, null);
  const rootRef = useRef<HTMLDivElement>(null);

  const frozenLeft = Math.min(view.frozenLeft, visible.length);
  const frozenRight = Math.min(view.frozenRight, visible.length - frozenLeft);

  // Foreign-key columns: the referenced values label the cells and are
  // suggested while editing. Links are read once per table (cached).
  const [links, setLinks] = useResultState<ForeignKeyLink[] | null>(resultId, null);
  const [labels, setLabels] = useResultState<Record<number, ReferenceValues>>(resultId, {});
  const hovered = useResultRef(resultId, () => new Set<number>());
  const needLinks = async (): Promise<ForeignKeyLink[]> => {
    if (links) return links;
    try {
      const got = await resultLinks(windowId, tab);
      setLinks(got);
      return got;
    } catch {
      return [];
    }
  };
  useEffect(() => { if ((editing || isEditable(tab)) && !links) void needLinks(); }, [resultId, editing, isEditable(tab)]);
  const referenceFor = (col: number) => {
    const link = links ? referenceOf(links, tab.columns[col]) : null;
    const target = env.target(windowId);
    if (!link || !target) return null;
    return { owner: link.remoteSchema, table: link.remoteTable, column: link.remoteColumns[0], load: () => referenceValues(env, target.connection, link) };
  };
  const onColumnHover = (col: number) => {
    if (hovered.current.has(col) || getPreference("grid.foreignKeyLabels") === false || !sourceTable) return;
    hovered.current.add(col);
    void (async () => {
      const link = referenceOf(await needLinks(), tab.columns[col]);
      const target = env.target(windowId);
      if (!link || !target) return;
      try {
        const r = await referenceValues(env, target.connection, link);
        if (r.labelColumn) setLabels((l) => ({ ...l, [col]: r }));
      } catch { /* a failed read leaves the column without labels */ }
    })();
  };
  const cellTooltip = (row: number, col: number) => (labels[col] ? labelTooltip(labels[col], tab.rows.cell(row, col)) : null);

  // linked results follow the current row
  const currentRow = (() => { const r = selection.focus ? items.rowAt(selection.focus.item) : -1; return r >= 0 ? r : null; })();
  useEffect(() => { if (currentRow !== null) noteCurrentRow(windowId, resultId, currentRow); }, [resultId, currentRow]);

  const rowItems = useMemo(() => items.rowPerLine(), [items]);
  // Selected cells as [result row, column], groups' lines left out.
  const rowCells = (cells: [number, number][]): [number, number][] =>
    cells.flatMap(([i, c]) => { const r = items.rowAt(i); return r >= 0 ? [[r, visible[c]] as [number, number]] : []; });
  const matches: Match[] = useMemo(() => {
    if (!find.open || !find.query) return [];
    const cols = find.options.selectedColumns
      ? [...new Set(selectedCells(selection, items.length, visible.length).map(([, c]) => visible[c]))]
      : visible;
    return findMatches(rows, cols, text, find.query, find.options);
  }, [find.open, find.query, find.options, rows, visible, tab.rows.length, view.formats]);
  const matchSet = useMemo(() => new Set(matches.map((m) => m.row + ":" + m.column)), [matches]);
  const currentMatch = find.current >= 0 ? matches[find.current] : undefined;

  const totalsCols = Object.entries(view.totals).filter(([, a]) => a.length > 0);
  const totalsLines = totalsCols.reduce((n, [, a]) => Math.max(n, a.length), 0);
  const totalsHeight = totalsLines ? totalsLines * 16 + 8 : 0;
  const totals = useMemo(() => {
    const out: Record<number, string[]> = {};
    for (const [c, aggs] of totalsCols) {
      out[Number(c)] = aggs.map((a) => {
        const v = aggregate(tab, kinds, rows, Number(c), a);
        return `${AGGREGATE_LABELS[a]}: ${v === "" ? "" : a === "count" || a === "countValues" || a === "countDistinct" || kinds[Number(c)] === "number" ? formatTotal(v, ds) : v}`;
      });
    }
    return out;
  }, [view.totals, rows, tab.rows.length]);

  const groupTotals = (rowsOfGroup: number[]): string => {
    const parts: string[] = [];
    for (const [c, aggs] of totalsCols)
      for (const a of aggs) {
        const v = aggregate(tab, kinds, rowsOfGroup, Number(c), a);
        parts.push(`${AGGREGATE_LABELS[a]} ${tab.columns[Number(c)]}: ${kinds[Number(c)] === "number" || a.startsWith("count") ? formatTotal(v, ds) : v}`);
      }
    return parts.join(" · ");
  };

  const geometry = useMemo(() => geometryColumns(tab.columns, tab.columnMeta, shownCells(tab, Array.from({ length: Math.min(20, tab.rows.length) }, (_, i) => i))), [tab.columns, tab.columnMeta, tab.rows.length > 0]);

  const colorOf = (row: number) => (view.colorRules.length ? ruleColors(tab, kinds, view.colorRules, row, tab.columns.length) : null);

  const env = gridEnv();
  const runFetchNext = () => void fetchNext(windowId, resultId);
  const runFetchAll = async (thenSelect = false) => {
    const ok = await fetchAll(windowId, resultId);
    if (ok && thenSelect) {
      const now = results.tab(windowId, resultId);
      if (now) setSelection(selectAll(now.rows.length, visible.length));
    }
  };

  const doSelectAll = async () => {
    if (tab.hasNextPage && o.warnPartial) {
      const answer = await env.choose(
        `Only the ${tab.rows.length.toLocaleString("en-US")} rows fetched so far can be selected; the database has more rows for this query.\n\nFetch all rows first, or select the fetched rows only?`,
        [
          { id: "fetch", label: "Fetch All, then Select" },
          { id: "fetched", label: "Select Fetched Rows" },
          { id: "cancel", label: "Cancel" },
        ],
      );
      if (answer === "fetch") return runFetchAll(true);
      if (answer !== "fetched") return;
    }
    setSelection(selectAll(items.length, visible.length));
  };

  const exportSelectionOf = () => {
    const block = selectionBlock(selection, items.length, visible.length);
    const picked = items.rowsOf(block.items);
    return { resultId, rows: selection.rects.length ? picked : [], columns: block.cols.map((p) => visible[p]) };
  };
  const copy = (header: boolean) => void copySelection(tab, items, visible, selection, header, ds, o.nullText, kinds);

  // Editing: the focused cell, the selected rows, and the entries that act on them.
  const editable = isEditable(tab);
  const focusCell = (): { row: number; col: number } | null => {
    const f = selection.focus;
    const it = f ? items.at(f.item) : undefined;
    return it?.kind === "row" ? { row: it.row, col: visible[f!.col] } : null;
  };
  const selectedRows = (): number[] => {
    const block = selectionBlock(selection, items.length, visible.length);
    const out = items.rowsOf(block.items);
    const f = focusCell();
    return out.length ? out : f ? [f.row] : [];
  };
  const canEdit = (row: number, col: number) =>
    isEditable(tab) && col in tab.edit.writable && tab.pending?.find((p) => p.row === row)?.kind !== "delete";
  const ensureEditable = async () => (isEditable(tab) ? true : makeEditable(windowId, resultId));
  const source = tab.kind === "query" ? checkText(tab.sql) : null;
  const sourceTable = source && !("reason" in source) ? source : null;
  const edit = {
    editable,
    tableName: sourceTable ? (sourceTable.owner ? `${sourceTable.owner}.` : "") + sourceTable.table : null,
    openTableData: () => {
      if (!sourceTable) return;
      const cid = (env.target(windowId)?.connection as { id?: string } | undefined)?.id;
      if (!openTableData(sourceTable.owner ?? "", sourceTable.table, cid)) env.error("Connect to a database first.");
    },
    toggleLock: () => void (editable || tab.edit ? lock(windowId, resultId) : makeEditable(windowId, resultId)),
    editCell: async () => {
      const f = focusCell();
      if (!f || !(await ensureEditable())) return;
      const now = results.tab(windowId, resultId);
      if (!isEditable(now) || !(f.col in now.edit.writable)) { env.status(`${tab.columns[f.col]} cannot be edited here.`); return; }
      if (richKindOf(tab.columnMeta?.[f.col]?.dataType ?? "") && !isCut(tab, f.row, f.col)) { setRich(f); return; }
      if (kinds[f.col] === "binary" || kinds[f.col] === "lob" || isCut(tab, f.row, f.col)) { setViewer(f); return; }
      setEditing(f);
    },
    setNull: () => { const f = focusCell(); if (f && canEdit(f.row, f.col)) setCell(windowId, resultId, f.row, f.col, null); },
    insert: async () => {
      if (!(await ensureEditable())) return;
      const row = addRow(windowId, resultId, focusCell()?.row);
      if (row === null) return;
      const now = results.tab(windowId, resultId);
      const firstWritable = visible.findIndex((c) => isEditable(now) && c in now.edit.writable);
      setTimeout(() => {
        const item = rowOrder(results.tab(windowId, resultId)!).indexOf(row);
        const col = Math.max(0, firstWritable);
        if (item >= 0) setSelection({ rects: [{ top: item, bottom: item, left: col, right: col }], focus: { item, col }, anchor: { item, col } });
      }, 0);
    },
    remove: async () => { if (await ensureEditable()) await markDeleted(windowId, resultId, selectedRows()); },
    revert: () => revertRows(windowId, resultId),
    revertRows: () => revertRows(windowId, resultId, selectedRows()),
    apply: () => void apply(windowId, resultId),
    showSql: () => setSqlShown(changesSql(windowId, resultId)),
    paste: async (asNew = false) => {
      if (!(await ensureEditable())) return;
      let text: string;
      try { text = await navigator.clipboard.readText(); } catch (e) { env.error(`The clipboard could not be read: ${e instanceof Error ? e.message : String(e)}`); return; }
      const f = selection.focus;
      const plan = planPaste(text, tab.columns, visible, f?.col ?? 0, asNew, lastGridCopy);
      const now = results.tab(windowId, resultId)!;
      if (!isEditable(now)) return;
      const writable = now.edit.writable;
      let skipped = 0;
      const startItem = f?.item ?? 0;
      plan.rows.forEach((values, k) => {
        let row: number | null;
        if (plan.asNewRows) row = addRow(windowId, resultId);
        else { const it = items.at(startItem + k); row = it?.kind === "row" ? it.row : null; }
        if (row === null) return;
        for (const [c, v] of Object.entries(values)) {
          if (Number(c) in writable) setCell(windowId, resultId, row, Number(c), v);
          else skipped++;
        }
      });
      env.status(`${plan.rows.length} row${plan.rows.length === 1 ? "" : "s"} pasted${skipped ? `; ${skipped} value${skipped === 1 ? "" : "s"} of read-only columns left out` : ""}`);
    },
    openViewer: () => { const f = focusCell(); if (f) setViewer(f); },
    openRecord: () => { const f = focusCell(); setRecord(f ? Math.max(0, rows.indexOf(f.row)) : 0); },
  };

  const menuContext = (): MenuContext => ({
    edit,
    windowId, tab, kinds, visible, items, selection, setSelection, openDialog: setDialog, copy, selectAll: doSelectAll,
    runFetchAll, text, maximized, onToggleMaximize,
    toggleQbe: () => setQbeOpen((v) => !v), qbeOpen,
    showSummary: () => {
      const s = selectionSummary(tab, kinds, rowCells(selectedCells(selection, items.length, visible.length)));
      let line = `Selection: ${s.cells} cells, ${s.values} values, ${s.distinct} distinct`;
      if (s.sum !== undefined) line += `, sum ${formatTotal(s.sum, ds)}, average ${formatTotal(s.avg!, ds)}, min ${formatTotal(s.min!, ds)}, max ${formatTotal(s.max!, ds)}`;
      setSummaryShown(line);
    },
    openFind: () => setFind((f) => ({ ...f, open: true })),
  });

  const model: PaneModel = {
    tab, kinds, visible, items, rowItems, frozenLeft, frozenRight, widthOf, text, o, selection, setSelection,
    matchSet, currentMatch, highlightAll: find.options.highlightAll, colorOf, groupTotals, totals, totalsHeight,
    qbeOpen, qbeDraft, setQbeDraft, applyQbe: () => void setQbe(windowId, resultId, qbeDraft),
    setDragWidth, commitWidth: (col, width) => {
      setDragWidth(null);
      updateView(windowId, resultId, { widths: { ...view.widths, [col]: Math.max(24, Math.round(width)) } });
    },
    fitColumn: (col) => updateView(windowId, resultId, { widths: { ...view.widths, [col]: autoWidth({ name: tab.columns[col], texts: rows.slice(0, 5000).map((r) => text(r, col)), mode: "both" }, o, true) } }),
    toggleGroup: (key) => {
      const set = new Set(view.collapsedGroups);
      set.has(key) ? set.delete(key) : set.add(key);
      updateView(windowId, resultId, { collapsedGroups: [...set] });
    },
    onCellMenu: async (x, y) => {
      // the links are read (once per table, then cached) before the menu shows
      let links: ForeignKeyLink[] = [];
      try { links = await resultLinks(windowId, tab); } catch (e) { env.error(e instanceof Error ? e.message : String(e)); }
      const row = focusCell()?.row ?? null;
      openContextMenu(x, y, cellMenu({
        ...menuContext(),
        related: { links, open: (l, follow) => { if (row !== null) void openLink(windowId, resultId, row, l, follow); } },
      }));
    },
    onHeaderMenu: (x, y, col) => openContextMenu(x, y, headerMenu(menuContext(), col)),
    onHeaderFilter: (col) => setDialog({ kind: "valueFilter", column: col }),
    onAutoFetch: () => {
      if (o.autoFetch && tab.hasNextPage && tab.fetchState !== "fetching" && tab.fetchState !== "executing") runFetchNext();
    },
    onPageDownAtEnd: runFetchNext,
    scrollLeft, setScrollLeft,
    windowId, view,
    onKey: (e) => {
      const ctrl = e.ctrlKey || e.metaKey;
      if (ctrl && e.key.toLowerCase() === "a") { e.preventDefault(); void doSelectAll(); return true; }
      if (ctrl && e.key.toLowerCase() === "c") { e.preventDefault(); copy(e.shiftKey); return true; }
      if (ctrl && e.key === "Insert") { e.preventDefault(); copy(false); return true; }
      if (ctrl && e.key.toLowerCase() === "f") { e.preventDefault(); setFind((f) => ({ ...f, open: true })); return true; }
      if (e.key === "F3") { e.preventDefault(); stepFind(e.shiftKey ? -1 : 1); return true; }
      if (e.key === "Escape" && find.open) { setFind((f) => ({ ...f, open: false })); return true; }
      if (e.key === "F2") { e.preventDefault(); void edit.editCell(); return true; }
      if (ctrl && !e.shiftKey && e.key.toLowerCase() === "v" && editable) { e.preventDefault(); void edit.paste(); return true; }
      if (ctrl && e.key === "Enter") { e.preventDefault(); edit.apply(); return true; }
      if (ctrl && e.shiftKey && e.key.toLowerCase() === "v") { e.preventDefault(); edit.openViewer(); return true; }
      if (e.altKey && e.key === "Enter") { e.preventDefault(); edit.openRecord(); return true; }
      if (e.key === "Insert" && !ctrl && !e.shiftKey) { e.preventDefault(); void edit.insert(); return true; }
      if (ctrl && e.key === "Delete") { e.preventDefault(); void edit.remove(); return true; }
      return false;
    },
    ds,
    editing,
    renderEditor: (row, col, width, height) => (
      <CellEditor
        value={currentValue(tab, tab.pending, row, col)}
        kind={kinds[col]}
        width={width}
        height={height}
        onStatus={(t) => env.status(t)}
        reference={referenceFor(col)}
        onCancel={() => { setEditing(null); rootRef.current?.querySelector<HTMLElement>(".tg-pane")?.focus(); }}
        onCommit={(v, move) => {
          setCell(windowId, resultId, row, col, v);
          setEditing(null);
          const f = selection.focus;
          if (f && move) {
            const to = move === "down" ? { item: Math.min(items.length - 1, f.item + 1), col: f.col } : { item: f.item, col: Math.min(visible.length - 1, f.col + 1) };
            setSelection({ rects: [{ top: to.item, bottom: to.item, left: to.col, right: to.col }], focus: to, anchor: to });
          }
          rootRef.current?.querySelector<HTMLElement>(".tg-pane")?.focus();
        }}
      />
    ),
    cellTooltip,
    onColumnHover,
    cellMark: (row, col) => {
      const ch = tab.pending?.find((p) => p.row === row);
      return ch?.kind === "update" && col in ch.values ? " tg-changed" : ch?.kind === "insert" ? " tg-inserted" : ch?.kind === "delete" ? " tg-deleted" : "";
    },
    rowMark: (row) => {
      const ch = tab.pending?.find((p) => p.row === row);
      return ch ? ` tg-row-${ch.kind}` : "";
    },
    onCellDouble: (row, col) => {
      if (!canEdit(row, col)) return false;
      if (richKindOf(tab.columnMeta?.[col]?.dataType ?? "") && !isCut(tab, row, col)) setRich({ row, col });
      else if (kinds[col] === "binary" || kinds[col] === "lob" || isCut(tab, row, col)) setViewer({ row, col });
      else setEditing({ row, col });
      return true;
    },
    onOpenValue: (row, col) => setViewer({ row, col }),
  };

  const stepFind = (dir: number) => {
    setFind((f) => {
      if (!f.open) return { ...f, open: true };
      if (!matches.length) return f;
      const next = (f.current + dir + matches.length) % matches.length;
      const m = matches[next];
      const item = items.lineOf(m.row);
      const col = visible.indexOf(m.column);
      if (item >= 0 && col >= 0) setSelection({ rects: [{ top: item, bottom: item, left: col, right: col }], focus: { item, col }, anchor: { item, col } });
      return { ...f, current: next };
    });
  };

  useAutoRefresh(windowId, tab);

  // Status line
  const focused = selection.focus ? items.rowAt(selection.focus.item) : -1;
  const focusRow = focused >= 0 ? rows.indexOf(focused) + 1 : null;
  const stateWord = (tab.pending?.length ?? 0) > 0 ? "Modified"
    : tab.fetchState === "executing" ? "Executing" : tab.fetchState === "fetching" ? "Fetching" : tab.fetchState === "stopped" ? "Stopped"
    : tab.fetchState === "error" ? "Error" : tab.hasNextPage ? "More rows" : "Complete";
  const chips: Array<{ text: string; title?: string }> = [];
  if (view.sort.length) chips.push({ text: `Sorted ${view.sortMode === "server" ? "in database" : "locally"}` });
  if (view.filter) chips.push({ text: "Local filter" });
  if (view.serverFilter || Object.keys(view.qbe).length) chips.push({ text: "Database filter", title: tab.effectiveSql });
  if (view.groupBy.length) chips.push({ text: "Grouped by " + view.groupBy.map((c) => tab.columns[c]).join(", ") });
  if (tab.pending?.length) chips.push({ text: `${tab.pending.length} ${tab.pending.length === 1 ? "change" : "changes"} not applied` });
  if (tab.pinned) chips.push({ text: "Pinned" });
  const selCells = selectedCells(selection, items.length, visible.length);
  let summary = "";
  if (selCells.length >= 2 && selCells.length <= 200000) {
    const s = selectionSummary(tab, kinds, rowCells(selCells));
    summary = `Count ${s.values.toLocaleString("en-US")} · Distinct ${s.distinct.toLocaleString("en-US")}`;
    if (s.sum !== undefined) summary += ` · Sum ${formatTotal(s.sum, ds)} · Avg ${formatTotal(s.avg!, ds)} · Min ${formatTotal(s.min!, ds)} · Max ${formatTotal(s.max!, ds)}`;
  } else if (selCells.length > 200000) summary = `${selCells.length.toLocaleString("en-US")} cells selected`;

  const button = (title: string, label: ReactNode, action: () => void, disabled = false, extra: Record<string, string> = {}) => (
    <button type="button" className="tg-tool" title={title} aria-label={title} disabled={disabled} onClick={action} {...extra}>
      {label}
    </button>
  );
  const isQuery = tab.kind === "query";
  const hasRows = rows.some((r) => !(tab.pending ?? []).some((p) => p.kind === "insert" && p.row === r));
  const busy = tab.fetchState === "fetching" || tab.fetchState === "executing";
  const autoLabel = tab.autoRefreshSeconds ? `${tab.autoRefreshSeconds}s` : tab.refreshOnChannel ? tab.refreshOnChannel : "Off";

  const autoMenu = (e: React.MouseEvent) => {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    openContextMenu(r.left, r.bottom, [
      { kind: "item", label: "Off", action: () => setAutoRefresh(windowId, resultId, null) },
      ...([5, 15, 30, 45, 60] as const).map((n) => ({ kind: "item" as const, label: `Every ${n} seconds`, action: () => setAutoRefresh(windowId, resultId, { seconds: n }) })),
      { kind: "separator" },
      { kind: "item", label: "When notified on a channel (LISTEN)…", action: () => setDialog({ kind: "listen" }) },
    ]);
  };

  const emptyText = tab.rows.length === 0 ? "0 rows" : rows.length === 0 ? "No fetched row matches the filter" : null;
  const caption = tab.link ? "Linked" : tab.message;
  const captionTitle = tab.effectiveSql ? "Re-queried with:\n" + tab.effectiveSql : tab.debugExecutedSql || tab.sql;

  return (
    <div className="tg-root" ref={rootRef} data-result-id={resultId} style={{ fontSize: o.fontSize }}>
      <div className="tg-toolbar" role="toolbar" aria-label="Result grid">
        {button("Refresh (re-query)", <RefreshCw size={14} />, () => void refresh(windowId, resultId), !isQuery || busy)}
        <button type="button" className="tg-tool tg-tool-wide" title="Auto refresh" aria-label="Auto refresh" disabled={!isQuery} onClick={autoMenu}>
          <Timer size={14} /> {autoLabel}
        </button>
        {button("Fetch next rows", <ArrowDown size={14} />, runFetchNext, !tab.hasNextPage || busy)}
        {button("Fetch all rows", <ArrowDownToLine size={14} />, () => void runFetchAll(), !tab.hasNextPage || busy)}
        {button("Stop fetching", <Square size={13} />, () => void stopFetch(windowId, resultId), !busy)}
        {button("Count all rows", <Hash size={14} />, () => void countRows(windowId, resultId), !isQuery || busy)}
        <span className="tg-sep" />
        {button("Find (Ctrl+F)", <Search size={14} />, () => setFind((f) => ({ ...f, open: !f.open })))}
        {button("Filter…", <Filter size={14} />, () => setDialog({ kind: "filter", column: visible[selection.focus?.col ?? 0] }))}
        {button("Clear filters", <FilterX size={14} />, () => void clearFilters(windowId, resultId), !view.filter && !view.serverFilter && !Object.keys(view.qbe).length)}
        {button("Query by example", "QBE", () => setQbeOpen((v) => !v), !isQuery, { "aria-pressed": String(qbeOpen) })}
        {button("Sort…", <ArrowUpDown size={14} />, () => setDialog({ kind: "sort" }))}
        {button("Columns…", <Columns3 size={14} />, () => setDialog({ kind: "columns" }))}
        {button("Totals of the current column", <Sigma size={14} />, () => setDialog({ kind: "totals", column: visible[selection.focus?.col ?? 0] }))}
        {button("Data profiling: completeness, distinct values, statistics, histograms, patterns and outliers of each column", <ScanSearch size={14} />,
          () => profileGridRows(tab, rows, kinds, visible[selection.focus?.col ?? 0], !!view.filter), !hasRows)}
        {button("Chart: the rows the grid shows as bars, lines, areas, a pie or a scatter plot", <ChartLine size={14} />,
          () => openChart(requestOf("chart", shownTitle(tab), tab, kinds, rows)))}
        {geometry.length > 0 && button("Map: the PostGIS geometries of the rows the grid shows, drawn on their coordinates", <MapIcon size={14} />,
          () => openChart(requestOf("map", shownTitle(tab), tab, kinds, rows)))}
        {button("Single record view (Alt+Enter)", <Rows2 size={14} />, edit.openRecord, !tab.rows.length)}
        {button("Split grid", <SquareSplitVertical size={14} />, () => updateView(windowId, resultId, { split: !view.split }), false, { "aria-pressed": String(view.split) })}
        {button("Copy (Ctrl+C)", <Copy size={14} />, () => copy(false))}
        {button("Export…", <FileOutput size={14} />, () => openExportDialog({ windowId, preselect: [resultId], selection: exportSelectionOf() }))}
        {button(tab.pinned ? "Unpin result" : "Pin result (kept when statements run again)", tab.pinned ? <PinOff size={14} /> : <Pin size={14} />, () => pinResult(windowId, resultId, !tab.pinned))}
        {onToggleMaximize && button(maximized ? "Restore result area" : "Maximize result area", maximized ? <Minimize2 size={14} /> : <Maximize2 size={14} />, onToggleMaximize)}
        {isQuery && <span className="tg-sep" />}
        {isQuery && button(editable ? "Lock the grid (read-only)" : "Edit data (unlock the grid)", editable ? <LockOpen size={14} /> : <Lock size={14} />, edit.toggleLock, busy, { "aria-pressed": String(editable) })}
        {editable && button("Insert row (Insert)", <Plus size={14} />, () => void edit.insert())}
        {editable && button("Delete rows (Ctrl+Delete)", <Trash2 size={14} />, () => void edit.remove())}
        {editable && button("Apply changes (Ctrl+Enter)", <Check size={14} />, edit.apply, !tab.pending?.length)}
        {editable && button("Revert all changes", <Undo2 size={14} />, edit.revert, !tab.pending?.length)}
        {editable && button("View changes as SQL", <FileCode size={14} />, edit.showSql, !tab.pending?.length)}
        {isQuery && button(edit.tableName ? `Open ${edit.tableName} in the Table Data Editor` : "Open in the Table Data Editor", <Table2 size={14} />, edit.openTableData, !edit.tableName)}
        <span className="tg-caption" title={captionTitle}>{caption}</span>
      </div>
      {find.open && (
        <div className="tg-findbar" role="search">
          <input
            autoFocus
            placeholder="Find in fetched rows"
            aria-label="Find in fetched rows"
            value={find.query}
            onChange={(e) => setFind((f) => ({ ...f, query: e.target.value, current: -1 }))}
            onKeyDown={(e) => {
              if (e.key === "Enter" || e.key === "F3") { e.preventDefault(); stepFind(e.shiftKey ? -1 : 1); }
              if (e.key === "Escape") setFind((f) => ({ ...f, open: false }));
            }}
          />
          <span className="tg-find-count">{find.query ? (matches.length ? `${find.current + 1 || 0} of ${matches.length}` : "No matches") : ""}</span>
          <button type="button" className="tg-tool" title="Previous (Shift+F3)" onClick={() => stepFind(-1)}>↑</button>
          <button type="button" className="tg-tool" title="Next (F3)" onClick={() => stepFind(1)}>↓</button>
          {([
            ["caseSensitive", "Case sensitive"], ["wholeValue", "Whole value"], ["regex", "Regular expression"],
            ["selectedColumns", "Selected columns"], ["highlightAll", "Highlight all"],
          ] as const).map(([k, label]) => (
            <label key={k} className="tg-check">
              <input type="checkbox" checked={find.options[k]} onChange={(e) => setFind((f) => ({ ...f, current: -1, options: { ...f.options, [k]: e.target.checked } }))} />
              {label}
            </label>
          ))}
          <button type="button" className="tg-tool" title="Close (Escape)" onClick={() => setFind((f) => ({ ...f, open: false }))}>✕</button>
        </div>
      )}
      <div className={"tg-panes" + (view.split ? " tg-split" : "")}>
        <GridPane model={model} pane={0} emptyText={emptyText} />
        {view.split && <GridPane model={model} pane={1} emptyText={emptyText} />}
      </div>
      <div className="tg-status" role="status" aria-label="Result status">
        <span className={"tg-state tg-state-" + tab.fetchState}>{stateWord}</span>
        <span>
          {rowPlaceText(focusRow, tab.rows.length, tab.hasNextPage)}
          {tab.totalRows !== undefined ? ` · ${tab.totalRows.toLocaleString("en-US")} in total` : tab.hasNextPage ? " · total unknown" : ""}
          {view.filter ? ` · ${rows.length.toLocaleString("en-US")} shown` : ""}
        </span>
        {chips.map((c) => (
          <span key={c.text} className="tg-chip" title={c.title}>{c.text}</span>
        ))}
        {summaryShown ? <span className="tg-summary">{summaryShown}</span> : summary ? <span className="tg-summary">{summary}</span> : null}
        <span className="tg-time">{formatMs(tab.elapsedMs)} · fetch {Math.round(tab.fetchMs)} ms</span>
      </div>
      {viewer && (
        <ValueViewer
          windowId={windowId}
          tab={tab}
          row={viewer.row}
          col={viewer.col}
          editable={canEdit(viewer.row, viewer.col)}
          onApply={(v) => setCell(windowId, resultId, viewer.row, viewer.col, v)}
          onLoad={(path) => void loadFileIntoCell(windowId, resultId, viewer.row, viewer.col, path)}
          onClose={() => setViewer(null)}
        />
      )}
      {record !== null && rows.length > 0 && (
        <RecordView
          tab={tab}
          rows={rows}
          position={Math.min(record, rows.length - 1)}
          kinds={kinds}
          order={visible}
          canEdit={canEdit}
          onSet={(r, c, v) => setCell(windowId, resultId, r, c, v)}
          onOpenValue={(r, c) => setViewer({ row: r, col: c })}
          onMove={setRecord}
          onClose={() => setRecord(null)}
        />
      )}
      {rich && (
        <RichEditor
          title={tab.columns[rich.col]}
          type={tab.columnMeta?.[rich.col]?.dataType ?? ""}
          kind={richKindOf(tab.columnMeta?.[rich.col]?.dataType ?? "")!}
          value={currentValue(tab, tab.pending, rich.row, rich.col)}
          readOnly={!canEdit(rich.row, rich.col)}
          onCancel={() => setRich(null)}
          onOk={(v) => { setCell(windowId, resultId, rich.row, rich.col, v); setRich(null); }}
        />
      )}
      {sqlShown !== null && (
        <DialogFrame title="Changes as SQL" width={720} onClose={() => setSqlShown(null)} footer={
          <>
            <button type="button" className="tazlo-button" onClick={() => void copyText(sqlShown)}>Copy</button>
            <button type="button" className="tazlo-button tazlo-button-primary" onClick={() => setSqlShown(null)}>Close</button>
          </>
        }>
          <pre className="tv-pre" aria-label="Statements">{sqlShown}</pre>
        </DialogFrame>
      )}
      <GridDialogs request={dialog} close={() => setDialog(null)} windowId={windowId} tab={tab} kinds={kinds} visible={visible} rows={rows} text={text} />
    </div>
  );
}

export { shownTitle, measureText, isCut };
