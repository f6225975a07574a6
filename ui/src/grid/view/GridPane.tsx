// One scrolling pane of the grid. Rows and middle columns are virtual:
// only those in view (rows: 6 more above and below; columns: within 200 px)
// are built. Everything is drawn in a layer that sticks to the viewport, so
// results taller than the web view's largest layout height are scrolled on
// a scaled track and every row stays reachable.
import { offsetShowing, shownColumns, shownRows } from "./rowWindow";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { flushSync } from "react-dom";
import type { DisplaySettings } from "../display";
import type { Match } from "../find";
import type { DisplayItems } from "../grouping";
import { isAllNull, isCut, isNull } from "../columns";
import { cycleSort } from "../sort";
import { setSort, updateView } from "../results";
import type { ColumnKind, ResultTab, ResultView, RuleColor } from "../types";
import { MAX_LAYOUT_HEIGHT, ROW_HEADER_WIDTH, measureText, type GridOptions } from "./options";
import { numberCellText, OVERFLOW_MARK } from "../numberCell";
import { clickCell, isSelected, moveFocus, type Selection } from "./selection";
import { useResultRef, useResultState } from "./resultState";

export interface PaneModel {
  windowId: string;
  tab: ResultTab;
  view: ResultView;
  kinds: ColumnKind[];
  visible: number[];
  items: DisplayItems;
  rowItems: readonly number[];
  frozenLeft: number;
  frozenRight: number;
  widthOf(col: number): number;
  text(row: number, col: number): string;
  o: GridOptions;
  ds: DisplaySettings;
  selection: Selection;
  setSelection(s: Selection): void;
  matchSet: Set<string>;
  currentMatch?: Match;
  highlightAll: boolean;
  colorOf(row: number): { row?: RuleColor; cells: Map<number, RuleColor> } | null;
  groupTotals(rows: number[]): string;
  totals: Record<number, string[]>;
  totalsHeight: number;
  qbeOpen: boolean;
  qbeDraft: Record<number, string>;
  setQbeDraft(d: Record<number, string>): void;
  applyQbe(): void;
  setDragWidth(d: { col: number; width: number } | null): void;
  commitWidth(col: number, width: number): void;
  fitColumn(col: number): void;
  toggleGroup(key: string): void;
  onCellMenu(x: number, y: number): void;
  onHeaderMenu(x: number, y: number, col: number): void;
  onHeaderFilter(col: number): void;
  onAutoFetch(): void;
  onPageDownAtEnd(): void;
  scrollLeft: number;
  setScrollLeft(x: number): void;
  onKey(e: React.KeyboardEvent): boolean;
  /** The cell being edited in place, and its editor. */
  editing?: { row: number; col: number } | null;
  renderEditor?(row: number, col: number, width: number, height: number): React.ReactNode;
  /** Extra classes of a cell and of a row header: changed, inserted, deleted. */
  cellMark?(row: number, col: number): string;
  /** A cell's own tooltip (a foreign-key label), before the long-text one. */
  cellTooltip?(row: number, col: number): string | null;
  /** The pointer came over a column's cells. */
  onColumnHover?(col: number): void;
  rowMark?(row: number): string;
  /** A double click on a cell; true when it was taken. */
  onCellDouble?(row: number, col: number): boolean;
  onOpenValue?(row: number, col: number): void;
}

const scrollMemory = new Map<string, { top: number; left: number }>();
function rememberScroll(key: string, top: number, left: number) {
  scrollMemory.delete(key);
  scrollMemory.set(key, { top, left });
  if (scrollMemory.size > 500) scrollMemory.delete(scrollMemory.keys().next().value as string);
}

const RULE_COLORS: Record<RuleColor, string> = {
  Red: "#fde2e1", Orange: "#feead2", Yellow: "#fdf6c9", Green: "#dcf5e3", Teal: "#d5f2f0", Blue: "#dde9fb", Purple: "#ece2fb", Gray: "#e9ebee",
};

interface Box {
  width: number;
  height: number;
}

// A new grid most often takes the place of the one before it: it is drawn at
// that one's size (null until a grid was measured).
let lastBox: Box | null = null;

export function GridPane({ model, pane, emptyText }: { model: PaneModel; pane: number; emptyText: string | null }) {
  const m = model;
  const { o, tab, items, visible } = m;
  const ref = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState<Box>(lastBox ?? { width: 800, height: 400 });
  const key = `${tab.resultId}:${pane}`;
  const [scrollTop, setScrollTop] = useResultState(key, 0);
  const [left, setLeft] = useResultState(key, 0);
  const rowH = o.rowHeight;
  const H = o.headerHeight;
  const Q = m.qbeOpen ? rowH : 0;
  const T = m.totalsHeight;

  const leftCols = visible.slice(0, m.frozenLeft);
  const rightCols = m.frozenRight ? visible.slice(visible.length - m.frozenRight) : [];
  const middleCols = visible.slice(m.frozenLeft, visible.length - m.frozenRight);
  const sum = (cols: number[]) => cols.reduce((a, c) => a + m.widthOf(c), 0);
  const leftW = sum(leftCols);
  const rightW = sum(rightCols);
  const middleStarts = useMemo(() => {
    const s: number[] = [];
    let x = 0;
    for (const c of middleCols) {
      s.push(x);
      x += m.widthOf(c);
    }
    s.push(x);
    return s;
  }, [middleCols.join(","), middleCols.map(m.widthOf).join(",")]);
  const middleW = middleStarts[middleStarts.length - 1];

  const bodyH = Math.max(rowH, box.height - H - Q - T);
  const total = items.length * rowH;
  const track = Math.min(total, MAX_LAYOUT_HEIGHT);
  const scale = total > MAX_LAYOUT_HEIGHT ? (total - bodyH) / Math.max(1, MAX_LAYOUT_HEIGHT - bodyH) : 1;
  const middleViewW = Math.max(0, box.width - ROW_HEADER_WIDTH - leftW - rightW);

  // where the pane was last scrolled to sideways, kept as it scrolls
  const leftSeen = useResultRef(key, () => scrollMemory.get(key)?.left ?? 0);
  // where the element is scrolled to, whichever result it showed
  const scrolled = useRef({ top: 0, left: 0 });

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      const w = el.clientWidth;
      const h = el.clientHeight;
      if (w > 0 && h > 0) lastBox = { width: w, height: h };
      setBox((b) => (b.width === w && b.height === h ? b : { width: w, height: h }));
    };
    // Reading the box here would lay the window out in the middle of drawing
    // the grid: the observer's first report comes once the frame is laid out,
    // and a box that differs from the last grid's is drawn in that same frame.
    const ro = new ResizeObserver(() => flushSync(measure));
    ro.observe(el);
    if (!lastBox) measure();
    return () => ro.disconnect();
  }, []);

  // A result opens where it was last scrolled to, else at its start (the
  // element may have been scrolled for the result it showed before).
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const to = scrollMemory.get(key) ?? { top: 0, left: 0 };
    if (to.top !== scrolled.current.top || to.left !== scrolled.current.left) {
      el.scrollTop = to.top;
      el.scrollLeft = to.left;
    }
  }, [key]);

  // The split view's panes share the horizontal position (compared with the
  // pane's last scroll, not read from it: a read lays the window out).
  useEffect(() => {
    const el = ref.current;
    if (el && Math.abs(leftSeen.current - m.scrollLeft) > 0.5) {
      el.scrollLeft = m.scrollLeft;
      leftSeen.current = m.scrollLeft;
    }
  }, [leftSeen, m.scrollLeft]);

  const onScroll = () => {
    const el = ref.current!;
    leftSeen.current = el.scrollLeft;
    scrolled.current = { top: el.scrollTop, left: el.scrollLeft };
    setScrollTop(el.scrollTop);
    setLeft(el.scrollLeft);
    if (Math.abs(el.scrollLeft - m.scrollLeft) > 0.5) m.setScrollLeft(el.scrollLeft);
    rememberScroll(key, el.scrollTop, el.scrollLeft);
  };

  const offset = scrollTop * scale;
  const vrows = useMemo(() => shownRows(items.length, rowH, offset, bodyH, 6), [items.length, rowH, offset, bodyH]);
  const lastShown = vrows.length ? vrows[vrows.length - 1].index : -1;
  useEffect(() => {
    if (lastShown >= 0 && lastShown >= items.length - 1 - 5) m.onAutoFetch();
  }, [key, lastShown, items.length]);

  // ---- selection with mouse --------------------------------------------------
  const drag = useResultRef<null | { kind: "cells" | "columns" | "move" | "resize"; col?: number; startX?: number; startW?: number }>(key, () => null);
  const [dropAt, setDropAt] = useResultState<number | null>(key, null);
  useEffect(() => {
    const up = (e: MouseEvent) => {
      const d = drag.current;
      if (d?.kind === "resize" && d.col !== undefined) m.commitWidth(d.col, Math.max(24, d.startW! + e.clientX - d.startX!));
      if (d?.kind === "move" && d.col !== undefined && dropAt !== null) moveColumn(d.col, dropAt);
      drag.current = null;
      setDropAt(null);
    };
    const move = (e: MouseEvent) => {
      const d = drag.current;
      if (d?.kind === "resize" && d.col !== undefined) m.setDragWidth({ col: d.col, width: Math.max(24, d.startW! + e.clientX - d.startX!) });
      if (d && (d.kind === "cells" || d.kind === "columns") && ref.current) {
        // Auto-scroll within 20 px of the edges.
        const r = ref.current.getBoundingClientRect();
        if (e.clientY > r.bottom - 20) ref.current.scrollTop += rowH;
        else if (e.clientY < r.top + H + 20 && d.kind === "cells") ref.current.scrollTop -= rowH;
        if (e.clientX > r.right - 20) ref.current.scrollLeft += 30;
        else if (e.clientX < r.left + ROW_HEADER_WIDTH + 20) ref.current.scrollLeft -= 30;
      }
    };
    window.addEventListener("mouseup", up);
    window.addEventListener("mousemove", move);
    return () => {
      window.removeEventListener("mouseup", up);
      window.removeEventListener("mousemove", move);
    };
  });

  const moveColumn = (fromPos: number, toPos: number) => {
    if (fromPos === toPos) return;
    const order = m.view.order.filter((c) => !m.view.hidden.includes(c));
    const col = visible[fromPos];
    const target = visible[toPos];
    const all = [...m.view.order];
    all.splice(all.indexOf(col), 1);
    all.splice(all.indexOf(target) + (toPos > fromPos ? 1 : 0), 0, col);
    void order;
    updateView(m.windowId, tab.resultId, { order: all });
  };

  const focusCell = (item: number, col: number) => {
    ref.current?.focus({ preventScroll: true });
    const el = ref.current;
    if (el) {
      const to = offsetShowing(item, rowH, el.scrollTop * scale, bodyH);
      if (to !== el.scrollTop * scale) el.scrollTop = to / scale;
    }
    const pos = col - m.frozenLeft;
    if (pos >= 0 && pos < middleCols.length && ref.current) {
      const x0 = middleStarts[pos];
      const x1 = middleStarts[pos + 1];
      if (x0 < ref.current.scrollLeft) ref.current.scrollLeft = x0;
      else if (x1 > ref.current.scrollLeft + middleViewW) ref.current.scrollLeft = x1 - middleViewW;
    }
  };

  const onCellDown = (e: React.MouseEvent, item: number, col: number) => {
    if (e.button === 2) {
      if (!isSelected(m.selection, item, col, items.length)) m.setSelection(clickCell(m.selection, { item, col }, false, false));
      return;
    }
    if (e.button !== 0) return;
    ref.current?.focus({ preventScroll: true });
    m.setSelection(clickCell(m.selection, { item, col }, e.shiftKey, e.ctrlKey || e.metaKey));
    drag.current = { kind: "cells" };
  };
  const onCellEnter = (item: number, col: number) => {
    const d = drag.current;
    if (d?.kind === "cells" && m.selection.anchor) m.setSelection(clickCell(m.selection, { item, col }, true, false));
    if (d?.kind === "columns" && m.selection.anchor) extendColumns(col);
  };
  const selectRowHeader = (e: React.MouseEvent, item: number) => {
    if (e.button !== 0) return;
    const last = visible.length - 1;
    const anchor = e.shiftKey && m.selection.anchor ? m.selection.anchor : { item, col: 0 };
    const rect = { top: Math.min(anchor.item, item), bottom: Math.max(anchor.item, item), left: 0, right: last, rows: true };
    const rects = e.ctrlKey || e.metaKey ? [...m.selection.rects, rect] : [rect];
    m.setSelection({ rects, focus: { item, col: m.selection.focus?.col ?? 0 }, anchor });
  };
  const extendColumns = (col: number) => {
    const a = m.selection.anchor!;
    const rect = { top: 0, bottom: Math.max(0, items.length - 1), left: Math.min(a.col, col), right: Math.max(a.col, col), columns: true };
    m.setSelection({ rects: [...m.selection.rects.slice(0, -1), rect], focus: { item: m.selection.focus?.item ?? 0, col }, anchor: a });
  };
  const onHeaderDown = (e: React.MouseEvent, pos: number) => {
    if (e.button !== 0) return;
    const selectedColumn = m.selection.rects.some((r) => r.columns && pos >= r.left && pos <= r.right);
    if (selectedColumn && !e.shiftKey && !e.ctrlKey) {
      drag.current = { kind: "move", col: pos };
      return;
    }
    if (e.shiftKey && m.selection.anchor) {
      extendColumns(pos);
    } else {
      const rect = { top: 0, bottom: Math.max(0, items.length - 1), left: pos, right: pos, columns: true };
      const rects = e.ctrlKey || e.metaKey ? [...m.selection.rects, rect] : [rect];
      m.setSelection({ rects, focus: { item: m.selection.focus?.item ?? 0, col: pos }, anchor: { item: 0, col: pos } });
    }
    drag.current = { kind: "columns" };
  };
  const onHeaderDouble = (e: React.MouseEvent, col: number) => {
    void setSort(m.windowId, tab.resultId, cycleSort(m.view.sort, col, e.altKey));
  };

  // ---- keyboard -------------------------------------------------------------------
  const onKeyDown = (e: React.KeyboardEvent) => {
    handleKey(e);
    // What the grid answered goes no further (the window's keymap).
    if (e.defaultPrevented) e.stopPropagation();
  };
  const handleKey = (e: React.KeyboardEvent) => {
    if (m.onKey(e)) return;
    const f = m.selection.focus ?? { item: 0, col: 0 };
    const ctrl = e.ctrlKey || e.metaKey;
    const lastItem = items.length - 1;
    const lastCol = visible.length - 1;
    const page = Math.max(1, Math.floor(bodyH / rowH) - 1);
    let to: { item: number; col: number } | null = null;
    switch (e.key) {
      case "ArrowDown": to = { item: ctrl ? lastItem : Math.min(lastItem, f.item + 1), col: f.col }; break;
      case "ArrowUp": to = { item: ctrl ? 0 : Math.max(0, f.item - 1), col: f.col }; break;
      case "ArrowRight": to = { item: f.item, col: ctrl ? lastCol : Math.min(lastCol, f.col + 1) }; break;
      case "ArrowLeft": to = { item: f.item, col: ctrl ? 0 : Math.max(0, f.col - 1) }; break;
      case "PageDown":
        if (f.item >= lastItem) m.onPageDownAtEnd();
        to = { item: Math.min(lastItem, f.item + page), col: f.col };
        break;
      case "PageUp": to = { item: Math.max(0, f.item - page), col: f.col }; break;
      case "Home": to = { item: ctrl ? 0 : f.item, col: 0 }; break;
      case "End": to = { item: ctrl ? lastItem : f.item, col: lastCol }; break;
      case "Tab": {
        e.preventDefault();
        let { item, col } = f;
        if (e.shiftKey) {
          if (col > 0) col--;
          else if (item > 0) { item--; col = lastCol; }
        } else if (col < lastCol) col++;
        else if (item < lastItem) { item++; col = 0; }
        const next = { item, col };
        m.setSelection(moveFocus(m.selection, next, false));
        focusCell(item, col);
        return;
      }
      case "Enter": {
        e.preventDefault();
        const it = items.at(f.item);
        if (it?.kind === "group") { m.toggleGroup(it.key); return; }
        if (it?.kind === "row" && (isCut(tab, it.row, visible[f.col]) || m.kinds[visible[f.col]] === "lob" || m.kinds[visible[f.col]] === "binary")) {
          m.onOpenValue?.(it.row, visible[f.col]);
          return;
        }
        to = { item: Math.min(lastItem, f.item + 1), col: f.col };
        break;
      }
      case "ContextMenu":
      case "F10":
        if (e.key === "F10" && !e.shiftKey) return;
        e.preventDefault();
        {
          const r = ref.current!.getBoundingClientRect();
          m.onCellMenu(r.left + 80, r.top + H + 40);
        }
        return;
      default:
        return;
    }
    if (!to || lastItem < 0 || lastCol < 0) return;
    e.preventDefault();
    m.setSelection(moveFocus(m.selection, to, e.shiftKey));
    focusCell(to.item, to.col);
  };

  // ---- drawing -------------------------------------------------------------------
  const gl = o.gridLines;
  const cellBorder: CSSProperties = {
    borderRight: gl === "both" || gl === "vertical" ? "1px solid var(--tg-line)" : undefined,
    borderBottom: gl === "both" || gl === "horizontal" ? "1px solid var(--tg-line)" : undefined,
  };

  const headerCell = (col: number, pos: number, x: number) => {
    const meta = tab.columnMeta?.[col];
    const sortAt = m.view.sort.findIndex((k) => k.column === col);
    const sortKey = sortAt >= 0 ? m.view.sort[sortAt] : null;
    const allNull = isAllNull(tab, col);
    const filtered = hasFilterOn(m.view.filter, col) ? "local" : hasFilterOn(m.view.serverFilter, col) || m.view.qbe[col] ? "server" : null;
    const selected = m.selection.rects.some((r) => r.columns && pos >= r.left && pos <= r.right);
    const title = [
      `${tab.columns[col]}${meta ? " · " + meta.dataType : ""}${meta && meta.nullable === false ? " NOT NULL" : ""}`,
      allNull ? `All ${tab.rows.length} rows${tab.hasNextPage ? " fetched so far" : ""} are NULL in this column.` : "",
      "Click: select column · Drag across headers: select several columns · Shift+Click: extend · Ctrl+Click: add column · Drag a selected column: move it · Double-click: sort (Alt: add to sort)",
    ].filter(Boolean).join("\n");
    return (
      <div
        key={col}
        className={"tg-hcell" + (selected ? " tg-hsel" : "") + (dropAt === pos ? " tg-drop" : "")}
        style={{ left: x, width: m.widthOf(col), height: H, ...cellBorder }}
        title={title}
        data-col={tab.columns[col]}
        onMouseDown={(e) => onHeaderDown(e, pos)}
        onMouseEnter={() => {
          if (drag.current?.kind === "columns") extendColumns(pos);
          if (drag.current?.kind === "move") setDropAt(pos);
        }}
        onDoubleClick={(e) => onHeaderDouble(e, col)}
        onContextMenu={(e) => {
          e.preventDefault();
          m.onHeaderMenu(e.clientX, e.clientY, col);
        }}
      >
        <span className="tg-hname">
          {allNull ? <span className="tg-allnull">∅ </span> : null}
          {tab.columns[col]}
          {o.showDataTypes && meta ? <span className="tg-htype">{meta.dataType}</span> : null}
        </span>
        {sortKey && (
          <span className="tg-sortmark" title={`Sort ${sortAt + 1}: ${sortKey.direction === "asc" ? "ascending" : "descending"}${m.view.sortMode === "server" ? " (database)" : ""}`}>
            {sortKey.direction === "asc" ? "▲" : "▼"}
            {m.view.sort.length > 1 ? <sub>{sortAt + 1}</sub> : null}
          </span>
        )}
        <button
          type="button"
          className={"tg-hfilter" + (filtered ? " tg-hfilter-on" : "")}
          title={filtered === "local" ? "Filtered locally — change filter" : filtered === "server" ? "Filtered in the database" : "Filter"}
          onMouseDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            m.onHeaderFilter(col);
          }}
        >
          ▾
        </button>
        <span
          className="tg-resize"
          onMouseDown={(e) => {
            e.stopPropagation();
            drag.current = { kind: "resize", col, startX: e.clientX, startW: m.widthOf(col) };
          }}
          onDoubleClick={(e) => {
            e.stopPropagation();
            m.fitColumn(col);
          }}
        />
      </div>
    );
  };

  const dataCell = (item: number, row: number, col: number, pos: number, x: number, colors: ReturnType<PaneModel["colorOf"]>) => {
    const nul = isNull(tab, row, col);
    const kind = m.kinds[col];
    const width = m.widthOf(col);
    const full = m.text(row, col);
    const fitted = kind === "number" && !isNull(tab, row, col) ? numberCellText(full, width, measureText(full, o.fontSize), measureText(OVERFLOW_MARK, o.fontSize)) : null;
    const shown = fitted ? fitted.text : full;
    const sel = isSelected(m.selection, item, pos, items.length);
    const focus = m.selection.focus?.item === item && m.selection.focus?.col === pos;
    const found = m.highlightAll && m.matchSet.has(row + ":" + col);
    const current = m.currentMatch?.row === row && m.currentMatch?.column === col;
    const cut = !fitted?.overflow && (isCut(tab, row, col) || shown.endsWith("…") || (!nul && shown.length * o.fontSize * 0.6 > width - 13 && shown.length > 3));
    const color = colors?.cells.get(col) ?? colors?.row;
    const cls = "tg-cell" + (sel ? " tg-sel" : "") + (focus ? " tg-focus" : "") + (nul ? " tg-null" : "") + (kind === "number" ? " tg-num" : "") +
      (found ? " tg-found" : "") + (current ? " tg-current" : "") + (kind === "number" && o.alignNumbersRight ? " tg-right" : "") + (m.cellMark?.(row, col) ?? "");
    const editingHere = m.editing?.row === row && m.editing?.col === col;
    const openValue = () => m.onOpenValue?.(row, col);
    return (
      <div
        key={col}
        className={cls}
        style={{ left: x, width, height: rowH, lineHeight: rowH - 1 + "px", background: color && !sel ? RULE_COLORS[color] : undefined, ...cellBorder }}
        title={(!nul && m.cellTooltip?.(row, col)) || (fitted?.overflow ? full : shown.length > 30 ? shown.slice(0, 1500) : undefined)}
        onMouseDown={(e) => onCellDown(e, item, pos)}
        onMouseEnter={() => { m.onColumnHover?.(col); onCellEnter(item, pos); }}
        onContextMenu={(e) => {
          e.preventDefault();
          m.onCellMenu(e.clientX, e.clientY);
        }}
        onDoubleClick={() => {
          if (m.onCellDouble?.(row, col)) return;
          if (cut || kind === "lob" || kind === "binary") openValue();
        }}
      >
        {editingHere && m.renderEditor ? m.renderEditor(row, col, width, rowH) : shown}
        {cut && !nul && (isCut(tab, row, col) || shown.endsWith("…") || kind === "lob" || kind === "binary") ? (
          <button type="button" className="tg-more" title="Open the complete value" onMouseDown={(e) => e.stopPropagation()} onClick={openValue}>
            …
          </button>
        ) : null}
      </div>
    );
  };

  const vcols = useMemo(() => shownColumns(middleStarts, left, middleViewW, 200), [middleStarts, left, middleViewW]);
  // Rows keep their place inside a layer that moves as one: a scroll changes
  // one transform, not every row. Places are taken from a base near the
  // offset, so no element sits beyond the largest layout coordinate.
  const base = Math.floor(offset / 1_000_000) * 1_000_000;
  const rowTop = (start: number) => start - base;
  const moveY: CSSProperties = { position: "absolute", left: 0, right: 0, top: 0, transform: `translateY(${base - offset}px)` };
  const moveXY: CSSProperties = { position: "absolute", left: 0, top: 0, width: "100%", transform: `translate(${-left}px, ${base - offset}px)` };
  const moveX: CSSProperties = { position: "absolute", left: 0, top: 0, height: "100%", width: "100%", transform: `translateX(${-left}px)` };

  const fixedCells = (cols: number[], baseX: number, firstPos: number, item: number, row: number, colors: ReturnType<PaneModel["colorOf"]>) => {
    let x = baseX;
    return cols.map((c, i) => {
      const el = dataCell(item, row, c, firstPos + i, x, colors);
      x += m.widthOf(c);
      return el;
    });
  };

  const rightX = Math.min(box.width, ROW_HEADER_WIDTH + leftW + middleW + rightW) - rightW;

  return (
    <div
      className="tg-pane"
      ref={ref}
      tabIndex={0}
      onScroll={onScroll}
      onKeyDown={onKeyDown}
      role="grid"
      aria-rowcount={items.length}
      aria-colcount={visible.length}
      aria-label={`Rows of ${tab.customTitle || tab.title}`}
      data-pane={pane}
    >
      <div className="tg-track" style={{ height: H + Q + track + T, width: ROW_HEADER_WIDTH + leftW + middleW + rightW }}>
        <div className="tg-layer" style={{ width: box.width, height: box.height }}>
          {/* body */}
          <div className="tg-body" style={{ top: H + Q, height: bodyH }}>
            <div className="tg-clip" style={{ left: ROW_HEADER_WIDTH + leftW, width: middleViewW }}>
              <div style={moveXY}>
                {vrows.map((vr) => {
                  const it = items.at(vr.index);
                  if (it?.kind !== "row") return null;
                  const colors = m.colorOf(it.row);
                  return (
                    <div key={vr.key} className={"tg-row" + (o.alternateRows && vr.index % 2 ? " tg-alt" : "")} style={{ top: rowTop(vr.start), height: rowH, width: middleW }}>
                      {vcols.map((c) => dataCell(vr.index, it.row, middleCols[c], m.frozenLeft + c, middleStarts[c], colors))}
                    </div>
                  );
                })}
              </div>
            </div>
            <div className="tg-clip tg-frozen" style={{ left: 0, width: ROW_HEADER_WIDTH + leftW }}>
              <div style={moveY}>
              {vrows.map((vr) => {
                const it = items.at(vr.index);
                if (it?.kind !== "row") return null;
                const colors = m.colorOf(it.row);
                const rowSel = m.selection.rects.some((r) => r.rows && vr.index >= r.top && vr.index <= r.bottom);
                return (
                  <div key={vr.key} className={"tg-row" + (o.alternateRows && vr.index % 2 ? " tg-alt" : "")} style={{ top: rowTop(vr.start), height: rowH }}>
                    <div
                      className={"tg-rowhdr" + (rowSel ? " tg-hsel" : "") + (m.rowMark?.(it.row) ?? "")}
                      style={{ width: ROW_HEADER_WIDTH, height: rowH, lineHeight: rowH - 1 + "px" }}
                      onMouseDown={(e) => selectRowHeader(e, vr.index)}
                    >
                      {it.row + 1}
                    </div>
                    {fixedCells(leftCols, ROW_HEADER_WIDTH, 0, vr.index, it.row, colors)}
                  </div>
                );
              })}
              </div>
            </div>
            {rightCols.length > 0 && (
              <div className="tg-clip tg-frozen tg-frozen-right" style={{ left: rightX, width: rightW }}>
                <div style={moveY}>
                {vrows.map((vr) => {
                  const it = items.at(vr.index);
                  if (it?.kind !== "row") return null;
                  return (
                    <div key={vr.key} className={"tg-row" + (o.alternateRows && vr.index % 2 ? " tg-alt" : "")} style={{ top: rowTop(vr.start), height: rowH }}>
                      {fixedCells(rightCols, 0, visible.length - rightCols.length, vr.index, it.row, m.colorOf(it.row))}
                    </div>
                  );
                })}
                </div>
              </div>
            )}
            <div style={moveY}>
            {vrows.map((vr) => {
              const it = items.at(vr.index);
              if (it?.kind !== "group") return null;
              const name = tab.columns[it.column];
              const totals = m.groupTotals(it.rows);
              return (
                <div
                  key={vr.key}
                  className="tg-grouprow"
                  style={{ top: rowTop(vr.start), height: rowH, lineHeight: rowH - 1 + "px", paddingLeft: 8 + it.level * 18 }}
                  onMouseDown={(e) => onCellDown(e, vr.index, 0)}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    m.onCellMenu(e.clientX, e.clientY);
                  }}
                >
                  <button type="button" className="tg-toggle" aria-label={it.collapsed ? "Expand" : "Collapse"} onClick={() => m.toggleGroup(it.key)}>
                    {it.collapsed ? "▸" : "▾"}
                  </button>
                  {name}: {it.isNull ? o.nullText : it.value} ({it.rows.length} {it.rows.length === 1 ? "row" : "rows"})
                  {totals ? <span className="tg-grouptotals"> · {totals}</span> : null}
                </div>
              );
            })}
            </div>
            {emptyText && <div className="tg-emptytext">{emptyText}</div>}
          </div>

          {/* header */}
          <div className="tg-header" style={{ height: H }}>
            <div className="tg-clip" style={{ left: ROW_HEADER_WIDTH + leftW, width: middleViewW, height: H }}>
              <div style={moveX}>{vcols.map((c) => headerCell(middleCols[c], m.frozenLeft + c, middleStarts[c]))}</div>
            </div>
            <div className="tg-clip tg-frozen" style={{ left: 0, width: ROW_HEADER_WIDTH + leftW, height: H }}>
              <div className="tg-corner" style={{ width: ROW_HEADER_WIDTH, height: H }} onMouseDown={() => void 0}>#</div>
              {(() => {
                let x = ROW_HEADER_WIDTH;
                return leftCols.map((c, i) => {
                  const el = headerCell(c, i, x);
                  x += m.widthOf(c);
                  return el;
                });
              })()}
            </div>
            {rightCols.length > 0 && (
              <div className="tg-clip tg-frozen tg-frozen-right" style={{ left: rightX, width: rightW, height: H }}>
                {(() => {
                  let x = 0;
                  return rightCols.map((c, i) => {
                    const el = headerCell(c, visible.length - rightCols.length + i, x);
                    x += m.widthOf(c);
                    return el;
                  });
                })()}
              </div>
            )}
          </div>

          {/* query by example */}
          {m.qbeOpen && (
            <div className="tg-qbe" style={{ top: H, height: Q }}>
              <div className="tg-corner" style={{ width: ROW_HEADER_WIDTH, height: Q }} title="Query by example: criteria per column, Enter re-queries in the database">
                QBE
              </div>
              {visible.map((c, pos) => {
                const x = pos < m.frozenLeft ? ROW_HEADER_WIDTH + sum(leftCols.slice(0, pos))
                  : pos >= visible.length - m.frozenRight ? rightX + sum(rightCols.slice(0, pos - (visible.length - m.frozenRight)))
                  : ROW_HEADER_WIDTH + leftW + middleStarts[pos - m.frozenLeft] - left;
                const middle = pos >= m.frozenLeft && pos < visible.length - m.frozenRight;
                if (middle && (x + m.widthOf(c) < ROW_HEADER_WIDTH + leftW - 200 || x > box.width + 200)) return null;
                return (
                  <input
                    key={c}
                    className="tg-qbe-input"
                    style={{ left: x, width: m.widthOf(c), height: Q, zIndex: middle ? 1 : 2 }}
                    aria-label={`Query by example: ${tab.columns[c]}`}
                    placeholder={m.kinds[c] === "number" ? "> 100" : m.kinds[c] === "date" ? ">= 2026-01-01" : "A%"}
                    value={m.qbeDraft[c] ?? ""}
                    onChange={(e) => m.setQbeDraft({ ...m.qbeDraft, [c]: e.target.value })}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") {
                        e.preventDefault();
                        m.applyQbe();
                      }
                    }}
                  />
                );
              })}
            </div>
          )}

          {/* totals */}
          {T > 0 && (
            <div
              className="tg-totals"
              style={{ top: Math.min(box.height, H + Q + Math.min(bodyH, total)) - 0 + 0, height: T }}
              title={`Totals of the ${m.view.filter ? "filtered rows" : "fetched rows"}${tab.hasNextPage ? " (more rows exist in the database)" : ""}`}
            >
              <div className="tg-corner" style={{ width: ROW_HEADER_WIDTH, height: T }}>Σ</div>
              {visible.map((c, pos) => {
                const lines = m.totals[c];
                if (!lines) return null;
                const x = pos < m.frozenLeft ? ROW_HEADER_WIDTH + sum(leftCols.slice(0, pos))
                  : pos >= visible.length - m.frozenRight ? rightX + sum(rightCols.slice(0, pos - (visible.length - m.frozenRight)))
                  : ROW_HEADER_WIDTH + leftW + middleStarts[pos - m.frozenLeft] - left;
                return (
                  <div key={c} className={"tg-total" + (m.kinds[c] === "number" ? " tg-right" : "")} style={{ left: x, width: m.widthOf(c), height: T }}>
                    {lines.map((l, i) => (
                      <div key={i}>{l}</div>
                    ))}
                  </div>
                );
              })}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}

function hasFilterOn(node: ResultView["filter"], col: number): boolean {
  if (!node) return false;
  if (node.kind === "condition") return node.column === col;
  return node.items.some((n) => hasFilterOn(n, col));
}
