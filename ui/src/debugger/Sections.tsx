// The debugger's sections: toolbar with its status line, Variables,
// Watches, Call Stack and Breakpoints. The same components draw the main
// window's panes (local operations) and the debugger window (remote ones).
import { useState } from "react";
import { currentShortcut } from "../commands/registry";
import { getPreference } from "../shell/preferenceSource";
import { prompt, showMessage } from "../shell/services/dialogs";
import { showError } from "../shell/services/messages";
import type { PaneOps } from "./bridge";
import { typedValue } from "./client";
import type { Breakpoint, SessionState } from "./types";
import "./debugger.css";

export interface DebuggerView {
  remote: boolean;
  windowId: string;
  session: SessionState | null;
  breakpoints: Breakpoint[];
  connected: boolean;
  ops: PaneOps;
  detach?: () => void;
}

const PHASE_WORDS: Record<string, string> = {
  starting: "Starting…", running: "Running", paused: "Paused", completed: "Completed", terminated: "Terminated", failed: "Failed",
};

export function statusLine(s: SessionState | null): string {
  if (!s) return "Not debugging. Press Debug in the Test Window; without breakpoints the debugger stops on the first line of the tested routine.";
  const l = s.location;
  if (s.phase === "running" && l) return `Executing ${l.owner}.${l.name} (${l.unitType.toLowerCase()}) line ${l.line}…`;
  let t = PHASE_WORDS[s.phase] ?? "Idle";
  if (s.phase === "paused" && l) t += ` at ${l.owner}.${l.name} (${l.unitType.toLowerCase()}) line ${l.line}`;
  if (s.reason) t += ` · ${s.reason}`;
  if (s.message) t += ` · ${s.message}`;
  return t;
}

const key = (id: string) => {
  const k = currentShortcut(id, getPreference);
  return k ? ` (${k})` : "";
};

/** Runs an operation; a failure shows as any other. */
function run(op: () => unknown): void {
  void Promise.resolve()
    .then(op)
    .catch((e) => showError(e));
}

export function DebuggerToolbar({ v }: { v: DebuggerView }) {
  const s = v.session;
  const paused = s?.phase === "paused";
  const active = !!s && (s.phase === "starting" || s.phase === "running" || paused);
  return (
    <div className="tazlo-dbg-toolbar" role="toolbar" aria-label="Debugger">
      <button disabled={!v.connected || s?.phase === "running" || s?.phase === "starting"} title={`${paused ? "Resume" : "Debug"}${key("programUnit.debug")}`}
        onClick={() => run(() => (paused ? v.ops.step("resume") : v.ops.debug()))}>{paused ? "Resume" : "Debug"}</button>
      <button disabled={!paused} data-dbg="stepInto" title={`Step Into${key("programUnit.stepInto")}`} onClick={() => run(() => v.ops.step("stepInto"))}>Step Into</button>
      <button disabled={!paused} data-dbg="stepOver" title={`Step Over${key("programUnit.stepOver")}`} onClick={() => run(() => v.ops.step("stepOver"))}>Step Over</button>
      <button disabled={!paused} data-dbg="stepOut" title={`Step Out${key("programUnit.stepOut")}`} onClick={() => run(() => v.ops.step("stepOut"))}>Step Out</button>
      <button disabled={!paused} title={`Run to Cursor${key("programUnit.runToCursor")}`} onClick={() => run(() => v.ops.runToCursor())}>Run to Cursor</button>
      <button disabled title="Pause: pldebugger cannot interrupt running code. Set a breakpoint, or Stop.">Pause</button>
      <button disabled={!active} data-dbg="stop" title={`Stop${key("programUnit.stop")}`} onClick={() => run(() => v.ops.stop())}>Stop</button>
      <button disabled={!paused || !s?.location} title="Show execution point" onClick={() => run(() => v.ops.selectFrame(0))}>Show execution point</button>
      <span className="tazlo-dbg-status" data-testid="debugger-status">{statusLine(s)}</span>
      <button
        disabled={!v.connected || active}
        data-dbg="attach"
        title="Attach to another session waiting in pldebugger (it ran SELECT pldbg_oid_debug(oid), then the routine, and received the notice PLDBGBREAK:n)"
        onClick={async () => {
          const id = await prompt({ title: "Attach to a session waiting in pldebugger", placeholder: "The number of its PLDBGBREAK notice" });
          if (id && id.trim()) run(() => v.ops.attach(id));
        }}
      >
        Attach…
      </button>
      {!v.remote && v.detach ? (
        <button data-dbg="detach" title="Move the debugger to its own window (for example on a second monitor)" onClick={() => v.detach!()}>Detach</button>
      ) : null}
    </div>
  );
}

export function VariablesSection({ v }: { v: DebuggerView }) {
  const s = v.session;
  const paused = s?.phase === "paused";
  const edit = async (name: string, value: string | null) => {
    const t = await prompt({ title: `New value of ${name}`, value: value ?? "", placeholder: "Text is quoted automatically; use NULL for null" });
    if (t === null) return;
    const { text, quote } = typedValue(t);
    run(() => v.ops.modifyValue(name, text, quote));
  };
  return (
    <section className="tazlo-dbg-section" data-section="variables">
      <h4>Variables{s && s.selectedFrame ? ` (frame ${s.selectedFrame})` : ""}</h4>
      {!paused ? (
        <p className="tazlo-muted">Shown while the program is paused. Hover a name in the code to see its value.</p>
      ) : s!.variables.length === 0 ? (
        <p className="tazlo-muted">No variables in scope.</p>
      ) : (
        <table>
          <tbody>
            {s!.variables.map((r) => (
              <tr key={r.name} className={r.changed ? "tazlo-dbg-changed" : undefined} title={r.changed ? "Changed by the last step" : undefined} data-variable={r.name}>
                <td className="tazlo-muted">{r.category === "parameter" ? "param" : "local"}</td>
                <td>{r.name}</td>
                <td data-value>
                  {r.value === null ? (
                    <i>NULL</i>
                  ) : (
                    <button className="tazlo-link" onClick={() => void showMessage({ title: r.name, message: r.value!, kind: "info" })}>{r.value}</button>
                  )}
                </td>
                <td>
                  <button className="tazlo-link" title="Modify value" onClick={() => void edit(r.name, r.value)}>edit</button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

export function WatchesSection({ v }: { v: DebuggerView }) {
  const s = v.session;
  const [input, setInput] = useState("");
  const [expr, setExpr] = useState("");
  const [answer, setAnswer] = useState<{ value: string | null; error: string | null } | null>(null);
  const paused = s?.phase === "paused";
  return (
    <section className="tazlo-dbg-section" data-section="watches">
      <h4>Watches</h4>
      <div className="tazlo-dbg-row">
        <input value={input} placeholder="variable, record.field or collection(3)" onChange={(e) => setInput(e.target.value)} />
        <button disabled={!s || !input.trim()} onClick={() => { run(() => v.ops.addWatch(input)); setInput(""); }}>Add watch</button>
      </div>
      <table>
        <tbody>
          {(s?.watches ?? []).map((w) => (
            <tr key={w.expression} className={w.changed ? "tazlo-dbg-changed" : undefined}>
              <td><input type="checkbox" checked={w.enabled} onChange={() => run(() => v.ops.toggleWatch(w.expression))} /></td>
              <td>{w.expression}</td>
              <td>{!w.enabled ? <i>off</i> : w.error ? <span className="tazlo-muted">{w.error}</span> : w.value === null ? <i>NULL</i> : w.value}</td>
              <td><button className="tazlo-link" title="Remove" onClick={() => run(() => v.ops.removeWatch(w.expression))}>×</button></td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="tazlo-dbg-row">
        <input value={expr} placeholder="Evaluate (paused)" onChange={(e) => setExpr(e.target.value)} />
        <button disabled={!paused} onClick={() => run(async () => setAnswer((await v.ops.evaluate(expr)) as { value: string | null; error: string | null }))}>=</button>
      </div>
      {answer ? <div className="tazlo-dbg-answer">{answer.error ? <span className="tazlo-muted">{answer.error}</span> : answer.value === null ? <i>NULL</i> : answer.value}</div> : null}
    </section>
  );
}

export function CallStackSection({ v }: { v: DebuggerView }) {
  const s = v.session;
  const paused = s?.phase === "paused";
  return (
    <section className="tazlo-dbg-section" data-section="stack">
      <h4>Call Stack</h4>
      {!paused ? (
        <p className="tazlo-muted">Shown while the program is paused.</p>
      ) : (
        <>
          <ol>
            {s!.frames.map((f, i) => (
              <li key={i} className={i === s!.selectedFrame ? "tazlo-dbg-selected" : undefined} onClick={() => run(() => v.ops.selectFrame(i))}>
                {i === 0 ? "▶ " : ""}{f.owner}.{f.name} · line {f.line}
              </li>
            ))}
          </ol>
          <button className="tazlo-link" onClick={() => run(() => v.ops.refreshValues())}>Refresh values</button>
        </>
      )}
    </section>
  );
}

function statusWord(b: Breakpoint): string {
  if (b.status === "unresolved") return "Unresolved";
  if (b.status === "invalid") return "Invalid";
  return b.enabled ? "Enabled" : "Disabled";
}

export function BreakpointsSection({ v, only }: { v: DebuggerView; only?: (b: Breakpoint) => boolean }) {
  const list = only ? v.breakpoints.filter(only) : v.breakpoints;
  const groups = [...new Set(list.map((b) => b.group).filter(Boolean))];
  const change = (id: string, fields: Partial<Breakpoint>, sync: boolean) => run(() => v.ops.changeBreakpoint(id, fields, sync));
  return (
    <section className="tazlo-dbg-section" data-section="breakpoints">
      <div className="tazlo-dbg-row">
        <span>Breakpoints ({list.length}) — click the margin next to a line number to set one; condition: variable = value; hits: stop from the n-th time</span>
        {groups.map((g) => (
          <span key={g}>
            {g}: <button className="tazlo-link" onClick={() => run(() => v.ops.setAllEnabled(true, g))}>on</button>{" "}
            <button className="tazlo-link" onClick={() => run(() => v.ops.setAllEnabled(false, g))}>off</button>
          </span>
        ))}
        <button disabled={!list.length} onClick={() => run(() => v.ops.setAllEnabled(true, null))}>Enable all</button>
        <button disabled={!list.length} onClick={() => run(() => v.ops.setAllEnabled(false, null))}>Disable all</button>
        <button disabled={!list.length} onClick={() => run(() => v.ops.removeBreakpoints(only ? list.map((b) => b.id) : "all"))}>Remove all</button>
      </div>
      {list.length === 0 ? (
        <p className="tazlo-muted">No breakpoints. Click the margin left of a line number in a Program Unit or Test Window to set one.</p>
      ) : (
        <table className="tazlo-dbg-breakpoints">
          <thead>
            <tr><th>On</th><th>Object</th><th>Line</th><th>Condition</th><th>Hits</th><th>Group</th><th>Status</th><th /></tr>
          </thead>
          <tbody>
            {list.map((b) => (
              <tr key={b.id} data-breakpoint={b.id}>
                <td><input type="checkbox" checked={b.enabled} onChange={(e) => change(b.id, { enabled: e.target.checked }, true)} /></td>
                <td><button className="tazlo-link" title="Go to the breakpoint" onClick={() => run(() => v.ops.goToBreakpoint(b))}>{b.owner}.{b.name}</button></td>
                <td>{b.line}</td>
                <td><input defaultValue={b.condition} placeholder="e.g. l_count > 10" onBlur={(e) => e.target.value !== b.condition && change(b.id, { condition: e.target.value }, false)} /></td>
                <td>
                  <input type="number" min={0} defaultValue={b.hitCount || ""} onBlur={(e) => change(b.id, { hitCount: Math.max(0, Math.floor(Number(e.target.value) || 0)) }, false)} />
                  {b.hits ? ` (${b.hits})` : ""}
                </td>
                <td><input defaultValue={b.group} onBlur={(e) => e.target.value !== b.group && change(b.id, { group: e.target.value }, false)} /></td>
                <td title={b.message ?? ""}>{statusWord(b)}</td>
                <td><button className="tazlo-link" title="Remove" onClick={() => run(() => v.ops.removeBreakpoints([b.id]))}>×</button></td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

/** Toolbar, then Variables, Watches and Call Stack side by side, then Breakpoints. */
export function DebuggerPanel({ v }: { v: DebuggerView }) {
  return (
    <div className="tazlo-dbg-panel" data-debugger-view={v.remote ? "remote" : "local"}>
      <DebuggerToolbar v={v} />
      <div className="tazlo-dbg-columns">
        <VariablesSection v={v} />
        <WatchesSection v={v} />
        <CallStackSection v={v} />
      </div>
      <BreakpointsSection v={v} />
    </div>
  );
}
