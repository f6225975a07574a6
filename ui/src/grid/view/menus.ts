// The grid's context menus: the cell menu and the column header menu.
import { printHtml } from "../../shell/services/print";
import type { MenuEntry } from "../../shell/services/contextMenu";
import { prompt } from "../../shell/services/dialogs";
import { exportTableOf } from "../../exports/table";
import { DEFAULT_SETTINGS, writeText, type ExportFormat } from "../../exports/writers";
import { openExportDialog } from "../../exports/ui";
import { openColumnFilesDialog } from "../../exports/ColumnFilesDialog";
import { openInSpreadsheet } from "../../exports/spreadsheet";
import { resultsOf } from "../results";
import { openCompareResults, openCompareRows } from "../compare/CompareDialogs";
import { isNull } from "../columns";
import { displaySettingsFrom } from "../display";
import { profileGridRows } from "../../profile/start";
import type { DisplayItems } from "../grouping";
import { clearFilters, closeResults, countRows, duplicateResult, fetchNext, refresh, renameResult, pinResult, setLocalFilter, setSort, stopFetch, updateView } from "../results";
import type { ColumnKind, Condition, ResultTab, RuleColor } from "../types";
import { NULL_MARKER, shownTitle } from "../types";
import { getPreference } from "../../shell/preferenceSource";
import { copyNames, copySelection, copyValues, selectionTable } from "./copy";
import type { DialogRequest } from "./GridDialogs";
import { selectionBlock, type Selection } from "./selection";
import { linkLabel, type ForeignKeyLink } from "../related/links";

export interface EditActions {
  editable: boolean;
  toggleLock(): void;
  editCell(): void;
  setNull(): void;
  insert(): void;
  remove(): void;
  revert(): void;
  revertRows(): void;
  apply(): void;
  showSql(): void;
  openViewer(): void;
  openRecord(): void;
  paste(asNew?: boolean): void;
  /** The result's table in the Table Data Editor, when the result comes from one table. */
  tableName: string | null;
  openTableData(): void;
}

export interface MenuContext {
  edit: EditActions;
  windowId: string;
  tab: ResultTab;
  kinds: ColumnKind[];
  visible: number[];
  items: DisplayItems;
  selection: Selection;
  setSelection(s: Selection): void;
  openDialog(d: DialogRequest): void;
  copy(header: boolean): void;
  selectAll(): void;
  runFetchAll(thenSelect?: boolean): void;
  text(row: number, col: number): string;
  maximized?: boolean;
  onToggleMaximize?(): void;
  toggleQbe(): void;
  qbeOpen: boolean;
  showSummary(): void;
  openFind(): void;
  /** The result's foreign-key links, read when the menu opened. */
  related?: { links: ForeignKeyLink[]; open(link: ForeignKeyLink, follow: boolean): void } | null;
}

const item = (label: string, action: () => void, extra: { shortcut?: string; disabled?: boolean; danger?: boolean; title?: string } = {}): MenuEntry => ({ kind: "item", label, action, ...extra });
const sep: MenuEntry = { kind: "separator" };
const sub = (label: string, items: MenuEntry[], disabled = false): MenuEntry => ({ kind: "submenu", label, items, disabled });

const COLORS: RuleColor[] = ["Red", "Orange", "Yellow", "Green", "Teal", "Blue", "Purple", "Gray"];

function relatedEntries(c: MenuContext): MenuEntry[] {
  const r = c.related;
  if (!r) return [];
  return r.links.flatMap((l) => [
    item(linkLabel(l), () => r.open(l, false), { title: l.constraint }),
    ...(l.direction === "child" ? [item("   … linked, follows the selected row", () => r.open(l, true), { title: l.constraint })] : []),
  ]);
}

function focusOf(c: MenuContext): { row: number | null; col: number } {
  const f = c.selection.focus;
  const it = f ? c.items.at(f.item) : undefined;
  return { row: it?.kind === "row" ? it.row : null, col: c.visible[f?.col ?? 0] ?? 0 };
}

function settings() {
  return displaySettingsFrom((k) => getPreference(k));
}

function copySpecial(c: MenuContext): MenuEntry[] {
  const ds = settings();
  const nullText = String(getPreference("grid.null.display") ?? "(null)");
  const as = (format: ExportFormat, header: boolean) => () =>
    void copySelection(c.tab, c.items, c.visible, c.selection, header, ds, nullText, c.kinds, format);
  return [
    item("Tab-delimited (spreadsheet)", as("tsv", true)),
    item("CSV", as("csv", true)),
    item("HTML table", as("html", true)),
    item("Markdown table", as("markdown", true)),
    item("Formatted text", as("fixed", true)),
    item("SQL INSERT statements", as("insert", false)),
    item("JSON", as("json", false)),
    item("XML", as("xml", false)),
    sep,
    item("Values, comma separated", () => void copyValues(selectionTable(c.tab, c.items, c.visible, c.selection, ds), false)),
    item("Values for SQL IN (…)", () => void copyValues(selectionTable(c.tab, c.items, c.visible, c.selection, ds), true)),
  ];
}

/** The shown rows as an HTML table, printed. */
export function printShown(c: MenuContext): void {
  const rows = c.items.allRows();
  const t = exportTableOf(c.tab, rows, c.visible, settings());
  const html = writeText(t, { ...DEFAULT_SETTINGS, format: "html", nullText: String(getPreference("grid.null.display") ?? "(null)"), numberFormat: "display" });
  printHtml(html);
}

/** The selection as the export dialog takes it. */
function exportSelection(c: MenuContext) {
  const block = selectionBlock(c.selection, c.items.length, c.visible.length);
  const rows = c.items.rowsOf(block.items);
  return { resultId: c.tab.resultId, rows, columns: block.cols.map((p) => c.visible[p]) };
}

export function exportEntries(c: MenuContext): MenuEntry[] {
  const queries = resultsOf(c.windowId).tabs.filter((t) => t.kind === "query" && t.fetchState !== "error");
  const open = (scope?: "selectedCells" | "fetched" | "all", more: { all?: boolean; workbook?: boolean } = {}) => () =>
    openExportDialog({
      windowId: c.windowId,
      preselect: more.all || more.workbook ? queries.map((t) => t.resultId) : [c.tab.resultId],
      scope, workbook: more.workbook, selection: exportSelection(c),
    });
  return [
    item("Export Selection…", open("selectedCells"), { disabled: !exportSelection(c).rows.length }),
    item("Export Result…", open()),
    item("Export All Rows…", open("all"), { disabled: c.tab.kind !== "query" }),
    item("Export Multiple Results…", open(undefined, { all: true }), { disabled: !queries.length }),
    item("Export All Results to Excel Workbook…", open(undefined, { workbook: true }), { disabled: queries.length < 2 }),
  ];
}

/** Copy to Excel: the selection as a workbook in the spreadsheet program. */
function copyToExcel(c: MenuContext): void {
  const t = exportTableOf(c.tab, exportSelection(c).rows, exportSelection(c).columns, settings());
  void openInSpreadsheet([t], "");
}

function valueCondition(c: MenuContext, exclude: boolean): Condition | null {
  const { row, col } = focusOf(c);
  if (row === null) return null;
  if (isNull(c.tab, row, col)) return { kind: "condition", column: col, operator: exclude ? "isNotNull" : "isNull" };
  return { kind: "condition", column: col, operator: exclude ? "<>" : "=", value: c.tab.rows.cell(row, col), caseSensitive: true };
}

function andFilter(c: MenuContext, cond: Condition): void {
  const cur = c.tab.view.filter;
  const next = cur ? { kind: "group" as const, join: "and" as const, items: [cur, cond] } : cond;
  setLocalFilter(c.windowId, c.tab.resultId, next);
}

export function cellMenu(c: MenuContext): MenuEntry[] {
  const { windowId, tab } = c;
  const id = tab.resultId;
  const busy = tab.fetchState === "fetching" || tab.fetchState === "executing";
  const isQuery = tab.kind === "query";
  const { col } = focusOf(c);
  const name = tab.columns[col];
  const block = selectionBlock(c.selection, c.items.length, c.visible.length);
  const twoRows = block.items.length === 2;
  const grouped = tab.view.groupBy.includes(col);
  return [
    item("Refresh", () => void refresh(windowId, id), { disabled: !isQuery || busy }),
    item("Fetch Next", () => void fetchNext(windowId, id), { disabled: !tab.hasNextPage || busy }),
    item("Fetch All", () => c.runFetchAll(), { disabled: !tab.hasNextPage || busy }),
    item("Stop Fetch", () => void stopFetch(windowId, id), { disabled: !busy }),
    item("Count All Rows", () => void countRows(windowId, id), { disabled: !isQuery || busy }),
    sep,
    item("Select All", () => c.selectAll(), { shortcut: "Ctrl+A" }),
    item("Copy", () => c.copy(false), { shortcut: "Ctrl+C" }),
    item("Copy with Headers", () => c.copy(true), { shortcut: "Ctrl+Shift+C" }),
    item("Copy Header Names", () => void copyNames(c.visible.map((v) => tab.columns[v]))),
    sub("Copy Special", copySpecial(c)),
    item("Copy to Excel", () => copyToExcel(c), { disabled: !c.selection.rects.length }),
    sep,
    item("Sort Ascending", () => void setSort(windowId, id, [{ column: col, direction: "asc", nulls: "default" }])),
    item("Sort Descending", () => void setSort(windowId, id, [{ column: col, direction: "desc", nulls: "default" }])),
    item("Multi-Sort…", () => c.openDialog({ kind: "sort", column: col })),
    sep,
    item("Filter by Value", () => { const f = valueCondition(c, false); if (f) andFilter(c, f); }),
    item("Exclude Value", () => { const f = valueCondition(c, true); if (f) andFilter(c, f); }),
    item("Advanced Filter…", () => c.openDialog({ kind: "filter", column: col })),
    item("Filter in Database…", () => c.openDialog({ kind: "filter", column: col, target: "server" }), { disabled: !isQuery }),
    item(c.qbeOpen ? "Hide Query by Example" : "Query by Example", () => c.toggleQbe(), { disabled: !isQuery }),
    item("Clear Filters", () => void clearFilters(windowId, id)),
    sep,
    item("Colour Rows with this Value…", () => {
      const f = valueCondition(c, false);
      if (!f) return;
      const rules = tab.view.colorRules;
      updateView(windowId, id, { colorRules: [...rules, { enabled: true, scope: "row", condition: f, color: COLORS[rules.length % COLORS.length] }] });
      c.openDialog({ kind: "colorRules" });
    }),
    item("Colour Rules…", () => c.openDialog({ kind: "colorRules" })),
    item("Clear Colour Rules", () => updateView(windowId, id, { colorRules: [] }), { disabled: !tab.view.colorRules.length }),
    sep,
    item("Column Totals", () => c.openDialog({ kind: "totals", column: col })),
    item("Clear All Totals", () => updateView(windowId, id, { totals: {} }), { disabled: !Object.keys(tab.view.totals).length }),
    item("Selection Summary", () => c.showSummary()),
    grouped || tab.view.groupBy.length
      ? item(grouped ? `Stop Grouping by ${name}` : "Clear Grouping", () => updateView(windowId, id, { groupBy: grouped ? tab.view.groupBy.filter((g) => g !== col) : [], collapsedGroups: [] }))
      : item(`Group by ${name}`, () => updateView(windowId, id, { groupBy: [col], collapsedGroups: [] })),
    sep,
    item("Compare Selected Rows", () => {
      const rows = c.items.rowsOf(block.items);
      if (rows.length === 2) openCompareRows(tab, rows[0], rows[1]);
    }, { disabled: !twoRows }),
    item("Compare with Another Result…", () => openCompareResults(windowId, id), { disabled: !isQuery }),
    sub("Columns", columnEntries(c, col)),
    sub("View", [
      item("Single Record View", () => c.edit.openRecord(), { shortcut: "Alt+Enter" }),
      item("Large Value Viewer", () => c.edit.openViewer(), { shortcut: "Ctrl+Shift+V" }),
      item(tab.view.split ? "Unsplit Grid" : "Split Grid", () => updateView(windowId, id, { split: !tab.view.split })),
      ...(c.onToggleMaximize ? [item(c.maximized ? "Restore Result Area" : "Maximize Result Area", c.onToggleMaximize)] : []),
      item("Find…", () => c.openFind(), { shortcut: "Ctrl+F" }),
    ]),
    sub("Edit", [
      item(c.edit.editable ? "Lock Grid (Read-Only)" : "Edit Data", () => c.edit.toggleLock(), { disabled: !isQuery }),
      item("Edit Cell", () => c.edit.editCell(), { shortcut: "F2", disabled: !isQuery }),
      item("Set NULL", () => c.edit.setNull(), { disabled: !c.edit.editable }),
      item("Insert Row", () => c.edit.insert(), { shortcut: "Insert", disabled: !isQuery }),
      item("Delete Rows", () => c.edit.remove(), { shortcut: "Ctrl+Delete", disabled: !isQuery }),
      item("Paste", () => c.edit.paste(), { shortcut: "Ctrl+V", disabled: !isQuery }),
      item("Paste as New Rows", () => c.edit.paste(true), { disabled: !isQuery }),
      item("Revert Selected Rows", () => c.edit.revertRows(), { disabled: !tab.pending?.length }),
      item("Revert All Changes", () => c.edit.revert(), { disabled: !tab.pending?.length }),
      item("Apply Changes", () => c.edit.apply(), { shortcut: "Ctrl+Enter", disabled: !tab.pending?.length }),
      item("View Changes as SQL…", () => c.edit.showSql(), { disabled: !tab.pending?.length }),
      sep,
      item(c.edit.tableName ? `Open ${c.edit.tableName} in the Table Data Editor` : "Open in the Table Data Editor", () => c.edit.openTableData(), { disabled: !c.edit.tableName }),
    ]),
    sub("Related Records", relatedEntries(c), !c.related?.links.length),
    sub("Export", exportEntries(c)),
    item("Print…", () => printShown(c)),
    item(`Save ${name} Values to Files…`, () => {
      const rows = c.items.allRows();
      openColumnFilesDialog({ windowId, resultId: id, column: col, rows });
    }, { disabled: !isQuery }),
    sep,
    sub("Result", [
      item(tab.pinned ? "Unpin" : "Pin", () => pinResult(windowId, id, !tab.pinned)),
      item("Rename…", async () => {
        const name = await prompt({ title: "Rename result", value: shownTitle(tab), label: "Name (empty: the statement's title)" });
        if (name !== null) renameResult(windowId, id, name);
      }),
      item("Duplicate / Detach", () => void duplicateResult(windowId, id)),
      item("Close", () => void closeResults(windowId, id, "this")),
    ]),
  ];
}

function columnEntries(c: MenuContext, col: number): MenuEntry[] {
  const { windowId, tab } = c;
  const id = tab.resultId;
  const pos = c.visible.indexOf(col);
  return [
    item(`Hide ${tab.columns[col]}`, () => updateView(windowId, id, { hidden: [...tab.view.hidden, col] }), { disabled: c.visible.length <= 1 }),
    item("Choose Columns…", () => c.openDialog({ kind: "columns" })),
    item("Freeze Columns Up to Here", () => updateView(windowId, id, { frozenLeft: pos + 1 })),
    item("Freeze Columns From Here to the Right", () => updateView(windowId, id, { frozenRight: c.visible.length - pos })),
    item("Unfreeze Columns", () => updateView(windowId, id, { frozenLeft: 0, frozenRight: 0 })),
    item("Reset Layout", () => updateView(windowId, id, { order: tab.columns.map((_, i) => i), hidden: [], widths: {}, frozenLeft: 0, frozenRight: 0 })),
    item("Column Information…", () => c.openDialog({ kind: "columnInfo", column: col })),
  ];
}

export function headerMenu(c: MenuContext, col: number): MenuEntry[] {
  const { windowId, tab } = c;
  const id = tab.resultId;
  const keys = tab.view.sort;
  const inSort = keys.some((k) => k.column === col);
  const name = tab.columns[col];
  const selectedCols = selectionBlock(c.selection, c.items.length, c.visible.length).cols.map((p) => c.visible[p]);
  const formatCols = (selectedCols.includes(col) ? selectedCols : [col]).filter((x) => c.kinds[x] === c.kinds[col] && (c.kinds[x] === "number" || c.kinds[x] === "date"));
  const grouped = tab.view.groupBy.includes(col);
  return [
    item("Sort Ascending", () => void setSort(windowId, id, [{ column: col, direction: "asc", nulls: "default" }])),
    item("Sort Descending", () => void setSort(windowId, id, [{ column: col, direction: "desc", nulls: "default" }])),
    item("Add to Sort", () => void setSort(windowId, id, inSort ? keys : [...keys, { column: col, direction: "asc", nulls: "default" }]), { shortcut: "Alt+Double-click", disabled: inSort }),
    item("Remove from Sort", () => void setSort(windowId, id, keys.filter((k) => k.column !== col)), { disabled: !inSort }),
    item("Sort…", () => c.openDialog({ kind: "sort", column: col })),
    sep,
    item("Filter…", () => c.openDialog({ kind: "valueFilter", column: col })),
    item("Clear Filter of Column", () => setLocalFilter(windowId, id, withoutColumnLocal(tab.view.filter, col))),
    item("Totals…", () => c.openDialog({ kind: "totals", column: col })),
    sep,
    item("Auto Fit Column", () => c.openDialog({ kind: "fit", column: col, mode: "both" })),
    item("Auto Fit to Header", () => c.openDialog({ kind: "fit", column: col, mode: "header" })),
    item("Auto Fit to Data", () => c.openDialog({ kind: "fit", column: col, mode: "data" })),
    item("Auto Fit Selected Columns", () => c.openDialog({ kind: "fit", columns: selectedCols.length ? selectedCols : [col], mode: "both" })),
    item("Auto Fit All Columns", () => c.openDialog({ kind: "fit", columns: c.visible, mode: "both" })),
    sep,
    ...columnEntries(c, col).slice(0, 6),
    sep,
    formatCols.length > 1
      ? item(`Format ${formatCols.length} Columns…`, () => c.openDialog({ kind: "format", columns: formatCols }))
      : item("Format…", () => c.openDialog({ kind: "format", columns: [col] }), { disabled: !formatCols.length }),
    item(grouped ? `Stop Grouping by ${name}` : `Group by ${name}`, () =>
      updateView(windowId, id, { groupBy: grouped ? tab.view.groupBy.filter((g) => g !== col) : [...tab.view.groupBy, col], collapsedGroups: [] })),
    item("Profile Column…", () => {
      const rows = c.items.allRows();
      profileGridRows(tab, rows, c.kinds, col, !!tab.view.filter);
    }, { disabled: !c.items.hasRows(), title: "Data profile of the fetched rows, opened on this column" }),
    item("Column Information…", () => c.openDialog({ kind: "columnInfo", column: col })),
    sep,
    item("Copy Column", () => {
      const pos = c.visible.indexOf(col);
      const sel = { rects: [{ top: 0, bottom: Math.max(0, c.items.length - 1), left: pos, right: pos, columns: true }], focus: null, anchor: null };
      void copySelection(tab, c.items, c.visible, sel, false, settings(), "", c.kinds);
    }),
    item("Export…", () => {
      const rows = c.items.allRows();
      openExportDialog({ windowId, preselect: [id], scope: "selectedCells", selection: { resultId: id, rows, columns: [col] } });
    }),
  ];
}

function withoutColumnLocal(node: ResultTab["view"]["filter"], col: number): ResultTab["view"]["filter"] {
  if (!node) return null;
  if (node.kind === "condition") return node.column === col ? null : node;
  const items = node.items.map((n) => withoutColumnLocal(n, col)).filter((n): n is NonNullable<typeof n> => !!n);
  return items.length ? { ...node, items } : null;
}

export { NULL_MARKER };
