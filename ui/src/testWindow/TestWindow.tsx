// The Test Window: toolbar, target bar, the test script (and the code of the
// routines the debugger entered), the result line and the panels.
import { useEffect, useMemo, useRef, useState } from "react";
import { openContextMenu, type MenuEntry } from "../shell/services/contextMenu";
import { dragPaneShare, stepPaneShare } from "../shell/services/paneSplitter";
import { commandOfEvent } from "../commands/keyResolver";
import { currentShortcut } from "../commands/registry";
import { breakpoints, debug, useBreakpoints, useDebugSession } from "../debugger/app";
import { DebuggerPanel } from "../debugger/Sections";
import { sameRoutine } from "../debugger/types";
import { localOps } from "../programUnit/debugOps";
import { connectionOf, openProgramUnit } from "../programUnit/actions";
import type { WindowViewProps } from "../shell/main/WindowArea";
import { getPreference } from "../shell/preferenceSource";
import { registerWindowCommands, runCommand } from "../shell/services/commands";
import { monaco } from "../editor/monaco";
import { sqlWindows, useSqlField } from "../worksheet/store";
import { bridge } from "../programUnit/install";
import { ensureSession, generatedOf, loadTargets, regenerate, scriptModel, targetOf } from "./actions";
import { casesOf, loadCase, runTestCommand } from "./commands";
import type { TestCase } from "./testCases";
import { extraBinds, familyOf, targetKey, type TestResult } from "./script";
import { clampPanelShare, freshTest, PANEL_SHARE, tests, useTest, type TestRecord, type TestTab } from "./store";
import { formatOfFamily } from "./dateFormat";
import { DatePicker, PopOutDialog, RowsTable, ValueDialog } from "./ValueDialogs";
import "./testWindow.css";

function runRouted(id: string): void {
  void runCommand(id);
}

const tip = (label: string, id: string) => {
  const k = currentShortcut(id, getPreference);
  return k ? `${label} (${k})` : label;
};

const TABS: [TestTab, string][] = [["variables", "Variables"], ["debugger", "Debugger"], ["output", "Notices"], ["profile", "Profiler"]];

export function TestWindow({ window: w, connection, visible }: WindowViewProps) {
  const id = w.id;
  useMemo(() => {
    sqlWindows.getOrCreate(id, "");
    if (!tests.get(id)) {
      const st = (w.start ?? {}) as Record<string, unknown>;
      const text = (k: string) => (typeof st[k] === "string" ? (st[k] as string) : "");
      tests.set(id, freshTest({ owner: text("owner"), name: text("name"), type: text("type") === "PROCEDURE" ? "PROCEDURE" : "FUNCTION", signature: text("signature") || null }, st.free === true));
    }
  }, [id]);
  const rec = useTest(id)!;
  const session = useDebugSession();
  const bps = useBreakpoints();
  const sid = useSqlField(id, "sid");
  const tx = useSqlField(id, "transactionOpen");
  const state = useSqlField(id, "executionState");
  const host = useRef<HTMLDivElement>(null);
  const editorRef = useRef<monaco.editor.IStandaloneCodeEditor | null>(null);
  const deco = useRef<monaco.editor.IEditorDecorationsCollection | null>(null);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!connection) return;
    void ensureSession(id);
    const r = tests.get(id);
    if (r && !r.free && r.targets === null) void loadTargets(id);
  }, [id, connection?.id]);

  useEffect(() => {
    const model = scriptModel(id);
    const editor = monaco.editor.create(host.current!, {
      model, theme: "tazlo-light", automaticLayout: true, glyphMargin: true, minimap: { enabled: false }, fontSize: 13, scrollBeyondLastLine: false, fixedOverflowWidgets: true,
      contextmenu: false,
    });
    editorRef.current = editor;
    deco.current = editor.createDecorationsCollection();
    const offText = model.onDidChangeContent(() => {
      const r = tests.get(id);
      if (!r || r.shownSource) return;
      const text = model.getValue();
      if (r.free) tests.patch(id, { block: text });
      else if (text !== generatedOf(r).block) tests.patch(id, { block: text, blockEdited: true });
    });
    const offMouse = editor.onMouseDown((e) => {
      const T = monaco.editor.MouseTargetType;
      const line = e.target.position?.lineNumber;
      if (!line || (e.target.type !== T.GUTTER_GLYPH_MARGIN && !(e.target.type === T.GUTTER_LINE_NUMBERS && e.event.altKey))) return;
      const r = tests.get(id);
      const src = r?.sources.find((s) => srcKey(s) === r.shownSource);
      if (!src) {
        runTestCommand(id, "programUnit.toggleBreakpoint", () => editor);
        return;
      }
      breakpoints.toggle(src.owner, src.name, src.unitType, line, editor.getModel()?.getLineContent(line) ?? "");
      void debug.sync();
    });
    const offMenu = editor.onContextMenu((e) => {
      const r = tests.get(id);
      if (r) openContextMenu(e.event.posx, e.event.posy, editorMenu(id, editor, r));
    });
    const onKey = (e: KeyboardEvent) => {
      const cmd = commandOfEvent("plsqlTest", e);
      if (!cmd) return;
      e.preventDefault();
      e.stopPropagation();
      runRouted(cmd);
    };
    const el = host.current!.closest(".tazlo-tw-window") as HTMLElement;
    el.addEventListener("keydown", onKey, true);
    return () => {
      el.removeEventListener("keydown", onKey, true);
      offText.dispose();
      offMouse.dispose();
      offMenu.dispose();
      editor.dispose();
      editorRef.current = null;
    };
  }, [id]);

  useEffect(() => registerWindowCommands(id, (cmd) => runTestCommand(id, cmd, () => editorRef.current)), [id]);
  useEffect(() => {
    if (visible) editorRef.current?.focus();
  }, [visible]);

  // the routine the debugger stands in gets a tab of its own, shown
  const mine = !!session && session.windowId === id && (session.phase === "paused" || session.phase === "running");
  const at = mine ? (session!.phase === "paused" ? session!.frames[session!.selectedFrame] ?? session!.location : session!.location) : null;
  useEffect(() => {
    if (!at) return;
    const key = srcKey(at);
    const r = tests.get(id);
    if (!r) return;
    if (r.sources.some((s) => srcKey(s) === key)) {
      if (r.shownSource !== key) tests.patch(id, { shownSource: key });
      return;
    }
    void debug.host.source(at).then((text) => {
      tests.patch(id, (x) => ({
        sources: x.sources.some((s) => srcKey(s) === key) ? x.sources : [...x.sources, { owner: at.owner, name: at.name, unitType: at.unitType, text: text ?? `-- The source of ${at.owner}.${at.name} could not be read.\n` }],
        shownSource: key,
      }));
    });
  }, [at?.owner, at?.name, at?.unitType, mine]);

  // the shown text: the script or an entered routine's code
  const shown = rec.sources.find((s) => srcKey(s) === rec.shownSource) ?? null;
  useEffect(() => {
    const editor = editorRef.current;
    if (!editor) return;
    if (shown) {
      const uri = monaco.Uri.from({ scheme: "tazlo", authority: "test-window", path: `/${encodeURIComponent(id)}`, fragment: `src:${shown.owner}.${shown.name}.${shown.unitType}` });
      const m = monaco.editor.getModel(uri) ?? monaco.editor.createModel(shown.text, "tazlo-sql", uri);
      if (editor.getModel() !== m) editor.setModel(m);
    } else if (editor.getModel() !== scriptModel(id)) editor.setModel(scriptModel(id));
    editor.updateOptions({ readOnly: !!shown || mine });
  }, [shown?.owner, shown?.name, shown?.unitType, mine]);

  // breakpoints and the execution line in the shown routine
  useEffect(() => {
    const editor = editorRef.current;
    if (!editor || !deco.current) return;
    const list: monaco.editor.IModelDeltaDecoration[] = [];
    if (shown) {
      for (const b of bps) {
        if (!sameRoutine(b, shown)) continue;
        list.push({ range: new monaco.Range(b.line, 1, b.line, 1), options: { glyphMarginClassName: `tazlo-pu-breakpoint ${b.enabled ? "enabled" : "disabled"}`, isWholeLine: true, className: b.enabled ? "tazlo-pu-breakpoint-line" : undefined } });
      }
      if (at && sameRoutine(at, shown)) {
        list.push({ range: new monaco.Range(at.line, 1, at.line, 1), options: { isWholeLine: true, className: "tazlo-pu-execution-line", linesDecorationsClassName: "tazlo-pu-execution-arrow" } });
        editor.revealLineInCenterIfOutsideViewport(at.line);
      }
    }
    deco.current.set(list);
  }, [bps, shown, at?.line, at?.name]);

  const target = targetOf(rec);
  const paused = mine && session!.phase === "paused";
  const running = state === "executing" || state === "cancelling";
  const active = debug.isActive(id);
  const detached = bridge.opened && bridge.owner === id;
  const g = generatedOf(rec);
  const extras = extraBinds(rec.free || rec.blockEdited ? rec.block : g.block, g);
  const last = rec.results[0] ?? null;
  const ops = localOps(id);
  const btn = (cmd: string, label: string, title: string, disabled = false) => (
    <button data-command={cmd} disabled={disabled} title={tip(title, cmd)} onClick={() => runRouted(cmd)}>{label}</button>
  );
  const call = (what: string, label: string, title: string, disabled = false) => (
    <button data-test={what} disabled={disabled} title={title} onClick={() => void runTestCommand(id, what, () => editorRef.current)}>{label}</button>
  );
  const noRun = running || active || (!rec.free && !target) || !connection;
  const setShare = (n: number) => tests.patch(id, { panelShare: clampPanelShare(n), panelMaximized: false });
  const onSplitterDown = (e: React.MouseEvent<HTMLElement>) => dragPaneShare(e, root.current?.getBoundingClientRect(), setShare);
  const onSplitterKey = (e: React.KeyboardEvent) => void stepPaneShare(e, rec.panelShare, root.current?.getBoundingClientRect().height ?? 0, setShare);
  return (
    <div className={`tazlo-tw-window${rec.panelMaximized ? " tazlo-tw-maximized" : ""}`} ref={root} data-window-id={id} data-test-unit={rec.free ? "" : `${rec.ref.owner}.${rec.ref.name}`}>
      <div className="tazlo-tw-toolbar" role="toolbar">
        {btn("session.run", "Execute", "Execute the test script", noRun)}
        {btn("programUnit.debug", paused ? "Resume" : "Debug", paused ? "Resume" : rec.free ? "Debug the test script (stops on its first line)" : "Debug the test script", !paused && noRun)}
        {btn("programUnit.stepInto", "Step Into", "Step Into", !paused)}
        {btn("programUnit.stepOver", "Step Over", "Step Over", !paused)}
        {btn("programUnit.stepOut", "Step Out", "Step Out", !paused)}
        {btn("programUnit.runToCursor", "Run to Cursor", "Run to cursor (before debugging: in the code of the tested procedure)")}
        {btn("programUnit.stop", "Stop", active ? "Stop debugging" : "Stop the running test", !active && !running)}
        {btn("programUnit.showExecutionPoint", "Execution Point", "Show execution point")}
        {btn("programUnit.toggleBreakpoint", "Breakpoint", "Toggle breakpoint (in a unit's code)", !shown)}
        {btn("programUnit.profile", "Profile", "Profile: the functions the test runs, with their calls and times", noRun)}
        {call("test.setup", "Setup…", "SQL to run before and after the test")}
        {!rec.free ? call("test.showCode", "Show Code", "Show the code of the tested procedure (set breakpoints, Run to Cursor)") : null}
        {!rec.free ? call("test.editUnit", "Edit Unit", "Edit the unit (Program Unit Window)") : null}
        {call("test.saveFile", "Save Test…", "Save the test to a file")}
        {btn("test.openFile", "Open Test…", "Open a saved test")}
        <label title="Show the notices the test raises (RAISE NOTICE) in the Notices tab">
          <input type="checkbox" checked={rec.dbmsOutput} onChange={(e) => tests.patch(id, { dbmsOutput: e.target.checked })} /> Notices
        </label>
        {btn("editor.commit", "Commit", "Commit", !tx)}
        {btn("editor.rollback", "Rollback", "Rollback", !tx)}
      </div>
      <div className="tazlo-tw-header">
        {rec.free ? (
          <><strong>Test script</strong> <span className="tazlo-pu-badge" title="A blank Test Window: your own SQL, run with the search_path of your connection">your own SQL</span></>
        ) : (
          <><strong>Test of {rec.ref.owner}.{rec.ref.name}</strong> <span>{rec.ref.type.toLowerCase()}</span></>
        )}
        {!rec.free && rec.blockEdited ? <span className="tazlo-pu-warn" title="The test script was changed by hand: it is run as it is (Reset script brings back the generated one)">Script edited</span> : null}
        {tx ? <span className="tazlo-pu-warn">Uncommitted</span> : null}
        <span data-part="pid">{sid ? `PID ${sid}` : ""}</span>
      </div>
      {!rec.free ? (
        <div className="tazlo-tw-targets">
          <label>Test{" "}
            <select value={rec.targetKey ?? ""} onChange={(e) => { tests.patch(id, { targetKey: e.target.value }); regenerate(id); }}>
              {rec.targets === null ? <option value="">Loading…</option> : rec.targets.length === 0 ? <option value="">No callable members</option> : null}
              {(rec.targets ?? []).map((t) => <option key={targetKey(t)} value={targetKey(t)}>{`${rec.ref.name} (${t.signature || "no parameters"})`}</option>)}
            </select>
          </label>
          {call("test.reloadSignatures", "Reload signatures", "Reload signatures")}
          <CasePicker id={id} />
          {call("test.saveCase", "Save test case", "Save test case", !target)}
          {call("test.deleteCase", "Delete test case", "Delete test case", !rec.testCaseId)}
          {call("test.resetScript", "Reset script", "Reset script", !rec.blockEdited)}
          {call("test.copyScript", "Copy", "Copy the test script (values written in)")}
          {call("test.openSql", "Open in SQL Window", "Open the test script in a SQL Window")}
        </div>
      ) : null}
      {rec.setupOpen ? (
        <div className="tazlo-tw-setup">
          <label>Before the test (SQL, statements separated with ;)<textarea data-setup="pre" value={rec.pre} onChange={(e) => tests.patch(id, { pre: e.target.value })} /></label>
          <label>After the test<textarea data-setup="post" value={rec.post} onChange={(e) => tests.patch(id, { post: e.target.value })} /></label>
        </div>
      ) : null}
      <div className="tazlo-tw-sourcetabs" role="tablist">
        <button role="tab" aria-selected={!shown} onClick={() => tests.patch(id, { shownSource: "" })}>Test script</button>
        {rec.sources.map((s) => (
          <span key={srcKey(s)} className="tazlo-tw-srctab">
            <button role="tab" data-source={`${s.owner}.${s.name}`} aria-selected={rec.shownSource === srcKey(s)} title={`${s.owner}.${s.name} (${s.unitType.toLowerCase()}), as the debugger runs it`} onClick={() => tests.patch(id, { shownSource: srcKey(s) })}>
              {s.name}{at && sameRoutine(at, s) ? " ▶" : ""}
            </button>
            {!(at && sameRoutine(at, s)) ? <button className="tazlo-link" title="Close" onClick={() => tests.patch(id, (x) => ({ sources: x.sources.filter((o) => o !== s), shownSource: x.shownSource === srcKey(s) ? "" : x.shownSource }))}>×</button> : null}
          </span>
        ))}
        <span className="tazlo-muted">
          {shown ? "Read-only: the unit's code as it runs. Click the margin to set a breakpoint." : rec.free ? "Your own SQL: each :name gets a row in Variables, and a column of the result with its name shows it after the run." : rec.blockEdited ? "Edited script: it runs as it is." : "Generated from the values below; you can edit it, and :binds you add get a row in Variables."}
        </span>
      </div>
      <div className="tazlo-tw-editor" ref={host} />
      {rec.warning ? <div className="tazlo-pu-warn" data-part="warning">{rec.warning} <button className="tazlo-link" onClick={() => tests.patch(id, { warning: null })}>Hide</button></div> : null}
      <ResultLine r={last} onNotices={() => tests.patch(id, { testTab: "output" })} />
      <div className="tazlo-pu-splitter" role="separator" aria-orientation="horizontal" aria-label="Panel height" aria-valuenow={Math.round(rec.panelShare)}
        aria-valuemin={15} aria-valuemax={85} tabIndex={0} data-part="splitter" title="Drag to resize the panels; double-click for the default height"
        onMouseDown={onSplitterDown} onKeyDown={onSplitterKey} onDoubleClick={() => setShare(PANEL_SHARE)} />
      <div className="tazlo-tw-tabs" role="tablist">
        {TABS.map(([t, label]) => (
          <button key={t} role="tab" data-tab={t} aria-selected={rec.testTab === t} onClick={() => { tests.patch(id, { testTab: t }); if (t === "profile" && rec.profilerReady === "unknown") void runTestCommand(id, "test.checkProfiler", () => null); }}>
            {label}{t === "debugger" && paused ? " (paused)" : ""}{t === "output" && rec.dbmsOutput && last?.dbmsOutput.length ? ` (${last.dbmsOutput.length})` : ""}
          </button>
        ))}
        <button className="tazlo-tw-maximize" data-part="maximize" title={rec.panelMaximized ? "Restore the panels' height" : "Maximise the panels"}
          onClick={() => tests.patch(id, (x) => ({ panelMaximized: !x.panelMaximized }))}>{rec.panelMaximized ? "Restore" : "Maximise"}</button>
      </div>
      <div className="tazlo-tw-panel" data-panel={rec.testTab} style={rec.panelMaximized ? undefined : { height: `${rec.panelShare}%` }}>
        {rec.testTab === "variables" ? (
          <VariablesGrid id={id} extras={extras} />
        ) : rec.testTab === "debugger" ? (
          detached ? (
            <p className="tazlo-muted">The debugger is in its own window. <button onClick={() => void bridge.closeWindow()}>Dock</button></p>
          ) : (
            <DebuggerPanel v={{ remote: false, windowId: id, session: debug.state, breakpoints: bps, connected: !!connectionOf(id), ops, detach: () => void bridge.detach(id) }} />
          )
        ) : rec.testTab === "output" ? (
          <pre className="tazlo-tw-notices">{rec.notices.length ? rec.notices.join("\n") : "No notices."}</pre>
        ) : (
          <ProfilerTab id={id} />
        )}
      </div>
    </div>
  );
}

function editorMenu(id: string, editor: monaco.editor.IStandaloneCodeEditor, r: TestRecord): MenuEntry[] {
  const sel = editor.getSelection();
  const has = !!sel && !sel.isEmpty();
  const s = debug.state;
  const paused = !!s && s.windowId === id && s.phase === "paused";
  const item = (label: string, cmd: string, disabled = false): MenuEntry => ({ kind: "item", label, shortcut: currentShortcut(cmd, getPreference), disabled, action: () => runRouted(cmd) });
  const own = (label: string, what: string): MenuEntry => ({ kind: "item", label, action: () => void runTestCommand(id, what, () => editor) });
  const action = (label: string, act: string, disabled = false): MenuEntry => ({ kind: "item", label, disabled, action: () => { editor.focus(); editor.trigger("menu", act, null); } });
  const t = targetOf(r);
  return [
    item("Execute", "session.run"),
    item(paused ? "Resume" : "Debug", "programUnit.debug"),
    item("Profile", "programUnit.profile"),
    { kind: "separator" },
    action("Cut", "editor.action.clipboardCutAction", !has || editor.getOption(monaco.editor.EditorOption.readOnly)),
    action("Copy", "editor.action.clipboardCopyAction", !has),
    { kind: "item", label: "Paste", disabled: editor.getOption(monaco.editor.EditorOption.readOnly), action: () => { editor.focus(); void navigator.clipboard.readText().then((x) => editor.trigger("menu", "type", { text: x })); } },
    action("Comment / Uncomment", "editor.action.commentLine", editor.getOption(monaco.editor.EditorOption.readOnly)),
    { kind: "separator" },
    item("Toggle Breakpoint", "programUnit.toggleBreakpoint"),
    item("Run to Cursor", "programUnit.runToCursor"),
    item("Evaluate", "programUnit.evaluate"),
    item("Add Watch", "programUnit.addWatch"),
    item("Find Execution Point", "programUnit.showExecutionPoint"),
    ...(!r.free ? [
      { kind: "separator" as const },
      own(t ? `Show Code of ${r.ref.name}${t.member ? `.${t.member}` : ""}` : "Show Code of the Tested Procedure", "test.showCode"),
      own("Edit the Unit", "test.editUnit"),
    ] : []),
  ];
}

export const srcKey = (s: { owner: string; name: string; unitType: string }) => `${s.owner}.${s.name}.${s.unitType}`;

function CasePicker({ id }: { id: string }) {
  const rec = useTest(id)!;
  const [list, setList] = useState<TestCase[]>([]);
  useEffect(() => {
    void casesOf(id).then(setList, () => setList([]));
  }, [id, rec.testCaseId, rec.targets]);
  return (
    <label>Test case{" "}
      <select data-test="case" value={rec.testCaseId ?? ""} onChange={(e) => void loadCase(id, e.target.value)}>
        <option value="">(not saved)</option>
        {list.map((c) => <option key={c.id} value={c.id}>{c.name}</option>)}
      </select>
    </label>
  );
}

const cursorLabel = (key: string) => (key === "@result" ? "Return value" : key);

function ResultLine({ r, onNotices }: { r: TestResult | null; onNotices: () => void }) {
  const [popped, setPopped] = useState<string | null>(null);
  if (!r) return null;
  const word = r.status === "success" ? "Completed" : r.status === "cancelled" ? "Cancelled" : "Failed";
  const how = r.mode === "run" ? "run" : r.mode === "debug" ? "debug run" : "profiled";
  // the outputs' cursors in their order, the return value's last
  const keys = Object.keys(r.cursors).sort((a, b) => Number(a === "@result") - Number(b === "@result"));
  const shown = popped ? r.cursors[popped] : undefined;
  return (
    <div className={`tazlo-tw-result tazlo-tw-${r.status}`} data-result={r.status}>
      <strong>{word}</strong> · {(r.durationMs / 1000).toFixed(3)} s · {new Date(r.at).toLocaleTimeString()} · {how}
      {r.transactionOpen ? " · uncommitted changes" : ""}
      {r.dbmsOutput.length ? <> · <button className="tazlo-link" onClick={onNotices}>Notices ({r.dbmsOutput.length} line{r.dbmsOutput.length === 1 ? "" : "s"})</button></> : null}
      {r.error ? <div className="tazlo-tw-error">{r.error}</div> : null}
      {keys.map((key) => {
        const cur = r.cursors[key];
        return (
          <div className="tazlo-tw-cursor" data-cursor={key} key={key}>
            <div>{cursorLabel(key)}{cur.error ? "" : ` · ${cur.rows.length} row(s)${cur.truncated ? ` (the first ${cur.rows.length} were read)` : ""}`}
              {cur.rows.length ? <> <button className="tazlo-link" data-part="pop-out" title="Show the rows in a large dialog" onClick={() => setPopped(key)}>Pop out</button></> : null}
            </div>
            {cur.error ? <div className="tazlo-tw-error">{cur.error}</div> : cur.rows.length ? <RowsTable cur={cur} /> : <p className="tazlo-muted">No rows.</p>}
          </div>
        );
      })}
      {popped && shown ? <PopOutDialog title={cursorLabel(popped)} cur={shown} onClose={() => setPopped(null)} /> : null}
    </div>
  );
}

function VariablesGrid({ id, extras }: { id: string; extras: string[] }) {
  const rec = useTest(id)!;
  const t = targetOf(rec);
  const last = rec.results[0];
  const before = rec.results[1];
  const [shownValue, setShownValue] = useState<{ name: string; value: string | null } | null>(null);
  const [picking, setPicking] = useState<string | null>(null);
  const dateFormat = String(getPreference("programUnit.testDateFormat") ?? "") || "YYYY-MM-DD HH24:MI:SS";
  // a value after the run: opens in full; new after a successful run, it is marked
  const after = (name: string, label: string, v: string | null | undefined, was: string | null | undefined) => {
    if (v === undefined) return <td data-after={name} />;
    const fresh = last?.status === "success" && (!before || before.status !== "success" || was !== v);
    return (
      <td data-after={name} className={fresh ? "tazlo-tw-changed" : undefined} data-changed={fresh ? "" : undefined}>
        <button className="tazlo-link tazlo-tw-after" title={fresh ? "New after this run · click to see the whole value" : "Click to see the whole value"}
          onClick={() => setShownValue({ name: label, value: v })}>{v === null ? "NULL" : v.length > 200 ? `${v.slice(0, 200)}…` : v}</button>
      </td>
    );
  };
  // a cursor's rows are under the last result: its button scrolls to them
  const rowsOf = (key: string) => {
    const cur = last?.cursors[key];
    if (!cur) return null;
    return (
      <td data-after={key}>
        <button className="tazlo-link" data-rows={key} onClick={() => document.querySelector(`[data-window-id="${id}"] [data-cursor="${CSS.escape(key)}"]`)?.scrollIntoView({ block: "nearest" })}>
          {cur.error ? "Rows (error)" : `Rows · ${cur.rows.length} row(s)${cur.truncated ? "+" : ""}`}
        </button>
      </td>
    );
  };
  const setValue = (name: string, p: Partial<{ value: string; isNull: boolean }>) => {
    tests.patch(id, (r) => ({ values: { ...r.values, [name]: { ...(r.values[name] ?? { value: "", isNull: true }), ...p } } }));
    regenerate(id);
  };
  const setExtra = (name: string, p: Partial<{ value: string; isNull: boolean }>) =>
    tests.patch(id, (r) => ({ scriptValues: { ...r.scriptValues, [name]: { ...(r.scriptValues[name] ?? { value: "", isNull: true }), ...p } } }));
  if (!rec.free && !t) return <p className="tazlo-muted">{rec.targets === null ? "Reading the signature…" : "This unit has no procedure or function that can be called."}</p>;
  const params = t?.parameters ?? [];
  if (!params.length && !extras.length && !(t?.kind === "FUNCTION"))
    return <p className="tazlo-muted">{rec.free ? "No variables: write :name in the script (for example :result := my_function(:p_id);) and it gets a row here." : "No parameters."}</p>;
  return (
    <>
    <table className="tazlo-tw-grid">
      <thead><tr><th>Name</th><th>Mode</th><th>Type</th><th>NULL</th><th>Value</th><th>After the run</th></tr></thead>
      <tbody>
        {params.map((p) => {
          const v = rec.values[p.name] ?? { value: "", isNull: true };
          const input = p.mode !== "OUT";
          const fam = familyOf(p.declareType);
          const complex = fam === "complex" && !p.cursor;
          return (
            <tr key={p.name} data-param={p.name}>
              <td title={p.defaulted ? "Has a DEFAULT: leave NULL to use it" : undefined}>{p.name}{p.defaulted ? " (default)" : ""}</td>
              <td>{p.mode}</td>
              <td>{p.declareType}</td>
              <td>{input && !complex ? <input type="checkbox" data-null={p.name} checked={v.isNull} onChange={(e) => setValue(p.name, { isNull: e.target.checked })} /> : null}</td>
              <td>
                {!input ? "—" : complex ? <span className="tazlo-muted">Passed as NULL: write its value into the test script</span> : fam === "boolean" ? (
                  <select data-value={p.name} value={v.isNull ? "" : v.value} onChange={(e) => setValue(p.name, { value: e.target.value, isNull: e.target.value === "" })}>
                    <option value="" /><option value="TRUE">TRUE</option><option value="FALSE">FALSE</option>
                  </select>
                ) : fam === "date" || fam === "timestamp" ? (
                  <span className="tazlo-tw-datefield">
                    <input data-value={p.name} value={v.value} placeholder={formatOfFamily(fam, dateFormat)} onChange={(e) => setValue(p.name, { value: e.target.value, isNull: false })} />
                    <button data-pick-date={p.name} title="Pick a date" aria-haspopup="dialog" onClick={() => setPicking(picking === p.name ? null : p.name)}>📅</button>
                    {picking === p.name ? (
                      <DatePicker value={v.value} format={formatOfFamily(fam, dateFormat)} withTime={fam === "timestamp"} onClose={() => setPicking(null)}
                        onPick={(text) => { setValue(p.name, { value: text, isNull: false }); setPicking(null); }} />
                    ) : null}
                  </span>
                ) : (
                  <input data-value={p.name} value={v.value} placeholder={fam === "number" ? "number" : fam === "timestampTz" ? "… .FF +HH:MM" : fam === "raw" ? "hexadecimal" : ""} inputMode={fam === "number" ? "decimal" : undefined}
                    onChange={(e) => setValue(p.name, { value: e.target.value, isNull: false })} />
                )}
              </td>
              {last && p.mode !== "IN" ? rowsOf(p.name) ?? after(p.name, p.name, last.outValues[p.name], before?.outValues[p.name]) : <td data-after={p.name} />}
            </tr>
          );
        })}
        {t?.kind === "FUNCTION" ? (
          <tr data-param="@result"><td>Return value</td><td>RETURN</td><td>{t.returnType ?? "?"}</td><td /><td />
            {rowsOf("@result") ?? (last ? after("@result", "Return value", last.returnValue, before?.returnValue) : <td data-after="@result" />)}</tr>
        ) : null}
        {extras.map((n) => {
          const v = rec.scriptValues[n] ?? { value: "", isNull: true };
          return (
            <tr key={n} data-param={`:${n}`}>
              <td>:{n}</td><td>IN / OUT</td><td>bind (text)</td>
              <td><input type="checkbox" checked={v.isNull} onChange={(e) => setExtra(n, { isNull: e.target.checked })} /></td>
              <td><input data-value={`:${n}`} value={v.value} onChange={(e) => setExtra(n, { value: e.target.value, isNull: false })} /></td>
              {last ? after(`:${n}`, `:${n}`, last.scriptValues[n], before?.scriptValues[n]) : <td data-after={`:${n}`} />}
            </tr>
          );
        })}
      </tbody>
    </table>
    {shownValue ? <ValueDialog name={shownValue.name} value={shownValue.value} onClose={() => setShownValue(null)} /> : null}
    </>
  );
}

function ProfilerTab({ id }: { id: string }) {
  const rec = useTest(id)!;
  const p = rec.profile;
  return (
    <div className="tazlo-tw-profiler">
      <div className="tazlo-dbg-row">
        <button data-test="profile" title="Profile the selected target" disabled={!connectionOf(id) || rec.profilerReady === "refused"} onClick={() => runRouted("programUnit.profile")}>Profile</button>
        <span className="tazlo-muted">
          {rec.profilerReady === "checking" ? "Checking the function statistics…" : p ? `${new Date(p.at).toLocaleTimeString()} · ${p.functions.length} routine(s) · ${p.totalMs.toFixed(1)} ms in them` : "Profile runs the test and lists the functions and procedures it ran, with their calls and times (PostgreSQL's function statistics)."}
        </span>
      </div>
      {rec.profilerReady === "refused" && rec.profilerError ? <div role="alert" className="tazlo-pu-warn" data-part="profiler-refusal">{rec.profilerError}</div> : null}
      {p ? (
        p.functions.length === 0 ? <p className="tazlo-muted">The test ran no function or procedure of PL/pgSQL or SQL (built-in functions are not counted).</p> : (
          <table className="tazlo-tw-grid">
            <thead><tr><th>Routine</th><th>Calls</th><th title="Time in the routine and the routines it called">Total (ms)</th><th title="Time in the routine itself">Own (ms)</th><th>Share of own time</th></tr></thead>
            <tbody>
              {p.functions.map((f, i) => {
                const share = (f.selfMs / Math.max(0.001, p.totalMs)) * 100;
                return (
                  <tr key={i} data-profiled={`${f.owner}.${f.name}`} title="Double-click to open its code"
                    onDoubleClick={() => void openProgramUnit({ owner: f.owner, name: f.name, type: f.type === "PROCEDURE" ? "PROCEDURE" : "FUNCTION", signature: f.signature }, { line: 1, reuse: false })}>
                    <td>{f.owner}.{f.name}({f.signature})</td><td>{f.calls}</td><td>{f.totalMs.toFixed(3)}</td><td>{f.selfMs.toFixed(3)}</td>
                    <td><div className="tazlo-tw-bar" style={{ width: `${Math.min(100, share)}%` }} /> {share.toFixed(1)}%</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )
      ) : null}
    </div>
  );
}
