// The Home page's files: the recent files of File › Recent and the pinned ones,
// in a table that sorts by its headers and opens a file on click or Enter.
import { useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { File, FileBarChart, FileCode, LayoutDashboard, Pin, TestTube, type LucideIcon } from "lucide-react";
import { sourceFileModified } from "../files/sourceFiles";
import { shellExtensions } from "../shell/services/extensions";
import { showError } from "../shell/services/messages";
import { prefs } from "../shell/services/prefs";
import { sqlExtensions } from "../worksheet/filing/paths";
import { KIND_WORDS, fileRows, modifiedText, nextSort, sortRows, type FileKind, type FileSort, type SortColumn } from "./fileList";
import { pinnedFiles } from "./pinnedFiles";

const ICONS: Record<FileKind, LucideIcon> = { sql: FileCode, test: TestTube, report: FileBarChart, dashboard: LayoutDashboard, file: File };

type Filter = "recent" | "pinned";

const NO_FILES: readonly string[] = [];
const noRecent = { load: async () => {}, list: () => NO_FILES, subscribe: () => () => {} };

function useList(store: { list(): readonly string[]; subscribe(fn: () => void): () => void; load(): Promise<void> }): readonly string[] {
  useEffect(() => void store.load(), [store]);
  return useSyncExternalStore((fn) => store.subscribe(fn), () => store.list());
}

export interface HomeFilesProps {
  /** The "Open file…" button, or the page's own commands in its place. */
  commands: ReactNode;
  open(path: string): void;
}

export function HomeFiles({ commands, open }: HomeFilesProps) {
  const recentStore = useMemo(() => shellExtensions().recentFiles?.() ?? noRecent, []);
  const pins = pinnedFiles();
  const recent = useList(recentStore);
  const pinned = useList(pins);
  const [filter, setFilter] = useState<Filter>("recent");
  const [sort, setSort] = useState<FileSort | null>(null);
  // each path's time is asked once while the page is shown
  const [times, setTimes] = useState<ReadonlyMap<string, number | null>>(new Map());
  const paths = filter === "recent" ? recent : pinned;
  useEffect(() => {
    const ask = paths.filter((p) => !times.has(p));
    if (!ask.length) return;
    let live = true;
    void Promise.all(ask.map((p) => sourceFileModified(p).then((ms) => (typeof ms === "number" ? ms : null), () => null))).then((answers) => {
      if (!live) return;
      setTimes((old) => {
        const next = new Map(old);
        ask.forEach((p, i) => next.set(p, answers[i]));
        return next;
      });
    });
    return () => {
      live = false;
    };
  }, [paths, times]);

  const rows = sortRows(fileRows(paths, times, sqlExtensions((k) => prefs().get(k))), sort);
  const header = (column: SortColumn, caption: string) => (
    <th aria-sort={sort?.column === column ? (sort.descending ? "descending" : "ascending") : "none"}>
      <button type="button" className="tazlo-home-files-sort" data-sort={column} onClick={() => setSort((s) => nextSort(s, column))}>
        {caption}
        {sort?.column === column ? (sort.descending ? " ▼" : " ▲") : ""}
      </button>
    </th>
  );
  const toggle = (path: string) => void pins.toggle(path).catch((e) => showError(e));
  const filterButton = (id: Filter, caption: string) => (
    <button type="button" className={"tazlo-home-filter" + (filter === id ? " tazlo-active" : "")} aria-pressed={filter === id} data-home-filter={id} onClick={() => setFilter(id)}>
      {caption}
    </button>
  );

  return (
    <section className="tazlo-home-section" aria-label="Files">
      <h2>Files</h2>
      <div className="tazlo-home-commands">
        {filterButton("recent", "Recent")}
        {filterButton("pinned", "Pinned")}
        <span className="tazlo-home-rail-spacer" />
        {commands}
      </div>
      {rows.length ? (
        <table className="tazlo-home-files">
          <thead>
            <tr>
              {header("name", "Name")}
              {header("location", "Location")}
              {header("modified", "Modified")}
              <th aria-label="Pin" />
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => {
              const Icon = ICONS[r.kind];
              const isPinned = pins.has(r.path);
              return (
                <tr key={r.path} tabIndex={0} data-home-file={r.path} title={r.modifiedMs === null ? "File not found" : r.path}
                  className={r.modifiedMs === null ? "tazlo-home-file-missing" : undefined}
                  onClick={() => open(r.path)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter" && e.target === e.currentTarget) {
                      e.preventDefault();
                      open(r.path);
                    }
                  }}>
                  <td>
                    <span className="tazlo-home-file-name">
                      <Icon size={16} aria-hidden />
                      <span>{r.name}</span>
                      <span className="tazlo-home-file-kind">{KIND_WORDS[r.kind]}</span>
                    </span>
                  </td>
                  <td className="tazlo-home-file-folder">{r.folder}</td>
                  <td className="tazlo-home-file-time">{modifiedText(r.modifiedMs)}</td>
                  <td>
                    <button type="button" className={"tazlo-icon-button tazlo-home-pin" + (isPinned ? " tazlo-active" : "")} aria-pressed={isPinned}
                      title={isPinned ? "Unpin" : "Pin (it stays in Pinned)"} data-home-pin={r.path}
                      onClick={(e) => {
                        e.stopPropagation();
                        toggle(r.path);
                      }}
                      onKeyDown={(e) => e.stopPropagation()}>
                      <Pin size={14} aria-hidden fill={isPinned ? "currentColor" : "none"} />
                    </button>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      ) : (
        <p className="tazlo-home-note" data-home-files-empty>
          {filter === "pinned" ? "No pinned files. Pin a recent file with its pin button." : "No recent files."}
        </p>
      )}
    </section>
  );
}
