// The Program Unit window: header, toolbar, the routine's editor with its
// breakpoint margin and execution line, the activity strip and the panes.
import { useEffect, useMemo, useRef, useState } from "react";
import { commandOfEvent } from "../commands/keyResolver";
import { currentShortcut } from "../commands/registry";
import { breakpoints, debug, useBreakpoints, useDebugSession } from "../debugger/app";
import { BreakpointsSection, statusLine as statusText } from "../debugger/Sections";
import { sameRoutine } from "../debugger/types";
import type { WindowViewProps } from "../shell/main/WindowArea";
import { getPreference, preferenceSource } from "../shell/preferenceSource";
import { localProblemsOf, markersOf, watchEditorProblems } from "../worksheet/editor/problems";
import { registerWindowCommands, runCommand } from "../shell/services/commands";
import { updateWindow } from "../shell/services/windowManager";
import { setStatus } from "../shell/services/messages";
import { openContextMenu, type MenuEntry } from "../shell/services/contextMenu";
import { dragPaneShare, stepPaneShare } from "../shell/services/paneSplitter";
import { monaco } from "../editor/monaco";
import { editorOptions, followEditorPreferences } from "../worksheet/editor/options";
import { useSqlField, sqlWindows } from "../worksheet/store";
import { connectionOf, goToLine, loadUnit, modelOf, openSession, setRevealer } from "./actions";
import { localOps, setCaretSource } from "./debugOps";
import { openDdl, runUnitCommand } from "./commands";
import { loadPanes, toggleCompare } from "./panes";
import { snapshotsOf } from "./snapshots";
import { openProgramUnit, snapshotDocs } from "./actions";
import { unitKey } from "./sql";
import { buildDocumentStructure } from "../code/analysis";
import { freshUnit, units, unitTitle, useUnit, type Pane } from "./units";
import { editorObjectEntries } from "../catalogue/caret/editorActions";
import { DependencyList, usedByCaption, usesCaption } from "../catalogue/dependencies/DependencyList";
import { openDependency } from "../catalogue/dependencies/open";

const PANES: [Pane, string][] = [
  ["errors", "Errors"], ["output", "Output"], ["breakpoints", "Breakpoints"],
  ["dependencies", "Dependencies"], ["references", "References"], ["properties", "Properties"],
];

function runRouted(id: string): void {
  void runCommand(id);
}

const tip = (label: string, id: string) => {
  const k = currentShortcut(id, getPreference);
  return k ? `${label} (${k})` : label;
};

/** The pane area's share of the window; new windows take the last one set. */
let paneShare = 40;
const clampShare = (n: number) => Math.min(85, Math.max(5, n));

export function ProgramUnitWindow({ window: w, connection, visible }: WindowViewProps) {
  const id = w.id;
  const rec = useUnit(id);
  const session = useDebugSession();
  const bps = useBreakpoints();
  const sid = useSqlField(id, "sid");
  const tx = useSqlField(id, "transactionOpen");
  const messages = useSqlField(id, "messages") ?? [];
  const host = useRef<HTMLDivElement>(null);
  const diffHost = useRef<HTMLDivElement>(null);
  const editorRef = useRef<monaco.editor.IStandaloneCodeEditor | null>(null);
  const deco = useRef<monaco.editor.IEditorDecorationsCollection | null>(null);
  const [, redraw] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  const [share, setShareState] = useState(paneShare);
  const setShare = (n: number) => {
    paneShare = clampShare(n);
    setShareState(paneShare);
  };
  const onSplitterDown = (e: React.MouseEvent<HTMLElement>) => dragPaneShare(e, root.current?.getBoundingClientRect(), setShare);
  const onSplitterKey = (e: React.KeyboardEvent) => void stepPaneShare(e, share, root.current?.getBoundingClientRect().height ?? 0, setShare);

  useMemo(() => {
    sqlWindows.getOrCreate(id, "");
    // a window record without its unit (brought back from an earlier run) reads it from its start values
    if (!units.get(id)) {
      const st = (w.start ?? {}) as Record<string, unknown>;
      const text = (k: string) => (typeof st[k] === "string" ? (st[k] as string) : "");
      units.set(id, freshUnit({ owner: text("owner"), name: text("name") || w.title, type: text("type") === "PROCEDURE" ? "PROCEDURE" : "FUNCTION", signature: text("signature") || null }));
    }
  }, [id]);

  // the session and the routine, once the window has a connection
  useEffect(() => {
    if (!connection) return;
    void openSession(id);
    const r = units.get(id);
    if (r && !r.loaded && !r.loading) void loadUnit(id);
  }, [id, connection?.id]);

  useEffect(() => {
    const model = modelOf(id);
    const editor = monaco.editor.create(host.current!, {
      model,
      theme: "tazlo-light",
      automaticLayout: true,
      glyphMargin: true,
      contextmenu: false,
      fixedOverflowWidgets: true,
      readOnly: units.get(id)?.readOnly ?? false,
      ...editorOptions((k) => getPreference(k)),
    });
    editorRef.current = editor;
    const offPrefs = followEditorPreferences(editor, (k) => getPreference(k), (l) => preferenceSource().subscribe(l), () => [editor.getModel()]);
    deco.current = editor.createDecorationsCollection();
    const offText = model.onDidChangeContent(() => {
      const r = units.get(id);
      if (!r?.loaded) return;
      const modified = model.getValue() !== r.parts.routine.dbSource;
      if (modified !== r.parts.routine.modified) {
        units.patch(id, (x) => ({ parts: { routine: { ...x.parts.routine, modified } } }));
        updateWindow(id, { modified });
      }
    });
    const offMouse = editor.onMouseDown((e) => {
      const T = monaco.editor.MouseTargetType;
      const line = e.target.position?.lineNumber;
      if (!line || getPreference("editor.breakpoints") === false) return;
      if (e.target.type === T.GUTTER_GLYPH_MARGIN || (e.target.type === T.GUTTER_LINE_NUMBERS && e.event.altKey)) {
        e.event.preventDefault();
        runToggle(id, line);
      }
    });
    setCaretSource(id, () => {
      const r = units.get(id);
      const pos = editor.getPosition();
      return r && pos ? { owner: r.ref.owner, name: r.ref.name, unitType: r.ref.type, line: pos.lineNumber } : null;
    });
    setRevealer(id, (_id, line) => {
      editor.setPosition({ lineNumber: line, column: 1 });
      editor.revealLineInCenter(line);
      return true;
    });
    // the code checks mark the editor on their own, 400 ms after the last change
    const offChecks = watchEditorProblems(
      model,
      (k) => getPreference(k),
      (l) => preferenceSource().subscribe(l),
      (found) => {
        if (model.isDisposed()) return;
        monaco.editor.setModelMarkers(model, "code", markersOf(localProblemsOf(found, () => 0)));
      },
      400,
    );
    const offMenu = editor.onContextMenu((e) => {
      e.event.preventDefault();
      // the object under the caret first, with its actions; the routine edited here is not offered again
      const r = units.get(id);
      const objects = editorObjectEntries({
        text: model.getValue(),
        caret: model.getOffsetAt(editor.getPosition() ?? { lineNumber: 1, column: 1 }),
        connection: connectionOf(id),
        currentUnit: r ? { owner: r.ref.owner || null, name: r.ref.name, type: r.ref.type } : null,
      });
      openContextMenu(e.event.posx, e.event.posy, [...objects, ...(objects.length ? [{ kind: "separator" as const }] : []), ...editorMenu(editor, r?.ref.name ?? "")]);
    });
    const onKey = (e: KeyboardEvent) => {
      const cmd = commandOfEvent("programUnit", e);
      if (!cmd) return;
      e.preventDefault();
      e.stopPropagation();
      runRouted(cmd);
    };
    const el = host.current!.parentElement!;
    el.addEventListener("keydown", onKey, true);
    return () => {
      el.removeEventListener("keydown", onKey, true);
      setRevealer(id, null);
      offText.dispose();
      offMouse.dispose();
      offMenu.dispose();
      offChecks();
      offPrefs();
      editor.dispose();
      editorRef.current = null;
    };
  }, [id]);

  // the comparison: the database's version on the left, read-only
  const compare = rec?.compare ?? null;
  useEffect(() => {
    if (!compare || !diffHost.current) return;
    const left = monaco.editor.createModel(compare.text, "tazlo-sql");
    const diff = monaco.editor.createDiffEditor(diffHost.current, {
      automaticLayout: true, originalEditable: false, renderSideBySide: true, ignoreTrimWhitespace: false,
    });
    diff.setModel({ original: left, modified: modelOf(id) });
    return () => {
      diff.dispose();
      left.dispose();
    };
  }, [compare]);

  // the side panes read on first show
  useEffect(() => {
    if (!rec?.paneOpen || !rec.loaded) return;
    if (["dependencies", "references", "properties"].includes(rec.pane) && rec.properties === null) void loadPanes(id);
  }, [rec?.pane, rec?.paneOpen, rec?.loaded]);

  useEffect(() => {
    editorRef.current?.updateOptions({ readOnly: rec?.readOnly ?? false });
  }, [rec?.readOnly]);

  useEffect(() => {
    if (visible) editorRef.current?.focus();
  }, [visible]);

  useEffect(
    () => registerWindowCommands(id, (cmd) => runUnitCommand(id, cmd, () => editorRef.current)),
    [id],
  );

  // problems as markers
  useEffect(() => {
    const model = modelOf(id);
    const on = getPreference("oracle.compiler.highlightErrors") !== false;
    monaco.editor.setModelMarkers(
      model,
      "database",
      on
        ? (rec?.problems ?? []).map((p) => ({
            severity: p.severity === "error" ? monaco.MarkerSeverity.Error : p.severity === "warning" ? monaco.MarkerSeverity.Warning : monaco.MarkerSeverity.Info,
            message: p.code ? `${p.code}: ${p.message}` : p.message,
            source: "PostgreSQL",
            startLineNumber: p.line,
            startColumn: p.column,
            endLineNumber: p.line,
            endColumn: model.getLineMaxColumn(Math.min(p.line, model.getLineCount())),
          }))
        : [],
    );
  }, [rec?.problems]);

  // where the debugger stands, if in this routine
  const here = (() => {
    if (!rec || !session || (session.phase !== "paused" && session.phase !== "running")) return null;
    const l = session.phase === "paused" ? session.frames[session.selectedFrame] ?? session.location : session.location;
    if (!l || !sameRoutine(l, { owner: rec.ref.owner, name: rec.ref.name, unitType: rec.ref.type })) return null;
    return { line: l.line, paused: session.phase === "paused" };
  })();

  // breakpoint marks and the execution line
  useEffect(() => {
    const editor = editorRef.current;
    if (!editor || !rec || !deco.current) return;
    const list: monaco.editor.IModelDeltaDecoration[] = [];
    for (const b of bps) {
      if (b.owner !== rec.ref.owner || b.name !== rec.ref.name || b.unitType !== rec.ref.type) continue;
      const state = !b.enabled ? "disabled" : b.status === "unresolved" ? "unresolved" : b.status === "invalid" ? "invalid" : b.condition || b.hitCount ? "conditional" : "enabled";
      let hover = "Breakpoint";
      if (!b.enabled) hover += " (disabled)";
      if (b.condition) hover += ` · when ${b.condition}`;
      if (b.hitCount) hover += ` · from hit ${b.hitCount}`;
      if (b.message) hover += ` · ${b.message}`;
      list.push({
        range: new monaco.Range(b.line, 1, b.line, 1),
        options: {
          glyphMarginClassName: `tazlo-pu-breakpoint ${state}`,
          glyphMarginHoverMessage: { value: hover },
          isWholeLine: true,
          className: b.enabled && state !== "unresolved" && state !== "invalid" ? "tazlo-pu-breakpoint-line" : undefined,
        },
      });
    }
    if (here) {
      list.push({
        range: new monaco.Range(here.line, 1, here.line, 1),
        options: {
          isWholeLine: true,
          className: "tazlo-pu-execution-line",
          linesDecorationsClassName: "tazlo-pu-execution-arrow",
          overviewRuler: { color: "#f59e0b", position: monaco.editor.OverviewRulerLane.Full },
        },
      });
      editor.revealLineInCenterIfOutsideViewport(here.line);
    }
    deco.current.set(list);
  }, [bps, here?.line, here?.paused, rec?.ref, rec?.loaded]);

  if (!rec) return <div className="tazlo-placeholder">Opening {w.title}…</div>;

  const ref = rec.ref;
  const debuggingHere = debug.isActive(id) || !!here;
  const paused = session?.phase === "paused";
  const ops = localOps(id);
  const myBps = bps.filter((b) => b.owner === ref.owner && b.name === ref.name && b.unitType === ref.type);
  const errors = rec.problems;
  return (
    <div className="tazlo-pu-window" ref={root} data-window-id={id} data-unit={`${ref.owner}.${ref.name}`}>
      <div className="tazlo-pu-header">
        <strong>{unitTitle(ref)}</strong>
        <span>({rec.loaded ? ref.signature ?? "" : "…"})</span>
        <span className="tazlo-pu-badge">{ref.type === "PROCEDURE" ? "Procedure" : "Function"}</span>
        <span>{rec.readOnly ? "Read-only" : "Editable"}</span>
        {rec.parts.routine.modified ? <span className="tazlo-pu-warn">Not in database</span> : null}
        {tx ? <span className="tazlo-pu-warn">Uncommitted</span> : null}
        <span data-part="pid">{sid ? ` · PID ${sid}` : ""}</span>
        {here ? <span className="tazlo-pu-here" data-part="execution">{here.paused ? `Paused here, line ${here.line}` : `Executing here, line ${here.line}`}</span> : null}
      </div>
      <div className="tazlo-pu-toolbar" role="toolbar">
        <button data-command="programUnit.compile" disabled={debuggingHere || sqlWindows.get(id)?.executionState === "executing"} title={tip("Compile", "programUnit.compile")} onClick={() => runRouted("programUnit.compile")}>Compile</button>
        <button data-command="programUnit.reload" title={tip("Refresh from Database", "programUnit.reload")} onClick={() => runRouted("programUnit.reload")}>Refresh</button>
        <button data-command="programUnit.compare" title={tip("Compare with Database", "programUnit.compare")} onClick={() => runRouted("programUnit.compare")}>Compare</button>
        <button data-command="programUnit.saveToFile" title={tip("Save Source to File", "programUnit.saveToFile")} onClick={() => runRouted("programUnit.saveToFile")}>Save…</button>
        <button data-command="programUnit.run" title={tip("Run / Test", "programUnit.run")} onClick={() => runRouted("programUnit.run")}>Test</button>
        <button data-command="programUnit.debug" title={tip(paused ? "Resume" : "Debug", "programUnit.debug")} onClick={() => runRouted("programUnit.debug")}>{paused ? "Resume" : "Debug"}</button>
        {(["stepInto", "stepOver", "stepOut"] as const).map((s) => (
          <button key={s} data-command={`programUnit.${s}`} disabled={!paused} title={tip(s === "stepInto" ? "Step Into" : s === "stepOver" ? "Step Over" : "Step Out", `programUnit.${s}`)} onClick={() => runRouted(`programUnit.${s}`)}>
            {s === "stepInto" ? "Step Into" : s === "stepOver" ? "Step Over" : "Step Out"}
          </button>
        ))}
        <button data-command="programUnit.stop" title={tip(debug.isActive() ? "Stop debugging" : "Stop the running compile", "programUnit.stop")} onClick={() => runRouted("programUnit.stop")}>Stop</button>
        <button data-command="programUnit.toggleBreakpoint" title={tip("Toggle Breakpoint", "programUnit.toggleBreakpoint")} onClick={() => runRouted("programUnit.toggleBreakpoint")}>Breakpoint</button>
        <button
          title={rec.pinned ? "Unpin: Object Browser may reuse this window" : "Pin: keep this window when opening other units"}
          onClick={() => { units.patch(id, { pinned: !rec.pinned }); redraw((n) => n + 1); }}
        >
          {rec.pinned ? "Unpin" : "Pin"}
        </button>
      </div>
      <ActivityStrip id={id} />
      {rec.loadError ? <div className="tazlo-pu-load-error">{rec.loadError}</div> : null}
      {!rec.loaded && !rec.loadError ? <div className="tazlo-muted tazlo-pu-opening">Opening {rec.ref.type.toLowerCase()} {unitTitle(rec.ref)}…</div> : null}
      {compare ? (
        <div className="tazlo-compare-bar">
          Comparing {compare.title} (left, read-only) with the editor (right). Nothing changes in the database until you compile.
          <button className="tazlo-link" onClick={() => modelOf(id).pushEditOperations([], [{ range: modelOf(id).getFullModelRange(), text: compare.text }], () => null)}>Use left version</button>
          <button className="tazlo-link" onClick={() => units.patch(id, { compare: null })}>Close</button>
        </div>
      ) : null}
      <div className="tazlo-pu-body" style={{ display: rec.loadError ? "none" : undefined }}>
        <div className="tazlo-code-editor tazlo-pu-editor" ref={host} style={{ display: compare ? "none" : undefined }} />
        {compare ? <div className="tazlo-code-editor tazlo-pu-editor" ref={diffHost} /> : null}
        {rec.outlineOpen && !compare ? (
          <Outline id={id} onGo={(l, c) => { editorRef.current?.setPosition({ lineNumber: l, column: c }); editorRef.current?.revealLineInCenter(l); editorRef.current?.focus(); }} />
        ) : null}
      </div>
      {rec.paneOpen ? (
        <div className="tazlo-pu-splitter" role="separator" aria-orientation="horizontal" tabIndex={0}
          onMouseDown={onSplitterDown} onKeyDown={onSplitterKey} onDoubleClick={() => setShare(40)} />
      ) : null}
      <div className="tazlo-pu-tabs" role="tablist">
        <button data-pane="outline" aria-pressed={rec.outlineOpen} onClick={() => units.patch(id, (r) => ({ outlineOpen: !r.outlineOpen }))}>Outline</button>
        {PANES.map(([p, label]) => (
          <button key={p} role="tab" data-pane={p} aria-selected={rec.paneOpen && rec.pane === p}
            onClick={() => units.patch(id, (r) => ({ pane: p, paneOpen: !(r.paneOpen && r.pane === p) }))}>
            {label}{p === "errors" ? ` (${errors.length})` : p === "breakpoints" ? ` (${myBps.length})` : ""}
          </button>
        ))}
      </div>
      {rec.paneOpen ? (
        <div className="tazlo-pu-pane" data-open-pane={rec.pane} style={{ height: `${share}%` }}>
          {rec.pane === "errors" ? (
            <ErrorsPane id={id} onGo={(l, c) => { editorRef.current?.setPosition({ lineNumber: l, column: c }); editorRef.current?.revealLineInCenter(l); editorRef.current?.focus(); }} />
          ) : rec.pane === "output" ? (
            <NoticesPane id={id} messages={messages} />
          ) : rec.pane === "breakpoints" ? (
            <BreakpointsSection
              v={{ remote: false, windowId: id, session: debug.state, breakpoints: bps, connected: !!connectionOf(id), ops }}
              only={(b) => b.owner === ref.owner && b.name === ref.name && b.unitType === ref.type}
            />
          ) : rec.pane === "properties" ? (
            <PropertiesPane id={id} />
          ) : (
            <ObjectsPane id={id} pane={rec.pane} />
          )}
        </div>
      ) : null}
    </div>
  );
}

function runToggle(id: string, line: number) {
  const r = units.get(id);
  if (!r?.loaded) return;
  const model = modelOf(id);
  breakpoints.toggle(r.ref.owner, r.ref.name, r.ref.type, line, model.getLineContent(line));
  void debug.sync();
}

function ActivityStrip({ id }: { id: string }) {
  const rec = useUnit(id);
  const s = useDebugSession();
  const [, tick] = useState(0);
  const live = !!s && s.windowId === id && (s.phase === "starting" || s.phase === "running" || s.phase === "paused");
  useEffect(() => {
    if (!live || s!.phase === "paused") return;
    const t = setInterval(() => tick((n) => n + 1), 200);
    return () => clearInterval(t);
  }, [live, s?.phase]);
  if (live) {
    const k = (label: string, cmd: string) => {
      const key = currentShortcut(cmd, getPreference);
      return key ? `${label} (${key})` : label;
    };
    const hint =
      s!.phase === "paused"
        ? `${[k("Step Into", "programUnit.stepInto"), k("Step Over", "programUnit.stepOver"), k("Step Out", "programUnit.stepOut"), k("Run to Cursor", "programUnit.runToCursor"), k("Resume", "programUnit.debug"), k("Stop", "programUnit.stop")].join(", ")}. Hover a variable to see its value.`
        : s!.phase === "starting"
          ? "Starting the debug session: the test script runs in this window's session and stops on the first line of the tested routine, or at a breakpoint."
          : "The program is running until the next breakpoint or the end. pldebugger cannot interrupt it: Stop ends the run.";
    return (
      <div className="tazlo-pu-activity" data-activity="debug">
        Debugger: {statusText(s)}
        {s!.phase !== "paused" ? ` · ${((Date.now() - s!.startedAt) / 1000).toFixed(1)} s` : ""}
        <span className="tazlo-muted"> · {hint}</span>
      </div>
    );
  }
  const a = rec?.activity;
  if (!a) return null;
  const secs = a.finishedAt && !/ s$/.test(a.summary) ? ` · ${((a.finishedAt - a.startedAt) / 1000).toFixed(2)} s` : "";
  return (
    <div className={`tazlo-pu-activity tazlo-pu-activity-${a.state}`} data-activity={a.kind}>
      <strong>{a.title}</strong>: <span data-part="summary">{a.state === "running" ? "working…" : a.summary}</span>
      {secs}
      {a.steps.map((st, i) => (
        <span key={i} className="tazlo-muted"> · {st.label}{st.detail ? `: ${st.detail}` : ""}</span>
      ))}
      {a.finishedAt ? <button className="tazlo-link" onClick={() => units.patch(id, { activity: null })}>Hide</button> : null}
    </div>
  );
}

function ErrorsPane({ id, onGo }: { id: string; onGo: (line: number, column: number) => void }) {
  const rec = useUnit(id)!;
  const lc = rec.lastCompile;
  return (
    <div className="tazlo-pu-errors">
      <div className="tazlo-muted">
        {lc ? `Last compile ${new Date(lc.at).toLocaleTimeString()} · ${(lc.durationMs / 1000).toFixed(2)} s · unit${lc.debug ? " · with debug" : ""} · ${lc.message}` : "Not compiled in this window yet."}
      </div>
      {rec.problems.length === 0 ? (
        <p className="tazlo-muted">No compiler errors or warnings.</p>
      ) : (
        <table>
          <thead><tr><th>Severity</th><th>Line</th><th>Col</th><th>Code</th><th>Message</th></tr></thead>
          <tbody>
            {rec.problems.map((p, i) => (
              <tr key={i} tabIndex={0} data-problem={`${p.line}:${p.column}`} onClick={() => onGo(p.line, p.column)} onKeyDown={(e) => e.key === "Enter" && onGo(p.line, p.column)}>
                <td>{p.severity}</td><td>{p.line}</td><td>{p.column}</td><td>{p.code}</td><td>{p.message}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

export function NoticesPane({ id, messages }: { id: string; messages: { id: number; kind: string; text: string; at: number }[] }) {
  const notices = useSqlField(id, "dbmsOutput") ?? [];
  return (
    <div className="tazlo-pu-notices">
      <div className="tazlo-dbg-row">
        <span>Notices and messages of this window's session</span>
        <button onClick={() => sqlWindows.patch(id, { dbmsOutput: [], messages: [] })}>Clear</button>
      </div>
      <pre>{notices.length ? notices.join("\n") : "No notices."}</pre>
      <ul>
        {[...messages].reverse().map((m) => (
          <li key={m.id} className={`tazlo-msg-${m.kind}`}>
            <span className="tazlo-muted">{new Date(m.at).toLocaleTimeString()}</span> <span className="tazlo-msg-text">{m.text}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function openObject(owner: string, name: string, type: string, line?: number): void {
  const t = type.toUpperCase();
  if (t !== "FUNCTION" && t !== "PROCEDURE") {
    setStatus(`${owner ? `${owner}.` : ""}${name}: open it from the Object Browser`);
    return;
  }
  const m = /^([^(]*)\((.*)\)$/.exec(name);
  void openProgramUnit({ owner, name: m ? m[1] : name, type: t, signature: m ? m[2] : null }, { reuse: false, line });
}

function ObjectsPane({ id, pane }: { id: string; pane: Pane }) {
  const rec = useUnit(id)!;
  const rows = (pane === "dependencies" ? rec.dependencies : rec.references) ?? [];
  const caption = pane === "dependencies" ? usesCaption(rec.ref.name, rows.length) : usedByCaption(rec.ref.name, rows.length);
  // routines open in a window of their own, other objects in their object view
  const open = (r: (typeof rows)[number]) => openDependency(connectionOf(id), r, (ref) => openObject(ref.owner, `${ref.name}(${ref.signature ?? ""})`, ref.type));
  return (
    <DependencyList caption={caption} rows={rows} onOpen={open} action={<button onClick={() => void loadPanes(id)}>Refresh</button>}>
      {pane === "references" && rec.usages ? (
        <>
          <h4>Usages of {rec.usages.word}</h4>
          <table>
            <tbody>
              {rec.usages.rows.map((u, i) => (
                <tr key={i} tabIndex={0} onDoubleClick={() => (u.self ? goToLine(id, u.line) : openObject(u.owner, u.name, u.type, u.line))}>
                  <td>{u.self ? "this unit" : `${u.owner}.${u.name}`}</td><td>{u.line}</td><td><code>{u.text}</code></td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      ) : null}
    </DependencyList>
  );
}

function PropertiesPane({ id }: { id: string }) {
  const rec = useUnit(id)!;
  const [history, setHistory] = useState<{ at: number; text: string }[] | null>(null);
  useEffect(() => {
    void snapshotsOf(snapshotDocs, unitKey(rec.ref), "routine").then(setHistory);
  }, [rec.lastCompile?.at]);
  return (
    <div>
      <div className="tazlo-dbg-row">
        <button onClick={() => void loadPanes(id)}>Refresh</button>
        <button onClick={() => runRouted("programUnit.copyDdl")}>Copy DDL</button>
        <button onClick={() => openDdl(id)}>Open DDL</button>
      </div>
      <table>
        <tbody>
          {(rec.properties ?? []).map(([k, v]) => (
            <tr key={k}><th>{k}</th><td>{v}</td></tr>
          ))}
        </tbody>
      </table>
      <h4>Privileges granted on {rec.ref.name}</h4>
      {rec.grants && rec.grants.length ? (
        <table>
          <thead><tr><th>Grantee</th><th>Privilege</th><th>Grantable</th><th>Grantor</th></tr></thead>
          <tbody>{rec.grants.map((g, i) => <tr key={i}>{g.map((v, j) => <td key={j}>{v}</td>)}</tr>)}</tbody>
        </table>
      ) : (
        <p className="tazlo-muted">No grants visible to you.</p>
      )}
      <h4>Local history (database versions kept before Tazlo IDE replaced them)</h4>
      {history && history.length ? (
        <ul>
          {history.map((h) => (
            <li key={h.at}>
              {new Date(h.at).toLocaleString()} · unit ·{" "}
              <button className="tazlo-link" onClick={() => void toggleCompare(id, `Before compile ${new Date(h.at).toLocaleString()}`, h.text)}>compare</button>
            </li>
          ))}
        </ul>
      ) : (
        <p className="tazlo-muted">No snapshots yet (Preferences › PostgreSQL › Program Units › Pre-compile snapshots).</p>
      )}
    </div>
  );
}

function editorMenu(editor: monaco.editor.IStandaloneCodeEditor, unitName: string): MenuEntry[] {
  const sel = editor.getSelection();
  const has = !!sel && !sel.isEmpty();
  const paused = debug.state?.phase === "paused";
  const item = (label: string, cmd: string, disabled = false): MenuEntry => ({ kind: "item", label, shortcut: currentShortcut(cmd, getPreference), disabled, action: () => runRouted(cmd) });
  const action = (label: string, id: string, disabled = false): MenuEntry => ({ kind: "item", label, disabled, action: () => { editor.focus(); editor.trigger("menu", id, null); } });
  const pos = editor.getPosition();
  const word = (pos && editor.getModel()?.getWordAtPosition(pos)?.word) || "";
  const onRoutine = !!word && word.toLowerCase() === unitName.toLowerCase();
  return [
    ...(onRoutine ? [item(`Test ${word.toUpperCase()}…`, "programUnit.testMember"), { kind: "separator" as const }] : []),
    item("Go to Implementation", "programUnit.goToImplementation"),
    item("Compile", "programUnit.compile"),
    item("Test… (Test Window)", "programUnit.run"),
    paused ? item("Resume", "programUnit.debug") : item("Debug… (Test Window)", "programUnit.debug"),
    item("Refresh from Database", "programUnit.reload"),
    item("Compare with Database", "programUnit.compare"),
    item("Copy DDL", "programUnit.copyDdl"),
    item("Save Source to File…", "programUnit.saveToFile"),
    { kind: "separator" },
    ...(has ? [action("Cut", "editor.action.clipboardCutAction"), action("Copy", "editor.action.clipboardCopyAction")] : []),
    { kind: "item", label: "Paste", action: () => { editor.focus(); void navigator.clipboard.readText().then((t) => editor.trigger("menu", "type", { text: t })); } },
    action("Select All", "editor.action.selectAll"),
    ...(has ? [item("Format Selection", "editor.formatSelection")] : []),
    item("Format Unit", "editor.formatDocument"),
    item("Comment / Uncomment", "editor.toggleComment"),
    item("Find Usages", "programUnit.findUsages"),
    item("Rename Local Symbol…", "programUnit.rename"),
    { kind: "separator" },
    item("Toggle Breakpoint", "programUnit.toggleBreakpoint"),
    ...(paused ? [item("Run to Cursor", "programUnit.runToCursor"), item("Find Execution Point", "programUnit.showExecutionPoint")] : []),
    item("Evaluate", "programUnit.evaluate"),
    item("Add Watch", "programUnit.addWatch"),
  ];
}

function Outline({ id, onGo }: { id: string; onGo: (line: number, column: number) => void }) {
  const rec = useUnit(id)!;
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const model = modelOf(id);
    let t: ReturnType<typeof setTimeout> | undefined;
    const off = model.onDidChangeContent(() => {
      clearTimeout(t);
      t = setTimeout(() => setVersion((n) => n + 1), 400);
    });
    return () => {
      clearTimeout(t);
      off.dispose();
    };
  }, [id]);
  const decls = useMemo(() => buildDocumentStructure(modelOf(id).getValue()).declarations, [version, rec.parts.routine.dbSource]);
  const procs = rec.outlineView === "procedures";
  const filter = rec.outlineFilter.toLowerCase();
  const routineKinds = new Set(["function", "procedure"]);
  const shown = decls
    .filter((d) => (procs ? routineKinds.has(d.kind) : true))
    .filter((d) => !filter || d.name.toLowerCase().includes(filter))
    .sort((a, b) => a.scope.start - b.scope.start || a.declarationEnd - b.declarationEnd);
  const depth = (d: (typeof decls)[number]) => decls.filter((o) => o !== d && o.scope.start <= d.scope.start && (o.scope.end < 0 || o.scope.end >= d.declarationEnd) && routineKinds.has(o.kind) && o.declarationEnd <= d.scope.start + 1).length;
  const params = (d: (typeof decls)[number]) => decls.filter((o) => o.kind === "parameter" && o.scope.start === d.scope.start && o.scope.end === d.scope.end).length;
  return (
    <aside className="tazlo-pu-outline">
      <div className="tazlo-dbg-row">
        <select value={rec.outlineView} onChange={(e) => units.patch(id, { outlineView: e.target.value as "procedures" | "symbols" })}>
          <option value="procedures">Procedures</option>
          <option value="symbols">All symbols</option>
        </select>
      </div>
      <input value={rec.outlineFilter} placeholder={procs ? "Filter procedures" : "Filter members"} onChange={(e) => units.patch(id, { outlineFilter: e.target.value })} />
      {shown.length === 0 ? (
        <p className="tazlo-muted">{procs ? "No procedures or functions." : "No members."}</p>
      ) : (
        <ul>
          {shown.map((d, i) => (
            <li key={i} tabIndex={0} style={procs ? undefined : { paddingLeft: depth(d) * 10 }}
              onDoubleClick={() => onGo(d.range.startLine, d.range.startColumn)} onKeyDown={(e) => e.key === "Enter" && onGo(d.range.startLine, d.range.startColumn)}>
              {procs ? `${d.kind === "procedure" ? "▸ " : "ƒ "}${d.name} (${params(d)})` : <>{d.name} <span className="tazlo-muted">{d.kind}</span></>}
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
}
