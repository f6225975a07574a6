// The Object Search pane: the form, progress, summary and the hits with
// their matching lines.
import { useMemo, useRef } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { quoteIdentifier } from "../code/identifiers";
import type { Connection } from "../connection/model";
import { openContextMenu } from "../shell/services/contextMenu";
import { copyText } from "../shell/services/desktop";
import { setStatus } from "../shell/services/messages";
import { cancelSearch, hitProperties, openHit, searchObjects } from "./app";
import { highlightPatterns, termsOf } from "./matching";
import { ownName } from "./objectSearch";
import { Failures, Marked, plural, ProgressView, Summary } from "./parts";
import { OBJECT_TYPES, typeLabel } from "./sql";
import { anyRunning, patchObject, patchObjectCriteria, useSearch, type ObjectHit } from "./store";
import { TextsGrid } from "./TextsGrid";

type Row = { hit: ObjectHit; line?: { line: number; text: string } };

// Rows are drawn only near the view: a thousand hits stay quick to show.
const ROW = 22;

const rowKey = (r: Row) => (r.line ? `${r.hit.key}\u001e${r.line.line}` : r.hit.key);

function ObjectProgress() {
  return <ProgressView p={useSearch((s) => s.object.progress)} />;
}

export function ObjectSearchPane({ connection }: { connection: Connection }) {
  // one selector per field: a progress step redraws only the progress line
  const o = {
    criteria: useSearch((s) => s.object.criteria),
    hits: useSearch((s) => s.object.hits),
    searched: useSearch((s) => s.object.searched),
    info: useSearch((s) => s.object.info),
    failures: useSearch((s) => s.object.failures),
    expanded: useSearch((s) => s.object.expanded),
    selectedKey: useSearch((s) => s.object.selectedKey),
    progress: { running: useSearch((s) => s.object.progress.running), cancelling: useSearch((s) => s.object.progress.cancelling) },
  };
  const schemas = useSearch((s) => s.schemas);
  const busy = useSearch((s) => anyRunning(s));
  const c = o.criteria;
  const listRef = useRef<HTMLDivElement>(null);
  const hl = useMemo(() => highlightPatterns(o.searched ? termsOf(o.searched) : []), [o.searched]);
  const rows = useMemo(() => {
    const out: Row[] = [];
    for (const hit of o.hits) {
      out.push({ hit });
      if (o.expanded.includes(hit.key)) for (const l of hit.lines) out.push({ hit, line: l });
    }
    return out;
  }, [o.hits, o.expanded]);
  const selected = rows.findIndex((r) => rowKey(r) === o.selectedKey);
  const virtual = useVirtualizer({ count: rows.length, getScrollElement: () => listRef.current, estimateSize: () => ROW, overscan: 20 });
  const shown = virtual.getVirtualItems();
  const before = shown.length ? shown[0].start : 0;
  const after = shown.length ? virtual.getTotalSize() - shown[shown.length - 1].end : 0;
  const submit = () => {
    if (busy || !c.text.trim()) return;
    void searchObjects(connection);
  };
  const open = (r: Row) => void openHit(connection, r.hit, r.line?.line);
  const toggle = (hit: ObjectHit, on?: boolean) => {
    if (hit.lines.length <= 1) return;
    const has = o.expanded.includes(hit.key);
    const want = on ?? !has;
    if (want !== has) patchObject({ expanded: want ? [...o.expanded, hit.key] : o.expanded.filter((k) => k !== hit.key) });
  };
  const select = (i: number) => {
    const r = rows[i];
    if (!r) return;
    patchObject({ selectedKey: rowKey(r) });
    virtual.scrollToIndex(i, { align: "auto" });
  };
  const onKey = (e: React.KeyboardEvent) => {
    const r = rows[selected];
    if (e.key === "ArrowDown") select(Math.min(rows.length - 1, selected + 1));
    else if (e.key === "ArrowUp") select(Math.max(0, selected - 1));
    else if (e.key === "Enter" && r) open(r);
    else if (e.key === "ArrowRight" && r && !r.line) toggle(r.hit, true);
    else if (e.key === "ArrowLeft" && r && !r.line) toggle(r.hit, false);
    else return;
    e.preventDefault();
  };
  const menu = (e: React.MouseEvent, r: Row) => {
    e.preventDefault();
    patchObject({ selectedKey: rowKey(r) });
    const name = ownName(r.hit.name, r.hit.type);
    const copy = (text: string, status: string) => void copyText(text).then(() => setStatus(status));
    openContextMenu(e.clientX, e.clientY, [
      { kind: "item", label: r.line ? `Open at Line ${r.line.line}` : "Open", action: () => open(r) },
      { kind: "item", label: "Properties", action: () => hitProperties(connection, r.hit) },
      { kind: "separator" },
      { kind: "item", label: "Copy Name", action: () => copy(name, "Name copied") },
      { kind: "item", label: "Copy Qualified Name", action: () => copy(`${quoteIdentifier(r.hit.owner)}.${quoteIdentifier(name)}`, "Qualified name copied") },
      ...(r.line ? [{ kind: "item" as const, label: "Copy Line", action: () => copy(r.line!.text.trim(), "Line copied") }] : []),
    ]);
  };
  const lineCount = o.hits.reduce((n, h) => n + h.lines.length, 0);
  const counts = `${plural(o.hits.length, "object")}${lineCount ? `, ${plural(lineCount, "matching line")}` : ""}${o.info?.message ? ` · ${o.info.message}` : ""}`;
  const current = schemas?.current ?? "";
  const others = (schemas?.names ?? []).filter((n) => n !== current);
  const chosenElsewhere = !!c.schema && c.schema !== "*" && c.schema !== current && !others.includes(c.schema);
  return (
    <div className="tazlo-search-pane" data-help="advanced-search">
      <form className="tazlo-search-form" onSubmit={(e) => { e.preventDefault(); submit(); }}>
        <TextsGrid
          criteria={c}
          onChange={patchObjectCriteria}
          onSubmit={submit}
          placeholder="e.g. ORDER_TOTAL"
          noun="objects"
          exactTitle="The whole name; in source, a whole word"
          scopes={{ name: "The object's name", content: "Source code and definitions" }}
        />
        <div className="tazlo-search-row">
          <label>
            Schema{" "}
            <select aria-label="Schema" value={c.schema || current} onChange={(e) => patchObjectCriteria({ schema: e.target.value })}>
              {current ? <option value={current}>{`${current} (current)`}</option> : null}
              <option value="*">All accessible schemas</option>
              {chosenElsewhere ? <option value={c.schema}>{c.schema}</option> : null}
              {others.map((n) => <option key={n} value={n}>{n}</option>)}
            </select>
          </label>
          <span className="tazlo-search-chips" role="group" aria-label="Object types">
            <span>Object types</span>
            <button type="button" className={`tazlo-chip${c.types.length === 0 ? " active" : ""}`} aria-pressed={c.types.length === 0} onClick={() => patchObjectCriteria({ types: [] })}>
              All types
            </button>
            {OBJECT_TYPES.map((t) => {
              const on = c.types.includes(t);
              return (
                <button key={t} type="button" className={`tazlo-chip${on ? " active" : ""}`} aria-pressed={on}
                  onClick={() => patchObjectCriteria({ types: on ? c.types.filter((x) => x !== t) : OBJECT_TYPES.filter((x) => x === t || c.types.includes(x)) })}>
                  {typeLabel(t)}
                </button>
              );
            })}
          </span>
          <span className="tazlo-search-spacer" />
          {o.progress.running ? (
            <button type="button" className="tazlo-button" data-action="cancel" disabled={o.progress.cancelling} onClick={cancelSearch}>Cancel</button>
          ) : (
            <button type="submit" className="tazlo-button primary" data-action="search" disabled={busy || !c.text.trim()} title={busy ? "Another search is running" : undefined}>
              Search
            </button>
          )}
        </div>
      </form>
      <ObjectProgress />
      <Summary counts={counts} info={o.info} />
      <Failures list={o.failures} noun="part" />
      <div className="tazlo-search-results" ref={listRef} tabIndex={0} role="grid" aria-label="Object search results" onKeyDown={onKey}>
        {o.hits.length === 0 ? (
          <div className="tazlo-search-empty">
            {o.progress.running ? "Searching…" : o.info ? "No objects found." : "Search database objects by name or by the text of their source code."}
          </div>
        ) : (
          <table className="tazlo-search-hits">
            <colgroup><col style={{ width: "12%" }} /><col style={{ width: "28%" }} /><col style={{ width: "12%" }} /><col style={{ width: "10%" }} /><col /></colgroup>
            <thead>
              <tr><th>Schema</th><th>Object Name</th><th>Object Type</th><th>Match Type</th><th>Matching Content</th></tr>
            </thead>
            <tbody>
              {before > 0 ? <tr className="tazlo-search-spacer-row" aria-hidden><td colSpan={5} style={{ height: before, padding: 0 }} /></tr> : null}
              {shown.map(({ index: i }) => {
                const r = rows[i];
                const isSel = i === selected;
                const common = {
                  "data-row-index": i,
                  className: `${isSel ? "selected" : ""}${r.line ? " tazlo-search-line-row" : ""}`,
                  "aria-selected": isSel,
                  title: "Double-click to open",
                  onClick: () => patchObject({ selectedKey: rowKey(r) }),
                  onDoubleClick: () => open(r),
                  onContextMenu: (e: React.MouseEvent) => menu(e, r),
                };
                if (r.line)
                  return (
                    <tr key={rowKey(r)} {...common} data-line={r.line.line}>
                      <td />
                      <td colSpan={3} className="tazlo-search-lineno">{`Line ${r.line.line}`}</td>
                      <td><Marked text={r.line.text.trim()} re={hl.content} /></td>
                    </tr>
                  );
                const h = r.hit;
                const first = h.lines[0];
                const more = h.lines.length - 1;
                const expanded = o.expanded.includes(h.key);
                return (
                  <tr key={rowKey(r)} {...common} data-hit={`${h.owner}.${h.name}`} data-type={h.type}>
                    <td>{h.owner}</td>
                    <td>
                      {h.lines.length > 1 ? (
                        <button type="button" className="tazlo-icon-button"
                          aria-label={expanded ? "Hide matching lines" : "Show matching lines"}
                          title={expanded ? "Hide matching lines" : "Show matching lines"}
                          onClick={(e) => { e.stopPropagation(); toggle(h); }}>
                          {expanded ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
                        </button>
                      ) : null}
                      {h.matchType === "Content" ? h.name : <Marked text={h.name} re={hl.name} />}
                    </td>
                    <td>{h.type}</td>
                    <td>{h.matchType}</td>
                    <td>
                      {first ? (
                        <>
                          {`${first.line}: `}
                          <Marked text={first.text.trim()} re={hl.content} />
                          {more > 0 ? <span className="tazlo-search-more" title={plural(more, "more matching line", "more matching lines")}>{`+${more}`}</span> : null}
                        </>
                      ) : h.detail ? <Marked text={h.detail} re={hl.name} /> : "Name"}
                    </td>
                  </tr>
                );
              })}
              {after > 0 ? <tr className="tazlo-search-spacer-row" aria-hidden><td colSpan={5} style={{ height: after, padding: 0 }} /></tr> : null}
            </tbody>
          </table>
        )}
      </div>
      {o.hits.length ? (
        <div className="tazlo-search-hint">Double-click or Enter opens the object; content matches are all highlighted — F3 / Shift+F3 go to the next / previous match.</div>
      ) : null}
    </div>
  );
}
