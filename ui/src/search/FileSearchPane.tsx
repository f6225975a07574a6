// The SQL File Search pane: folder, texts, the files found and the text of
// the selected one with its matching lines.
import { useEffect, useMemo, useRef, useState } from "react";
import type { KeyboardEvent } from "react";
import { openContextMenu } from "../shell/services/contextMenu";
import { copyText, openFileDialog } from "../shell/services/desktop";
import { setStatus } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import { cancelSearch, openFileHit, readFileText, searchFiles } from "./app";
import { sortFiles, trimFolder, type FileHit } from "./fileSearch";
import { highlightPatterns, termsOf } from "./matching";
import { Failures, Marked, plural, ProgressView, Summary } from "./parts";
import { anyRunning, patchFileCriteria, patchFiles, useSearch } from "./store";
import { TextsGrid } from "./TextsGrid";

function FileView({ hit, content }: { hit: FileHit; content: RegExp | null }) {
  const [text, setText] = useState<{ lines?: string[]; error?: string } | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let live = true;
    setText(null);
    readFileText(hit.path).then((t) => live && setText({ lines: t.split(/\r?\n/) }), (e) => live && setText({ error: e instanceof Error ? e.message : String(e) }));
    return () => void (live = false);
  }, [hit.path]);
  useEffect(() => {
    const first = ref.current?.querySelector(".tazlo-search-file-line.match");
    first?.scrollIntoView({ block: "center" });
  }, [text]);
  const matching = new Set(hit.lines.map((l) => l.line));
  return (
    <div className="tazlo-search-file-view">
      <div className="tazlo-search-row">
        <strong>{hit.name}</strong>
        <span className="tazlo-search-path">{hit.path}</span>
        <button type="button" className="tazlo-button" title="Open the file in a SQL Window (Enter)" onClick={() => void openFileHit(hit, false)}>Open File</button>
        <button type="button" className="tazlo-button" title="A new SQL Window with the text of the file, not linked to the file (Shift+Enter)" onClick={() => void openFileHit(hit, true)}>Open in New Window</button>
        <button type="button" className="tazlo-button" title="Copy the path of the file" onClick={() => void copyText(hit.path).then(() => setStatus("Path copied"))}>Copy Path</button>
      </div>
      <div className="tazlo-search-file-text" ref={ref}>
        {!text ? "Reading…" : text.error ? <div className="tazlo-sm-error">{text.error}</div> : text.lines!.map((l, i) => (
          <div key={i} className={`tazlo-search-file-line${matching.has(i + 1) ? " match" : ""}`} title={matching.has(i + 1) ? "Double-click to open the file at this line" : undefined}
            onDoubleClick={() => void openFileHit(hit, false, i + 1)}>
            <span className="tazlo-search-lineno">{i + 1}</span>
            <span>{matching.has(i + 1) ? <Marked text={l} re={content} /> : l}</span>
          </div>
        ))}
      </div>
    </div>
  );
}

export function FileSearchPane() {
  const f = useSearch((s) => s.files);
  const busy = useSearch((s) => anyRunning(s));
  const c = f.criteria;
  const sqlFolder = trimFolder(String(prefs().get("files.directory.sql") ?? ""));
  const hl = useMemo(() => highlightPatterns(f.searched ? termsOf(f.searched) : []), [f.searched]);
  const hits = sortFiles(f.hits, f.sort);
  const selected = f.hits.find((h) => h.key === f.selectedKey) ?? null;
  const submit = () => {
    if (!busy && c.text.trim()) void searchFiles();
  };
  const lineCount = f.hits.reduce((n, h) => n + h.lines.length, 0);
  const counts = `${plural(f.hits.length, "file")}${lineCount ? `, ${plural(lineCount, "matching line")}` : ""}${f.info?.message ? ` · ${f.info.message}` : ""}`;
  const sortButton = (key: "name" | "date", label: string) => {
    const on = f.sort.key === key;
    const arrow = on ? ((key === "date") !== f.sort.descending ? " ▼" : " ▲") : "";
    return (
      <button type="button" className={`tazlo-chip${on ? " active" : ""}`} title={on ? "Click again to reverse the order" : `Sort by ${key}`}
        onClick={() => patchFiles({ sort: { key, descending: on ? !f.sort.descending : false } })}>
        {label}{arrow}
      </button>
    );
  };
  const onKey = (e: KeyboardEvent) => {
    const i = hits.findIndex((h) => h.key === f.selectedKey);
    if (e.key === "ArrowDown" && hits[i + 1]) patchFiles({ selectedKey: hits[i + 1].key });
    else if (e.key === "ArrowUp" && i > 0) patchFiles({ selectedKey: hits[i - 1].key });
    else if (e.key === "Enter" && selected) void openFileHit(selected, e.shiftKey);
    else return;
    e.preventDefault();
  };
  return (
    <div className="tazlo-search-pane" data-help="advanced-search-files">
      <form className="tazlo-search-form" onSubmit={(e) => { e.preventDefault(); submit(); }}>
        <div className="tazlo-search-row">
          <label>
            Folder{" "}
            <input type="text" aria-label="Folder" className="tazlo-search-folder" value={c.folder} title="Empty: the SQL files folder of Preferences › Files › Default directories"
              placeholder={sqlFolder ? `${sqlFolder} (SQL files folder)` : "Choose a folder (no SQL files folder in Preferences › Files)"}
              onChange={(e) => patchFileCriteria({ folder: e.target.value })} />
          </label>
          <button type="button" className="tazlo-button" onClick={async () => {
            const picked = await openFileDialog({ directory: true, title: "Folder to search", ...(trimFolder(c.folder) || sqlFolder ? { defaultPath: trimFolder(c.folder) || sqlFolder } : {}) });
            if (typeof picked === "string") patchFileCriteria({ folder: picked });
          }}>Browse…</button>
          <label><input type="checkbox" checked={c.subfolders} onChange={(e) => patchFileCriteria({ subfolders: e.target.checked })} /> Include subfolders</label>
          <span className="tazlo-search-spacer" />
          {f.progress.running ? (
            <button type="button" className="tazlo-button" data-action="cancel" disabled={f.progress.cancelling} onClick={cancelSearch}>Cancel</button>
          ) : (
            <button type="submit" className="tazlo-button primary" data-action="search" disabled={busy || !c.text.trim()} title={busy ? "Another search is running" : undefined}>Search</button>
          )}
        </div>
        <TextsGrid criteria={c} onChange={patchFileCriteria} onSubmit={submit} placeholder="e.g. ORDER_ID" noun="files"
          exactTitle="The whole file name (without .sql); in the text, a whole word" scopes={{ name: "The file name", content: "The text of the file" }} />
      </form>
      <ProgressView p={f.progress} />
      <Summary counts={counts} info={f.info} />
      <Failures list={f.failures} noun="file" />
      <div className="tazlo-search-files">
        <div className="tazlo-search-file-list">
          <div className="tazlo-search-row"><span>Sort by</span>{sortButton("name", "Name")}{sortButton("date", "Date")}</div>
          <div role="listbox" aria-label="Files found" tabIndex={0} onKeyDown={onKey} className="tazlo-search-results">
            {hits.length === 0 ? (
              <div className="tazlo-search-empty">{f.progress.running ? "Searching…" : f.info ? "No files found." : "Search the saved queries (.sql files) of a folder by file name or by their text."}</div>
            ) : hits.map((h) => (
              <div key={h.key} role="option" aria-selected={h.key === f.selectedKey} data-file={h.name} className={`tazlo-search-file${h.key === f.selectedKey ? " selected" : ""}`}
                title={`${h.path}\nDouble-click to open the file`} onClick={() => patchFiles({ selectedKey: h.key })} onDoubleClick={() => void openFileHit(h, false)}
                onContextMenu={(e) => {
                  e.preventDefault();
                  patchFiles({ selectedKey: h.key });
                  openContextMenu(e.clientX, e.clientY, [
                    { kind: "item", label: "Open File", action: () => void openFileHit(h, false) },
                    { kind: "item", label: "Open in New Window", action: () => void openFileHit(h, true) },
                    { kind: "separator" },
                    { kind: "item", label: "Copy File Name", action: () => void copyText(h.name).then(() => setStatus("File name copied")) },
                    { kind: "item", label: "Copy Path", action: () => void copyText(h.path).then(() => setStatus("Path copied")) },
                  ]);
                }}>
                <span>{h.matchType === "Content" ? h.name : <Marked text={h.name} re={hl.name} />}</span>
                <span className="tazlo-search-file-meta">{h.modifiedMs ? new Date(h.modifiedMs).toLocaleString(undefined, { dateStyle: "short", timeStyle: "short" }) : ""}</span>
                <span className="tazlo-search-file-meta">{h.folder}</span>
                <span className="tazlo-search-file-meta">{h.lines.length ? plural(h.lines.length, "line") : "name"}</span>
              </div>
            ))}
          </div>
        </div>
        <div className="tazlo-search-file-side">
          {selected ? <FileView hit={selected} content={hl.content} /> : <div className="tazlo-search-empty">Click a file to see its text here.</div>}
        </div>
      </div>
    </div>
  );
}
