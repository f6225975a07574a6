// The window area: tabs of the open windows and the windows themselves,
// one at a time or tiled.
import { useEffect, useRef, useState, type ComponentType, type ReactNode } from "react";
import { NamedRegistry } from "../services/namedRegistry";
import {
  AlertCircle, Archive, Circle, Database, Edit3, FileCode, FileText, Loader2, Lock, LayoutDashboard, Maximize2, Plus, Table2,
  Unplug, Bug, FlaskConical, Home, ListChecks, Search, X, Network, Users, GitCompare, BarChart3,
  type LucideIcon,
} from "lucide-react";
import { currentShortcut } from "../../commands/registry";
import type { Connection } from "../../connection/model";
import { connectionLabel } from "../../connection/model";
import { ErrorBoundary } from "../ErrorBoundary";
import { getPreference } from "../preferenceSource";
import { setStatus, showError } from "../services/messages";
import { useWorkspace, windowConnection, windowStatusTokens, type WindowRecord, type WindowStatusToken } from "../services/windowManager";
import { showContextMenu } from "./chrome";
import { usePreferenceVersion } from "./usePreferences";
import { windowHelpTopic } from "../../help/manual/topics";
import {
  FIXED_WINDOW_HINT, KEEP_ALIVE_KINDS, cascadeOffset, closeWindow, closeWindows, isFixedWindow, maximizeTile, moveWindow, useWindowArea, windowsToClose,
} from "./windowArea";

export interface WindowViewProps {
  window: WindowRecord;
  connection: Connection | null;
  /** True while the window is the one shown (always true in tiled layouts). */
  visible: boolean;
}

const renderers = new NamedRegistry<ComponentType<WindowViewProps>>("Window kinds");

/** Later areas register how a window kind is drawn. */
type TabMark = (w: WindowRecord) => ReactNode;
const tabMarks: TabMark[] = [];
let tabMarkListeners: (() => void)[] = [];

/** Other areas draw a small mark in a window's tab (the git status letter); `changed` redraws the tabs. */
export function registerTabMark(mark: TabMark): { changed(): void } {
  tabMarks.push(mark);
  return { changed: () => tabMarkListeners.forEach((l) => l()) };
}

function useTabMarks(): void {
  const [, set] = useState(0);
  useEffect(() => {
    const l = () => set((n) => n + 1);
    tabMarkListeners.push(l);
    return () => void (tabMarkListeners = tabMarkListeners.filter((x) => x !== l));
  }, []);
}

/** An area brings the view of its window kind; a kind has one view. */
export function registerWindowKind(kind: string, component: ComponentType<WindowViewProps>, owner = "an earlier install"): void {
  renderers.register(kind, component, owner);
}

const KIND_NAMES: Record<string, string> = {
  sql: "The SQL Worksheet",
  programUnit: "The program unit editor",
  plsqlTest: "The Test Window",
  tableData: "The table data editor",
  erDiagram: "The ER diagram",
  queryBuilder: "The Query Builder",
  sessions: "The Session Manager",
  schemaCompare: "Schema Compare",
  search: "Advanced Search",
  report: "The report designer",
  dashboard: "The dashboard",
  diff: "File comparison",
  testResults: "The test results view",
  welcome: "The Welcome window",
};

function NotYetWindow({ window: w }: WindowViewProps) {
  const what = KIND_NAMES[w.kind] ?? `A window of the kind "${w.kind}"`;
  return (
    <div className="tazlo-placeholder">
      <h3>{w.title}</h3>
      <p>{what} is not available in this version yet.</p>
    </div>
  );
}

const KIND_ICONS: Record<string, LucideIcon> = {
  sql: FileText,
  programUnit: FileCode,
  plsqlTest: Bug,
  tableData: Table2,
  erDiagram: Network,
  queryBuilder: Database,
  sessions: Users,
  schemaCompare: GitCompare,
  search: Search,
  report: BarChart3,
  dashboard: LayoutDashboard,
  diff: GitCompare,
  testResults: FlaskConical,
  welcome: Home,
  pgTool: Archive,
  tasks: ListChecks,
};

const TOKEN_LABELS: Record<WindowStatusToken, string> = {
  running: "Running a statement",
  uncommitted: "Uncommitted changes (COMMIT or ROLLBACK)",
  editing: "Edit mode: unsaved data changes",
  modified: "Unsaved text changes",
  readonly: "Read-only SQL Window",
  lost: "Connection lost",
  error: "Last run failed",
};

const TOKEN_ICONS: Record<WindowStatusToken, LucideIcon> = {
  running: Loader2,
  uncommitted: AlertCircle,
  editing: Edit3,
  modified: Circle,
  readonly: Lock,
  lost: Unplug,
  error: AlertCircle,
};

const HOLDS: Record<string, string> = {
  tableData: "Table data",
  programUnit: "Program unit",
  plsqlTest: "Test window",
};

export function tabTooltip(w: WindowRecord, showPath: boolean): string {
  const lines = [w.title];
  if (showPath && w.filePath) lines.push(w.filePath);
  if (HOLDS[w.kind]) lines.push(HOLDS[w.kind]);
  if (w.connectionLabel) lines.push(w.connectionLabel);
  if (w.modified) lines.push("Unsaved changes");
  const tokens = windowStatusTokens(w);
  lines.push(tokens.length ? tokens.map((t) => TOKEN_LABELS[t]).join(", ") : "Idle");
  return lines.join("\n");
}

function shortcutOf(id: string): string {
  return currentShortcut(id, getPreference);
}

function fileBaseName(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? path;
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

function tabMenu(w: WindowRecord) {
  const ws = useWorkspace.getState();
  const copyName = w.kind === "sql" && w.filePath ? fileBaseName(w.filePath) : w.title;
  const can = (set: "others" | "left" | "right" | "all") => windowsToClose(set, ws.windows, w.id).length > 0;
  return [
    {
      kind: "item" as const,
      label: "Copy File Name",
      action: () => {
        navigator.clipboard?.writeText(copyName).then(() => setStatus("Copied to the clipboard")).catch(showError);
      },
    },
    { kind: "separator" as const },
    { kind: "item" as const, label: "Close", shortcut: shortcutOf("file.close"), disabled: isFixedWindow(w), action: () => void closeWindow(w.id) },
    { kind: "item" as const, label: "Close Others", shortcut: shortcutOf("file.closeOthers"), disabled: !can("others"), action: () => void closeWindows("others", w.id) },
    { kind: "item" as const, label: "Close to the Left", shortcut: shortcutOf("file.closeLeft"), disabled: !can("left"), action: () => void closeWindows("left", w.id) },
    { kind: "item" as const, label: "Close to the Right", shortcut: shortcutOf("file.closeRight"), disabled: !can("right"), action: () => void closeWindows("right", w.id) },
    { kind: "separator" as const },
    { kind: "item" as const, label: "Close All", shortcut: shortcutOf("file.closeAll"), disabled: !can("all"), action: () => void closeWindows("all", w.id) },
  ];
}

function tabElement(list: HTMLElement | null, id: string | null): HTMLElement | null {
  if (!list || id == null) return null;
  return [...list.querySelectorAll<HTMLElement>("[data-window-tab]")].find((t) => t.dataset.windowTab === id) ?? null;
}

export function WindowTabs({ run }: { run: (id: string) => void }) {
  usePreferenceVersion();
  useTabMarks();
  const windows = useWorkspace((s) => s.windows);
  const activeId = useWorkspace((s) => s.activeId);
  const list = useRef<HTMLDivElement>(null);
  const icons = getPreference("appearance.tabs.icons") !== false;
  const modifiedMark = getPreference("appearance.tabs.modifiedIndicator") !== false;
  const closeMode = getPreference<string>("appearance.tabs.closeButton");
  const showPath = getPreference("appearance.tabs.pathTooltip") !== false;

  useEffect(() => {
    tabElement(list.current, activeId)?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [activeId]);

  const activate = (id: string) => useWorkspace.setState({ activeId: id });

  const onKey = (e: React.KeyboardEvent, w: WindowRecord, index: number) => {
    const n = windows.length;
    if ((e.key === "ArrowLeft" || e.key === "ArrowRight") && e.ctrlKey && e.shiftKey) {
      if (isFixedWindow(w)) {
        setStatus(FIXED_WINDOW_HINT);
      } else moveWindow(w.id, e.key === "ArrowLeft" ? Math.max(0, index - 1) : Math.min(n - 1, index + 1));
    } else if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
      const next = windows[(index + (e.key === "ArrowLeft" ? -1 : 1) + n) % n];
      activate(next.id);
      tabElement(list.current, next.id)?.focus();
    } else if (e.key === "Delete") {
      void closeWindow(w.id);
    } else return;
    e.preventDefault();
    e.stopPropagation();
  };

  const startDrag = (e: React.PointerEvent, w: WindowRecord) => {
    if (e.button !== 0) return;
    const x0 = e.clientX;
    let started = false;
    const move = (ev: PointerEvent) => {
      if (!started && Math.abs(ev.clientX - x0) < 5) return;
      if (!started && isFixedWindow(w)) {
        setStatus(FIXED_WINDOW_HINT);
        cleanup();
        return;
      }
      started = true;
      list.current?.classList.add("tazlo-reordering");
    };
    const up = (ev: PointerEvent) => {
      cleanup();
      if (!started) return;
      const tabs = [...(list.current?.querySelectorAll<HTMLElement>("[data-window-tab]") ?? [])];
      let index = tabs.filter((t) => {
        const r = t.getBoundingClientRect();
        return r.left + r.width / 2 < ev.clientX;
      }).length;
      const from = windows.findIndex((x) => x.id === w.id);
      if (index > from) index -= 1;
      moveWindow(w.id, index);
    };
    const key = (ev: KeyboardEvent) => {
      if (ev.key === "Escape") {
        started = false;
        cleanup();
      }
    };
    const cleanup = () => {
      list.current?.classList.remove("tazlo-reordering");
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("keydown", key, true);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("keydown", key, true);
  };

  return (
    <div className="tazlo-window-tabs">
      <div
        ref={list}
        className="tazlo-window-tablist"
        role="tablist"
        aria-label="Open windows"
        onWheel={(e) => {
          if (list.current) list.current.scrollLeft += e.deltaY || e.deltaX;
        }}
      >
        {windows.map((w, i) => {
          const active = w.id === activeId;
          const Icon = KIND_ICONS[w.kind] ?? FileText;
          const tokens = windowStatusTokens(w);
          const fixed = isFixedWindow(w);
          const showClose = closeMode !== "never" && !fixed && (closeMode !== "active" || active);
          return (
            <div
              key={w.id}
              data-window-tab={w.id}
              role="tab"
              tabIndex={active ? 0 : -1}
              aria-selected={active}
              className={`tazlo-window-tab${active ? " tazlo-active" : ""}${closeMode === "hover" ? " tazlo-close-on-hover" : ""}`}
              title={tabTooltip(w, showPath)}
              onClick={() => activate(w.id)}
              onKeyDown={(e) => onKey(e, w, i)}
              onPointerDown={(e) => startDrag(e, w)}
              onMouseDown={(e) => {
                if (e.button === 1) e.preventDefault();
              }}
              onAuxClick={(e) => {
                if (e.button === 1) void closeWindow(w.id);
              }}
              onContextMenu={(e) => {
                e.preventDefault();
                showContextMenu(e.clientX, e.clientY, tabMenu(w));
              }}
            >
              {tokens.map((t) => {
                const T = TOKEN_ICONS[t];
                return <T key={t} size={11} className={`tazlo-window-token tazlo-token-${t}`} />;
              })}
              {icons ? <Icon size={13} /> : null}
              <span className="tazlo-window-tab-title">{w.title}</span>
              {tabMarks.map((m, k) => <span key={k}>{m(w)}</span>)}
              {modifiedMark && w.modified ? <span className="tazlo-window-tab-modified">●</span> : null}
              {showClose ? (
                <button
                  type="button"
                  className="tazlo-window-tab-close"
                  aria-label={`Close ${w.title}`}
                  tabIndex={-1}
                  onPointerDown={(e) => e.stopPropagation()}
                  onClick={(e) => {
                    e.stopPropagation();
                    void closeWindow(w.id);
                  }}
                >
                  <X size={12} />
                </button>
              ) : null}
            </div>
          );
        })}
      </div>
      <button type="button" className="tazlo-icon-button tazlo-window-new" title="New SQL Window" onClick={() => run("file.newSql")}>
        <Plus size={14} />
      </button>
    </div>
  );
}

function WindowPane({ w, connection: current, visible }: { w: WindowRecord; connection: Connection | null; visible: boolean }) {
  const R = renderers.get(w.kind);
  // a window on a connection of its own shows and uses that one
  const own = useWorkspace((s) => (w.connectionId && !w.followsActive ? windowConnection(w, s) : null));
  const connection = own ?? current;
  if (w.kind === "tableData" && !connection) {
    return <div className="tazlo-placeholder">Connect to a database to edit table data.</div>;
  }
  return (
    <ErrorBoundary name={w.title || "This window"}>
      {R ? <R window={w} connection={connection} visible={visible} /> : <NotYetWindow window={w} connection={connection} visible={visible} />}
    </ErrorBoundary>
  );
}

export function WindowArea({ connection, empty }: { connection: Connection | null; empty: React.ReactNode }) {
  const windows = useWorkspace((s) => s.windows);
  const activeId = useWorkspace((s) => s.activeId);
  const layout = useWindowArea((s) => s.layout);
  const active = windows.find((w) => w.id === activeId) ?? null;
  if (!active) return <div className="tazlo-window-area tazlo-window-area-empty">{empty}</div>;

  const tiled = layout !== "tabs" && windows.length >= 2;
  if (!tiled) {
    return (
      <div className="tazlo-window-area">
        {windows.map((w) => {
          const shown = w.id === active.id;
          if (!shown && !KEEP_ALIVE_KINDS.has(w.kind)) return null;
          return (
            <div key={w.id} className="tazlo-window-pane" hidden={!shown} data-window-kind={w.kind} data-help={windowHelpTopic(w.kind)}>
              <WindowPane w={w} connection={connection} visible={shown} />
            </div>
          );
        })}
      </div>
    );
  }
  return (
    <div className={`tazlo-window-area tazlo-tiles tazlo-tiles-${layout}`}>
      {windows.map((w, n) => {
        const isActive = w.id === active.id;
        const style = layout === "cascade" ? { left: cascadeOffset(n), top: cascadeOffset(n), zIndex: isActive ? windows.length + 1 : n + 1 } : undefined;
        return (
          <div
            key={w.id}
            className={`tazlo-tile${isActive ? " tazlo-active" : ""}`}
            style={style}
            data-window-kind={w.kind}
            data-help={windowHelpTopic(w.kind)}
            onPointerDown={() => {
              if (!isActive) useWorkspace.setState({ activeId: w.id });
            }}
          >
            <div className="tazlo-tile-title" onDoubleClick={() => maximizeTile(w.id)}>
              <span>{w.title}</span>
              <span className="tazlo-tile-connection">{w.connectionLabel ?? connectionLabel(connection)}</span>
              <button type="button" className="tazlo-icon-button" title="Maximize (back to tabs)" onClick={() => maximizeTile(w.id)}>
                <Maximize2 size={12} />
              </button>
            </div>
            <div className="tazlo-tile-body">
              <WindowPane w={w} connection={connection} visible />
            </div>
          </div>
        );
      })}
    </div>
  );
}
