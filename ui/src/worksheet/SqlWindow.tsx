// The SQL window: toolbar, the code editor on the window's text model, the
// output area below or beside it, and the status line.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { commandOfEvent } from "../commands/keyResolver";
import { currentShortcut } from "../commands/registry";
import { getActiveEditor, setActiveEditor, type ActiveEditor } from "../commands/palette";
import { connectionLabel, connectionName, type Connection } from "../connection/model";
import { registerWindowCommands, runCommand } from "../shell/services/commands";
import { getPreference, preferenceSource, subscribePreferences } from "../shell/preferenceSource";
import { openContextMenu, type MenuEntry } from "../shell/services/contextMenu";
import { choose, confirm, pickFromList } from "../shell/services/dialogs";
import { resolveTransactions } from "../shell/exit/settle";
import { shellExtensions } from "../shell/services/extensions";
import { setStatus } from "../shell/services/messages";
import { followPointer } from "../shell/services/paneSplitter";
import { setWindowText, updateWindow, useWorkspace } from "../shell/services/windowManager";
import { getWindowValue, setWindowValue } from "../shell/services/windowState";
import type { WindowViewProps } from "../shell/main/WindowArea";
import { statementsOf } from "../code/sqlText";
import { monaco } from "../editor/monaco";
import { LANGUAGE_ID, modelFor, registerSqlLanguage } from "../editor/language";
import { MonacoPort } from "./editor/monacoPort";
import { registerEditorPort } from "./editor/ports";
import { editorOptions, followEditorPreferences } from "./editor/options";
import { attachMarks } from "./editor/marks";
import { sourceRange } from "./editor/commands";
import type { EditorPort } from "./editor/port";
import { localProblemsOf, markersOf, watchEditorProblems } from "./editor/problems";
import { OutputArea } from "./output/OutputArea";
import { assistant } from "./ai";
import { outlineOf, symbolsAt, type OutlineSymbol } from "./output/outline";
import { sessionIdOf } from "./session/sessions";
import { StatusLine } from "./StatusLine";
import { sqlWindows, useSqlField } from "./store";
import type { ResultTab } from "../results/types";
import { gridOwnsKey } from "../grid/view/ownKeys";
import { Toolbar } from "./Toolbar";
import { NotesPanel } from "./NotesPanel";
import { useEditorModes } from "./editor/editorModes";
import { appDeps, classificationFor } from "./windowDeps";
import { runWindowCommand } from "./windowCommands";
import { setCompletionConnection } from "../completion/active";
import { declarationAt, wordAt } from "../completion/navigation";
import { documentStructure } from "../code/analysis";
import { editorObjectEntries, openObjectAtPosition } from "../catalogue/caret/editorActions";
import type { ActionWindow } from "../catalogue/caret/objectActions";

function runRouted(id: string): void {
  void runCommand(id);
}

function shortcut(id: string): string {
  return currentShortcut(id, getPreference);
}

// The shell's record of the window changes as its runs start and end (the
// tab's marks): the window draws again only for the fields it reads.
const READ_FIELDS = ["id", "start", "followsActive", "connectionId", "connectionLabel"] as const;
function sameView(a: WindowViewProps, b: WindowViewProps): boolean {
  return a.connection === b.connection && a.visible === b.visible && READ_FIELDS.every((k) => a.window[k] === b.window[k]);
}

export const SqlWindow = memo(SqlWindowView, sameView);

function SqlWindowView({ window: w, connection, visible }: WindowViewProps) {
  const id = w.id;
  const initialText = typeof w.start?.text === "string" ? (w.start.text as string) : "";
  const rec = useMemo(() => {
    return sqlWindows.getOrCreate(id, initialText);
  }, [id]);
  const deps = useMemo(() => appDeps(), []);
  const host = useRef<HTMLDivElement>(null);
  const secondHost = useRef<HTMLDivElement>(null);
  const diffHost = useRef<HTMLDivElement>(null);
  const editorRef = useRef<monaco.editor.IStandaloneCodeEditor | null>(null);
  const portRef = useRef<EditorPort | null>(null);
  const split = useSqlField(id, "splitView") ?? false;
  const compare = useSqlField(id, "compare");
  const outputVisible = useSqlField(id, "outputVisible") ?? false;
  const outputCollapsed = useSqlField(id, "outputCollapsed") ?? false;
  const outputSizeField = useSqlField(id, "outputSize");
  const beside = getPreference("workspace.split.orientation") === "vertical";
  const perWindow = getPreference("workspace.split.perWorksheet") !== false;
  const defaultSize = beside ? 520 : Number(getPreference("workspace.layout.resultsHeight") ?? 240) || 240;
  const [size, setSize] = useState<number>(perWindow && outputSizeField ? outputSizeField : defaultSize);
  const [outline, setOutline] = useState<OutlineSymbol[]>([]);
  // the object actions read the window's connection as it is when they run
  const connectionRef = useRef<{ connection: Connection | null; ownLabel: string | null }>({ connection: null, ownLabel: null });
  connectionRef.current = { connection: connection ?? null, ownLabel: !w.followsActive && w.connectionId && !connection ? w.connectionLabel ?? null : null };

  // the record is there: its session follows the window's connection from now on
  useEffect(() => sqlWindows.patch(id, {}), [id]);

  // 1: the editor on the window's model
  useEffect(() => {
    registerSqlLanguage();
    const model = modelFor(id, rec.savedText || initialText);
    const editor = monaco.editor.create(host.current!, {
      model,
      language: LANGUAGE_ID,
      theme: "tazlo-light",
      automaticLayout: true,
      readOnly: rec.readOnlyFile,
      readOnlyMessage: { value: "This file is read-only. Use Save As, or turn off File › Read-only File." },
      contextmenu: false,
      glyphMargin: true,
      fixedOverflowWidgets: true,
      "semanticHighlighting.enabled": true,
      ...editorOptions((k) => getPreference(k)),
    });
    editorRef.current = editor;
    const offPrefs = followEditorPreferences(editor, (k) => getPreference(k), subscribePreferences, () => [editor.getModel()]);
    const port = new MonacoPort(editor);
    portRef.current = port;
    registerEditorPort(id, port);
    const saved = sqlWindows.get(id)?.viewState;
    if (saved) editor.restoreViewState(saved as monaco.editor.ICodeEditorViewState);
    else {
      const r = sqlWindows.get(id)!;
      editor.setPosition({ lineNumber: r.cursorLine, column: r.cursorColumn });
      editor.revealPositionInCenter({ lineNumber: r.cursorLine, column: r.cursorColumn });
    }
    // 2: text changes
    let textTimer: ReturnType<typeof setTimeout> | undefined;
    let outlineTimer: ReturnType<typeof setTimeout> | undefined;
    setOutline(outlineOf(model.getValue()));
    // the saved text as the model holds it, worked out once per save, not per key
    let savedRaw: string | null = null;
    let savedText = "";
    const savedAsModel = (raw: string) => {
      if (raw !== savedRaw) {
        savedRaw = raw;
        savedText = raw.replace(/\r\n?/g, "\n");
      }
      return savedText;
    };
    const offText = model.onDidChangeContent(() => {
      clearTimeout(outlineTimer);
      outlineTimer = setTimeout(() => !model.isDisposed() && setOutline(outlineOf(model.getValue())), 400);
      const r = sqlWindows.get(id);
      if (r) {
        const s = savedAsModel(r.savedText);
        const modified = r.notes !== r.savedNotes || model.getValueLength() !== s.length || model.getValue() !== s;
        if (modified !== r.modified) sqlWindows.patch(id, { modified });
      }
      port.decorate("running", null);
      port.decorate("source", null);
      clearTimeout(textTimer);
      textTimer = setTimeout(() => setWindowText(id, model.getValue()), 300);
    });
    // 3: caret
    let caretTimer: ReturnType<typeof setTimeout> | undefined;
    const offCaret = editor.onDidChangeCursorSelection((e) => {
      clearTimeout(caretTimer);
      caretTimer = setTimeout(() => {
        const sel = e.selection;
        const len = Math.abs(model.getOffsetAt(sel.getEndPosition()) - model.getOffsetAt(sel.getStartPosition()));
        sqlWindows.patch(id, { cursorLine: sel.positionLineNumber, cursorColumn: sel.positionColumn, selectionLength: len });
      }, 80);
    });
    const offMarks = attachMarks(id, editor, {
      bookmarks: () => sqlWindows.get(id)?.bookmarks ?? [],
      setBookmarks: (list) => sqlWindows.get(id) && sqlWindows.patch(id, { bookmarks: list }),
    });
    const actionWindow = (): ActionWindow => ({
      text: model.getValue(),
      caret: port.getCaret(),
      connection: connectionRef.current.connection,
      ownConnectionLabel: connectionRef.current.ownLabel,
    });
    const offMenu = editor.onContextMenu((e) => {
      e.event.preventDefault();
      // the menu acts on the word clicked, as a person expects, not on an old caret
      const pos = e.target.position;
      if (pos && !editor.getSelection()?.containsPosition(pos)) editor.setPosition(pos);
      const compile: MenuEntry = { kind: "item", label: "Compile", shortcut: shortcut("editor.compile"), action: () => runRouted("editor.compile") };
      openContextMenu(e.event.posx, e.event.posy, [...editorObjectEntries(actionWindow(), [compile]), { kind: "separator" }, ...editorMenu(port)]);
    });
    // Ctrl+click on a name opens its object, unless the text declares that name itself
    const offClick = editor.onMouseDown((e) => {
      if (!(e.event.ctrlKey || e.event.metaKey) || !e.event.leftButton || e.target.type !== monaco.editor.MouseTargetType.CONTENT_TEXT || !e.target.position) return;
      const text = model.getValue();
      const offset = model.getOffsetAt(e.target.position);
      const word = wordAt(text, offset);
      if (word && !word.qualifier && declarationAt(documentStructure(text, model.getVersionId()), offset, word.name)) return;
      void openObjectAtPosition(connectionRef.current.connection, text, offset);
    });
    // the palette offers the editor's commands while this editor was the last one focused
    const paletteEditor: ActiveEditor = {
      actions: () => editor.getSupportedActions().map((a) => ({ id: a.id, label: a.label })),
      runAction: (actionId) => void editor.getAction(actionId)?.run(),
      focus: () => editor.focus(),
    };
    const offFocus = editor.onDidFocusEditorText(() => setActiveEditor(paletteEditor));
    // the editor's own problems, while the user types
    const offProblems = watchEditorProblems(
      model,
      (key) => getPreference(key),
      (listener) => preferenceSource().subscribe(listener),
      (found) => {
        if (model.isDisposed() || !sqlWindows.get(id)) return;
        const local = localProblemsOf(found, () => sqlWindows.nextId());
        monaco.editor.setModelMarkers(model, "code", markersOf(local));
        sqlWindows.patch(id, { localProblems: local });
      },
    );
    return () => {
      clearTimeout(textTimer);
      clearTimeout(outlineTimer);
      clearTimeout(caretTimer);
      if (!model.isDisposed() && useWorkspace.getState().windows.some((x) => x.id === id)) setWindowText(id, model.getValue());
      // 8: the view state goes into the record
      const vs = editor.saveViewState();
      if (sqlWindows.get(id)) sqlWindows.patch(id, { viewState: vs });
      offText.dispose();
      offCaret.dispose();
      offMenu.dispose();
      offClick.dispose();
      offFocus.dispose();
      if (getActiveEditor() === paletteEditor) setActiveEditor(null);
      offMarks();
      offProblems();
      offPrefs();
      editor.dispose();
      editorRef.current = null;
      portRef.current = null;
      registerEditorPort(id, null);
    };
  }, [id]);

  useEditorModes(id, editorRef);

  // 10: the keymap's keys win over the editor's own
  useEffect(() => {
    const el = host.current?.parentElement;
    if (!el) return;
    const onKey = (e: KeyboardEvent) => {
      if (gridOwnsKey(e)) return;
      const cmd = commandOfEvent("sql", e);
      if (!cmd) return;
      e.preventDefault();
      e.stopPropagation();
      runRouted(cmd);
    };
    el.addEventListener("keydown", onKey, true);
    return () => el.removeEventListener("keydown", onKey, true);
  }, [id]);

  // the second view of split mode, on the same model
  useEffect(() => {
    if (!split || !secondHost.current || !editorRef.current) return;
    const second = monaco.editor.create(secondHost.current, {
      model: editorRef.current.getModel(),
      theme: "tazlo-light",
      automaticLayout: true,
      contextmenu: false,
      ...editorOptions((k) => getPreference(k)),
    });
    const offPrefs = followEditorPreferences(second, (k) => getPreference(k), subscribePreferences);
    return () => {
      offPrefs();
      second.dispose();
    };
  }, [split]);

  // the compare view: the chosen text on the left, read-only
  useEffect(() => {
    if (!compare || !diffHost.current || !editorRef.current) return;
    const left = monaco.editor.createModel(compare.text, LANGUAGE_ID);
    const diff = monaco.editor.createDiffEditor(diffHost.current, {
      automaticLayout: true,
      readOnly: false,
      originalEditable: false,
      renderSideBySide: true,
      ignoreTrimWhitespace: false,
      ...editorOptions((k) => getPreference(k)),
    });
    diff.setModel({ original: left, modified: editorRef.current.getModel()! });
    const offPrefs = followEditorPreferences(diff, (k) => getPreference(k), subscribePreferences);
    return () => {
      offPrefs();
      diff.dispose();
      left.dispose();
    };
  }, [compare]);

  // database problems as markers; the running statement highlighted
  useEffect(() => {
    const off = sqlWindows.subscribeFields(id, ["dbProblems", "runningSource"], () => {
      const r = sqlWindows.get(id);
      const editor = editorRef.current;
      const port = portRef.current;
      if (!r || !editor || !port) return;
      monaco.editor.setModelMarkers(
        editor.getModel()!,
        "database",
        r.dbProblems.map((p) => ({
          severity: monaco.MarkerSeverity.Error,
          message: p.message,
          source: p.source,
          startLineNumber: p.line,
          startColumn: p.column,
          endLineNumber: p.endLine,
          endColumn: Math.max(p.endColumn, p.column + 1),
        })),
      );
      if (r.runningSource && statementsOf(port.getText()).length >= 2) {
        port.decorate("running", r.runningSource);
        port.reveal(r.runningSource);
      } else port.decorate("running", null);
    });
    return off;
  }, [id]);

  // commands of menus, ribbon, palette, toolbar and keys
  const chooseConnection = useCallback(async () => {
    const s = useWorkspace.getState();
    const open = [s.connection, ...s.otherConnections].filter((c): c is Connection => !!c);
    if (open.length === 0) {
      setStatus("No connection is open: connect with the Connection Manager first");
      return;
    }
    const active = "\u0000active";
    const picked = await pickFromList({
      title: "Connection of this SQL Window",
      items: [
        { id: active, label: "The active connection (Object Browser)", description: s.connection ? connectionName(s.connection) : "not connected" },
        ...open.map((c) => ({ id: c.id, label: connectionName(c), description: connectionLabel(c) })),
      ],
    });
    if (!picked) return;
    const cur = useWorkspace.getState().windows.find((x) => x.id === id);
    const nextId = picked === active ? s.connection?.id ?? null : picked;
    const prevId = deps.connectionOf(id)?.id ?? null;
    if (nextId !== prevId && prevId) {
      const answer = await resolveTransactions({ pref: deps.pref, confirm, choose, ext: shellExtensions() }, cur ? [cur] : [], "change the window's connection", prevId);
      if (answer == null) return;
      const r = sqlWindows.get(id)!;
      await deps.call("close_worksheet_session", { sessionId: sessionIdOf(prevId, r.sessionKey), commit: answer === "commit" && r.transactionOpen }).catch((e) => deps.showError(e));
    }
    if (picked === active) updateWindow(id, { followsActive: true, connectionId: s.connection?.id ?? null, connectionLabel: null });
    else {
      const c = open.find((x) => x.id === picked)!;
      updateWindow(id, { followsActive: false, connectionId: c.id, connectionLabel: connectionLabel(c) || connectionName(c) });
    }
  }, [id]);

  const chooseCompare = useCallback(async () => {
    if (sqlWindows.get(id)?.compare) {
      sqlWindows.patch(id, { compare: null });
      return;
    }
    const others = sqlWindows.list().filter((o) => o.id !== id);
    const picked = await pickFromList({
      title: "Compare with…",
      items: [
        { id: "\u0000saved", label: "Last saved / opened text", description: "this SQL Window" },
        ...others.map((o) => ({ id: o.id, label: deps.windowTitle(o.id), description: "open SQL Window" })),
      ],
    });
    if (!picked) return;
    if (picked === "\u0000saved") sqlWindows.patch(id, { compare: { title: "Last saved / opened text", text: sqlWindows.get(id)!.savedText } });
    else {
      const other = monaco.editor.getModel(monaco.Uri.parse(`tazlo://worksheet/${encodeURIComponent(picked)}.sql`));
      const text = other?.getValue() ?? String(useWorkspace.getState().windows.find((x) => x.id === picked)?.start?.text ?? "");
      sqlWindows.patch(id, { compare: { title: deps.windowTitle(picked), text } });
    }
  }, [id]);

  useEffect(() => {
    const clipboard = {
      writeText: (t: string) => navigator.clipboard.writeText(t),
      readText: () => navigator.clipboard.readText(),
    };
    const ctx = {
      deps,
      id,
      port: () => portRef.current,
      clipboard,
      view: {
        toggleSplit: () => sqlWindows.patch(id, (r) => ({ splitView: !r.splitView })),
        compare: () => void chooseCompare(),
        toggleOutput: () => sqlWindows.patch(id, (r) => ({ outputVisible: !r.outputVisible, outputCollapsed: false })),
        chooseConnection: () => void chooseConnection(),
      },
    };
    // a window opened to run its text (maintenance, object queries) runs it once, as a script
    if (w.start?.runAtOnce === true && !getWindowValue(id, "ranAtOpen", false)) {
      setWindowValue(id, "ranAtOpen", true);
      setTimeout(() => void runWindowCommand(ctx, "editor.runScript"), 0);
    }
    return registerWindowCommands(id, (cmd) => runWindowCommand(ctx, cmd));
  }, [id]);

  useEffect(() => {
    if (visible) editorRef.current?.focus();
  }, [visible]);

  // completion reads the dictionary of the shown window's connection
  useEffect(() => {
    if (visible) setCompletionConnection(connection ?? null);
  }, [visible, connection]);

  const goTo = (line: number, column: number, endColumn?: number) => {
    const e = editorRef.current;
    if (!e) return;
    if (endColumn && endColumn > column) e.setSelection({ startLineNumber: line, startColumn: column, endLineNumber: line, endColumn });
    else e.setPosition({ lineNumber: line, column });
    e.revealPositionInCenterIfOutsideViewport({ lineNumber: line, column });
    e.focus();
  };
  const markSource = (tab: ResultTab) => {
    const port = portRef.current;
    if (!port || tab.sourceStart == null || tab.sourceEnd == null) return;
    if (sqlWindows.get(id)?.executionState === "executing") return;
    const r = sourceRange(port.getText(), tab.sql, tab.sourceStart, tab.sourceEnd);
    port.decorate("source", r);
    if (r) port.reveal(r);
  };

  // layout: the splitter moves by drag or arrow keys (24 px)
  const minOut = beside ? 240 : 90;
  const setOutputSize = (n: number) => {
    const v = Math.max(minOut, Math.round(n));
    setSize(v);
    if (perWindow) sqlWindows.patch(id, { outputSize: v, outputCollapsed: false });
    else sqlWindows.patch(id, { outputCollapsed: false });
  };
  const onSplitterDown = (e: React.PointerEvent) => {
    const startPos = beside ? e.clientX : e.clientY;
    const start = size;
    followPointer((ev) => setOutputSize(start - ((beside ? ev.clientX : ev.clientY) - startPos)));
  };
  const onSplitterKey = (e: React.KeyboardEvent) => {
    const grow = beside ? "ArrowLeft" : "ArrowUp";
    const shrink = beside ? "ArrowRight" : "ArrowDown";
    if (e.key === grow) setOutputSize(size + 24);
    else if (e.key === shrink) setOutputSize(size - 24);
    else return;
    e.preventDefault();
  };

  const cls = connection ? classificationFor(connection.id) : null;
  const own = !w.followsActive && !!w.connectionId;
  const connText = connection ? connectionName(connection) : w.connectionLabel ? `${w.connectionLabel}, not connected` : "not connected";
  const connectionButton = {
    label: connection ? connectionName(connection) : w.connectionLabel ? `${w.connectionLabel} (not connected)` : "Not connected",
    tooltip: `${own ? "This window works on its own connection" : "This window uses the active connection (Object Browser)"}: ${connText} Click to change it.`,
  };
  const showOutput = outputVisible;
  return (
    <div className="tazlo-sql-window" data-window-id={id}>
      <Toolbar id={id} run={runRouted} hasConnection={!!connection} connectionButton={connectionButton} />
      {cls?.protected ? (
        <div className="tazlo-protected-banner" title="Protected connection" style={{ background: cls.color }}>
          {cls.label}
        </div>
      ) : null}
      <ExecutedBar id={id} />
      <NotesPanel id={id} />
      <Breadcrumbs
        id={id}
        outline={outline}
        offsetOf={(lineNumber, column) => editorRef.current?.getModel()?.getOffsetAt({ lineNumber, column }) ?? 0}
        onGoTo={(s) => goTo(s.line, s.column)}
      />
      {compare ? (
        <div className="tazlo-compare-bar">
          Comparing {compare.title} (left, read-only) with this SQL Window (right). Files are not changed until you save.
          <button className="tazlo-link" onClick={() => sqlWindows.patch(id, { compare: null })}>
            Close
          </button>
        </div>
      ) : null}
      <div className={`tazlo-sql-body ${beside ? "beside" : "below"}`}>
        <div className="tazlo-sql-editors" style={{ minHeight: beside ? undefined : 120, minWidth: beside ? 240 : undefined }}>
          <div className="tazlo-code-editor" ref={host} style={{ display: compare ? "none" : undefined }} />
          {split && !compare ? <div className="tazlo-code-editor second" ref={secondHost} /> : null}
          {compare ? <div className="tazlo-code-editor diff" ref={diffHost} /> : null}
        </div>
        {showOutput ? (
          <>
            <div
              className="tazlo-sql-splitter"
              role="separator"
              aria-orientation={beside ? "vertical" : "horizontal"}
              tabIndex={0}
              onPointerDown={onSplitterDown}
              onKeyDown={onSplitterKey}
            />
            <div className="tazlo-sql-output" style={beside ? { width: outputCollapsed ? 28 : size } : { height: outputCollapsed ? 28 : size }}>
              <OutputArea id={id} onGoTo={goTo} onSelectResult={markSource} port={() => portRef.current} connectionId={connection?.id ?? null} outline={outline} />
            </div>
          </>
        ) : null}
      </div>
      <StatusLine id={id} connection={connection} classification={cls} />
    </div>
  );
}

// Its own component: a caret move redraws the chain, not the window.
function Breadcrumbs({ id, outline, offsetOf, onGoTo }: { id: string; outline: OutlineSymbol[]; offsetOf(line: number, column: number): number; onGoTo(s: OutlineSymbol): void }) {
  const line = useSqlField(id, "cursorLine") ?? 1;
  const column = useSqlField(id, "cursorColumn") ?? 1;
  const chain = symbolsAt(outline, offsetOf(line, column));
  return (
    <nav className="tazlo-breadcrumbs" aria-label="Current function or block">
      {chain.length === 0 ? (
        <span className="tazlo-breadcrumbs-none">Outside a function or block</span>
      ) : (
        chain.map((s, i) => (
          <span key={`${s.start}-${i}`}>
            {i > 0 ? <span className="tazlo-breadcrumbs-sep"> › </span> : null}
            <button className="tazlo-link" title={`Go to ${s.name}`} onClick={() => onGoTo(s)}>
              {s.name} <span className="tazlo-outline-detail">{s.detail}</span>
            </button>
          </span>
        ))
      )}
    </nav>
  );
}

function ExecutedBar({ id }: { id: string }) {
  const page = useSqlField(id, "executedPage");
  if (!page) return null;
  const status = page.status === "success" ? "Succeeded" : page.status === "failed" ? "Failed" : "Cancelled";
  return (
    <div className="tazlo-executed-bar">
      Executed query {page.index + 1} of {page.total} · {new Date(page.at).toLocaleString()} · {status} · your code is kept aside
      <button onClick={() => runRouted("editor.previousExecuted")}>Previous</button>
      <button title="Next executed query (after the newest: your code)" onClick={() => runRouted("editor.nextExecuted")}>
        Next
      </button>
      <button data-command="editor.backToMyCode" onClick={() => runRouted("editor.backToMyCode")}>Back to my code</button>
      <button data-command="editor.keepExecuted" title="Keep this query (your earlier code stays in Undo)" onClick={() => runRouted("editor.keepExecuted")}>
        Keep this query
      </button>
    </div>
  );
}

function editorMenu(port: EditorPort): MenuEntry[] {
  const sel = port.getSelection();
  const has = sel.end > sel.start;
  const item = (label: string, cmd: string, disabled = false): MenuEntry => ({ kind: "item", label, shortcut: shortcut(cmd), disabled, action: () => runRouted(cmd) });
  return [
    item("Cut", "editor.cut", !has),
    item("Copy", "editor.copy", !has),
    item("Paste", "editor.paste"),
    { kind: "item", label: "Select All", shortcut: "Ctrl+A", action: () => port.runAction("editor.action.selectAll") },
    { kind: "separator" },
    item("Execute Current Statement", "editor.runStatement"),
    ...(has ? [item("Execute Selection", "editor.runSelection")] : []),
    item("Run as Script", "editor.runScript"),
    item("Recall Statements…", "edit.recallStatements"),
    item("Explain Plan", "editor.explainPlan"),
    ...(assistant().optimizerAvailable() ? [item("Optimize with AI", "editor.optimizeAi")] : []),
    item(has ? "Convert Selection to Lookup Form" : "Convert to Lookup Form", "editor.convertToLookupForm"),
    { kind: "separator" },
    item("Format Current Statement", "editor.formatStatement"),
    ...(has ? [item("Format Selection", "editor.formatSelection")] : []),
    item("Format Case Only", "editor.formatCaseOnly"),
    item("Toggle Comment", "editor.toggleComment"),
    ...(has
      ? [
          { kind: "item" as const, label: "Upper Case", action: () => port.runAction("editor.action.transformToUppercase") },
          { kind: "item" as const, label: "Lower Case", action: () => port.runAction("editor.action.transformToLowercase") },
          { kind: "item" as const, label: "Title Case", action: () => port.runAction("editor.action.transformToTitlecase") },
        ]
      : []),
    { kind: "separator" },
    item("Toggle Bookmark", "editor.toggleBookmark"),
    item("Add to Templates…", "file.addToTemplates"),
  ];
}
