// The Results tab: one tab per result with its marks, tooltip and menu; the
// current query's grid, kept alive with every grid that was current once.
import { useEffect, useRef, useState } from "react";
import { CheckCircle2, ChevronLeft, ChevronRight, Loader2, Pin, X, XCircle } from "lucide-react";
import { WorksheetGrid, type WindowLink } from "./WorksheetGrid";
import { layoutStore, pinResult, renameResult, duplicateResult } from "../../grid/results";
import { results as resultStore, useResults } from "../../results/store";
import { rowCountText } from "../../grid/rowCount";
import { openCompareResults } from "../../grid/compare/CompareDialogs";
import { openExportDialog } from "../../exports/ui";
import { openContextMenu, type MenuEntry } from "../../shell/services/contextMenu";
import { confirm } from "../../shell/services/dialogs";
import { sqlWindows, useSqlField } from "../store";
import type { ResultTab } from "../../results/types";
import { ResultTable } from "./ResultTable";
import { exportAllQueries, resultTabExportEntries, workbookButtonText, WORKBOOK_TOOLTIP } from "./resultExports";
import { closeTabs, currentResult, gridSlots, moveTab, tabTooltip, type CloseMode } from "./resultTabs";
import { copyToClipboard } from "./SelectList";

export interface ResultsPaneProps {
  id: string;
  link: WindowLink;
  onGoTo(line: number, column: number): void;
  onSelectResult(tab: ResultTab): void;
}

const isQuery = (r: ResultTab) => r.kind === "query" && !r.error;
const NO_TABS: ResultTab[] = [];

export function ResultsPane({ id, link, onGoTo, onSelectResult }: ResultsPaneProps) {
  const results = useResults((s) => s.windows[id]?.tabs) ?? NO_TABS;
  const activeId = useResults((s) => s.windows[id]?.activeId);
  const exportRequest = useSqlField(id, "exportRequest");
  const current = currentResult(results, activeId);
  // grids of results shown once stay, those of results that went are forgotten;
  // kept as the render goes, so a new current grid costs no second render
  const kept = useRef<number[]>([]);
  {
    const live = new Set(results.map((r) => r.resultId));
    let next = kept.current.filter((x) => live.has(x));
    if (current && isQuery(current) && !next.includes(current.resultId)) next = [...next, current.resultId];
    if (next.length !== kept.current.length || next.some((x, i) => x !== kept.current[i])) kept.current = next;
  }
  const alive = kept.current;
  // the current grid is drawn in the render that makes it current, not a frame later;
  // the shown grid first: keyed siblings move without losing their state
  const grids = results
    .filter((r) => isQuery(r) && (alive.includes(r.resultId) || r === current))
    .sort((a, b) => Number(b === current) - Number(a === current));
  const slots = useRef(new Map<number, number>());
  gridSlots(slots.current, grids.map((r) => r.resultId));
  const [renaming, setRenaming] = useState<number | null>(null);
  const [dragged, setDragged] = useState<number | null>(null);
  const strip = useRef<HTMLDivElement>(null);
  const [overflow, setOverflow] = useState(false);

  // the remembered layouts are read when the pane first appears
  useEffect(() => void layoutStore().load(), []);
  // an export asked for by a command opens here
  useEffect(() => {
    if (exportRequest == null) return;
    sqlWindows.patch(id, { exportRequest: null });
    const r = results.find((x) => x.resultId === exportRequest);
    if (r && isQuery(r)) openExportDialog({ windowId: id, preselect: [r.resultId], scope: "all" });
  }, [exportRequest]);
  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    const check = () => setOverflow(el.scrollWidth > el.clientWidth + 1);
    // the observer's first report comes once the window is laid out: a read
    // here would lay it out in the middle of drawing a new result
    if (typeof ResizeObserver !== "function") return void check();
    const ro = new ResizeObserver(check);
    ro.observe(el);
    return () => ro.disconnect();
  }, [results.length]);

  const facts = (r: ResultTab) => ({ rows: r.rows.length, hasNextPage: r.hasNextPage, totalRows: r.totalRows, pending: r.pending?.length ?? 0, fetchState: r.fetchState });
  const title = (r: ResultTab) => r.customTitle ?? r.title;
  const select = (r: ResultTab) => {
    resultStore.setActive(id, r.resultId);
    onSelectResult(r);
  };
  const close = async (r: ResultTab, mode: CloseMode) => {
    const before = resultStore.of(id);
    const after = closeTabs(before.tabs, before.activeId, r.resultId, mode);
    const kept = new Set(after.results.map((t) => t.resultId));
    const dirty = before.tabs.filter((t) => !kept.has(t.resultId) && facts(t).pending > 0);
    if (dirty.length) {
      const names = dirty.map(title).join(", ");
      const ok = await confirm({
        message: `${names}${dirty.length === 1 ? " has" : " have"} changes that are not posted. Closing discards them.\n\nClose anyway?`,
        confirmText: "Discard and close",
        cancelText: "Cancel",
        messageType: "warning",
      });
      if (!ok) return;
    }
    resultStore.retain(id, (t) => kept.has(t.resultId));
    resultStore.setActive(id, after.activeResultId);
  };
  const setPinned = (r: ResultTab, pinned: boolean) => {
    pinResult(id, r.resultId, pinned);
  };
  const rename = (r: ResultTab, name: string) => {
    renameResult(id, r.resultId, name);
  };
  const duplicate = (r: ResultTab) => {
    duplicateResult(id, r.resultId);
  };
  const queries = results.filter(isQuery);
  const menu = (r: ResultTab, x: number, y: number) => {
    const at = results.indexOf(r);
    const entries: MenuEntry[] = [
      // pinned results are kept when statements run again
      { kind: "item", label: r.pinned ? "Unpin" : "Pin", action: () => setPinned(r, !r.pinned) },
      { kind: "item", label: "Rename…", shortcut: "F2", action: () => setRenaming(r.resultId) },
      { kind: "item", label: "Duplicate / Detach", disabled: !isQuery(r), action: () => duplicate(r) },
      ...(r.sourceStart != null ? [{ kind: "item" as const, label: "Show Statement in Editor", action: () => select(r) }] : []),
      ...(queries.length >= 2 && isQuery(r) ? [{ kind: "item" as const, label: "Compare with…", action: () => openCompareResults(id, r.resultId) }] : []),
      { kind: "separator" },
      ...resultTabExportEntries(id, results),
      { kind: "separator" },
      { kind: "item", label: "Close", shortcut: "Del", action: () => void close(r, "this") },
      ...(results.length >= 2 ? [{ kind: "item" as const, label: "Close Others", action: () => void close(r, "others") }] : []),
      ...(at < results.length - 1 ? [{ kind: "item" as const, label: "Close to the Right", action: () => void close(r, "right") }] : []),
      { kind: "item", label: "Close All Unpinned", action: () => void close(r, "unpinned") },
    ];
    openContextMenu(x, y, entries);
  };
  const neighbour = (step: number) => {
    if (!current) return;
    const at = results.indexOf(current);
    const next = results[at + step];
    if (next) select(next);
  };
  const scrollBy = (dir: number) => {
    const el = strip.current;
    if (el) el.scrollLeft += dir * Math.max(120, el.clientWidth * 0.6);
  };

  if (results.length === 0) return <div className="tazlo-empty">Query results appear here.</div>;
  return (
    <div
      className="tazlo-results"
      onKeyDown={(e) => {
        if (e.ctrlKey && (e.key === "PageUp" || e.key === "PageDown")) {
          e.preventDefault();
          neighbour(e.key === "PageUp" ? -1 : 1);
        }
        // Ctrl+A outside text fields and outside the grid selects in the shown grid
        const t = e.target as HTMLElement;
        if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "a" && !t.closest("input, textarea, [contenteditable=true], .tg-root")) {
          const pane = (e.currentTarget as HTMLElement).querySelector<HTMLElement>(".tazlo-result-grid:not([hidden]) .tg-root [tabindex]");
          if (!pane) return;
          e.preventDefault();
          pane.focus();
          pane.dispatchEvent(new KeyboardEvent("keydown", { key: "a", code: "KeyA", ctrlKey: true, bubbles: true }));
        }
      }}
    >
      <div className="tazlo-result-strip">
        {overflow ? (
          <button className="tazlo-result-scroll" aria-label="Scroll result tabs left" title="Scroll result tabs left" onClick={() => scrollBy(-1)}>
            <ChevronLeft size={14} />
          </button>
        ) : null}
        <div
          className="tazlo-result-tabs"
          role="tablist"
          aria-label="Result sets"
          ref={strip}
          onWheel={(e) => {
            if (strip.current && e.deltaY) strip.current.scrollLeft += e.deltaY;
          }}
        >
          {results.map((r) => {
            const f = facts(r);
            const busy = f.fetchState === "executing" || f.fetchState === "fetching";
            return renaming === r.resultId ? (
              <input
                key={r.resultId}
                className="tazlo-result-rename"
                aria-label="Result name"
                autoFocus
                defaultValue={title(r)}
                onBlur={(e) => {
                  rename(r, e.currentTarget.value);
                  setRenaming(null);
                }}
                onKeyDown={(e) => {
                  if (e.key === "Enter") e.currentTarget.blur();
                  else if (e.key === "Escape") {
                    e.preventDefault();
                    e.stopPropagation();
                    setRenaming(null);
                  }
                }}
              />
            ) : (
              <button
                key={r.resultId}
                role="tab"
                aria-selected={r === current}
                className={`${r === current ? "active" : ""} ${r.error ? "failed" : ""}${dragged === r.resultId ? " dragging" : ""}`}
                title={tabTooltip({ ...r, customTitle: title(r) === r.title ? undefined : title(r) }, f)}
                draggable
                onDragStart={(e) => {
                  setDragged(r.resultId);
                  e.dataTransfer.effectAllowed = "move";
                }}
                onDragEnd={() => setDragged(null)}
                onDragOver={(e) => dragged != null && e.preventDefault()}
                onDrop={(e) => {
                  e.preventDefault();
                  if (dragged != null) resultStore.setTabs(id, moveTab(resultStore.of(id).tabs, dragged, r.resultId));
                  setDragged(null);
                }}
                onClick={() => select(r)}
                onDoubleClick={() => setRenaming(r.resultId)}
                onKeyDown={(e) => {
                  if (e.key === "F2") setRenaming(r.resultId);
                  else if (e.key === "Delete") void close(r, "this");
                  else if (e.key === "ArrowLeft") neighbour(-1);
                  else if (e.key === "ArrowRight") neighbour(1);
                  else return;
                  e.preventDefault();
                }}
                onContextMenu={(e) => {
                  e.preventDefault();
                  menu(r, e.clientX, e.clientY);
                }}
              >
                {r.pinned ? <Pin size={11} className="tazlo-result-mark" aria-label="Pinned" /> : null}
                {busy ? (
                  <Loader2 size={11} className="tazlo-spin" aria-label="Running" />
                ) : r.error ? (
                  <XCircle size={11} className="tazlo-result-mark failed" aria-label="Failed" />
                ) : r.kind !== "query" ? (
                  <CheckCircle2 size={11} className="tazlo-result-mark ok" aria-label="Done" />
                ) : null}
                <span className="tazlo-result-title">{title(r)}</span>
                {isQuery(r) ? (
                  <span className="tazlo-count">
                    {rowCountText(f.rows, f.hasNextPage)}
                  </span>
                ) : null}
                {f.pending > 0 ? " ✎" : ""}
                <span
                  role="button"
                  className="tazlo-result-close"
                  aria-label="Close result"
                  title="Close result"
                  onClick={(e) => {
                    e.stopPropagation();
                    void close(r, "this");
                  }}
                >
                  <X size={11} />
                </span>
              </button>
            );
          })}
        </div>
        {overflow ? (
          <button className="tazlo-result-scroll" aria-label="Scroll result tabs right" title="Scroll result tabs right" onClick={() => scrollBy(1)}>
            <ChevronRight size={14} />
          </button>
        ) : null}
        {workbookButtonText(results) ? (
          <button className="tazlo-link tazlo-export-all" title={WORKBOOK_TOOLTIP} onClick={() => exportAllQueries(id, results, true)}>
            {workbookButtonText(results)}
          </button>
        ) : null}
      </div>
      {grids.map((r) => (
        <div key={slots.current.get(r.resultId)} className="tazlo-result-grid" hidden={r !== current}>
          <WorksheetGrid windowId={id} resultId={r.resultId} link={link} />
        </div>
      ))}
      {current && !isQuery(current) ? (
        <div className="tazlo-result-other">
          {current.error ? (
            <div
              onContextMenu={(e) => {
                e.preventDefault();
                const sel = window.getSelection()?.toString() ?? "";
                openContextMenu(e.clientX, e.clientY, [
                  { kind: "item", label: "Copy", shortcut: "Ctrl+C", disabled: !sel, action: () => copyToClipboard(sel) },
                  { kind: "item", label: "Copy Error Message", action: () => copyToClipboard(current.error ?? "") },
                ]);
              }}
            >
              <ResultTable tab={current} />
            </div>
          ) : (
            <ResultTable tab={current} />
          )}
          <div className="tazlo-result-links">
            {current.error ? (
              <button className="tazlo-link" onClick={() => copyToClipboard(current.error ?? "")}>
                Copy error
              </button>
            ) : null}
            {current.error && current.errorLine ? (
              <button className="tazlo-link" onClick={() => onGoTo(current.errorLine!, current.errorColumn ?? 1)}>
                Go to error (line {current.errorLine}
                {current.errorColumn ? `, column ${current.errorColumn}` : ""})
              </button>
            ) : null}
            {current.sourceStart != null ? (
              <button className="tazlo-link" onClick={() => onSelectResult(current)}>
                Show statement
              </button>
            ) : null}
          </div>
        </div>
      ) : null}
    </div>
  );
}
