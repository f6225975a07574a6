// The Tasks window: the saved tasks, the form of the selected one with its
// schedule and command line, and the log of its last or current run.
import { useEffect, useMemo, useRef, type ReactNode } from "react";
import { CircleHelp, Copy, Plus } from "lucide-react";
import type { WindowViewProps } from "../shell/main/WindowArea";
import { openHelpTopic } from "../shell/services/helpTopics";
import { BACKUP_FORMATS } from "../pgtools/options";
import { appTasksDeps } from "./deps";
import {
  browseFile, changeSchedule, createTask, deleteTask, editTask, openTasks, refreshTasks, runNow, saveEditor, select, useTasks,
} from "./flows";
import { DAYS, DAY_LABELS, KINDS, checkEditor, commandLine, entrySubline, isChanged, kindLabel, toggleDay, type Task } from "./model";
import "../pgtools/pgtools.css";
import { unattendedPasswordWarning } from "../connection/unattended";

export const TASKS_HELP = "tasks";

function Field(p: { label: string; children: ReactNode }) {
  return (
    <label className="pg-field">
      <span className="pg-label">{p.label}</span>
      {p.children}
    </label>
  );
}

export function TasksWindow({ window: w }: WindowViewProps) {
  const deps = useMemo(() => appTasksDeps(w.id), [w.id]);
  const s = useTasks();
  useEffect(() => {
    void openTasks(deps);
  }, []);
  // runs outside this window write the file: read it on focus and every few seconds
  useEffect(() => {
    const again = () => void refreshTasks(deps);
    window.addEventListener("focus", again);
    document.addEventListener("visibilitychange", again);
    const timer = window.setInterval(again, 3000);
    return () => {
      window.removeEventListener("focus", again);
      document.removeEventListener("visibilitychange", again);
      window.clearInterval(timer);
    };
  }, [deps]);
  const logRef = useRef<HTMLPreElement>(null);
  useEffect(() => {
    const el = logRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [s.log.length]);

  const toolbar = (
    <div className="tk-toolbar" role="toolbar">
      {KINDS.map((k) => (
        <button key={k.kind} type="button" className="tazlo-button" title={`A new task: ${k.label}`} disabled={!s.tasks} onClick={() => void createTask(deps, k.kind)}>
          <Plus size={14} /> {k.label}
        </button>
      ))}
      <span className="pg-spacer" />
      <button type="button" className="tazlo-button" title="Help (F1)" aria-label="Help" onClick={() => openHelpTopic(TASKS_HELP)}>
        <CircleHelp size={14} />
      </button>
    </div>
  );
  if (!s.tasks)
    return (
      <div className="tk-window" data-help={TASKS_HELP}>
        {toolbar}
        <div className="tazlo-placeholder">Reading the tasks…</div>
      </div>
    );
  const selectedId = s.editor?.id ?? null;
  return (
    <div className="tk-window" data-help={TASKS_HELP}>
      {toolbar}
      <div className="tk-body">
        <ul className="tk-list" aria-label="Tasks">
          {s.tasks.length === 0 ? <li className="tk-entry">No tasks yet: add one above.</li> : null}
          {s.tasks.map((t) => (
            <li
              key={t.id}
              className={`tk-entry${t.id === selectedId ? " tk-selected" : ""}`}
              aria-selected={t.id === selectedId}
              data-task-id={t.id}
              onClick={() => void select(deps, t.id)}
            >
              <div><strong>{t.name}</strong></div>
              <div className="tk-entry-sub">{entrySubline(t)}</div>
              {t.lastRun ? (
                <div className={`tk-entry-sub ${t.lastRun.success ? "tk-ok" : "tk-failed"}`} data-testid="task-last-run">
                  {`${t.lastRun.success ? "Done" : "Failed"} ${t.lastRun.at}`}
                </div>
              ) : null}
            </li>
          ))}
        </ul>
        {s.editor ? <TaskForm deps={deps} editor={s.editor} logRef={logRef} /> : <div className="tk-form tazlo-placeholder">Choose a task, or add one above.</div>}
      </div>
    </div>
  );
}

function TaskForm({ deps, editor, logRef }: { deps: ReturnType<typeof appTasksDeps>; editor: Task; logRef: React.RefObject<HTMLPreElement> }) {
  const s = useTasks();
  const saved = s.tasks?.find((t) => t.id === editor.id) ?? null;
  const message = checkEditor(editor);
  const changed = isChanged(editor, s.tasks);
  const conn = s.connections.find((c) => c.id === editor.connectionId) ?? null;
  const passwordWarning = conn ? unattendedPasswordWarning(s.logins[conn.id], "a scheduled run") : null;
  const b = editor.backup;
  const sched = s.schedule;
  const setSched = (patch: Partial<typeof sched>) => useTasks.setState({ schedule: { ...sched, ...patch } });
  return (
    <div className="tk-form" data-testid="task-form">
      <fieldset className="pg-fieldset" disabled={s.running}>
        <h4>{kindLabel(editor.kind)}</h4>
        <Field label="Name">
          <input className="tazlo-input" value={editor.name} onChange={(e) => editTask({ name: e.target.value })} />
        </Field>
        <Field label="Connection">
          <select className="tazlo-input" value={editor.connectionId} onChange={(e) => editTask({ connectionId: e.target.value })}>
            {!editor.connectionId ? <option value="">Choose…</option> : null}
            {s.connections.map((c) => (
              <option key={c.id} value={c.id}>{c.name}</option>
            ))}
          </select>
        </Field>
        {passwordWarning ? <div className="pg-hint" data-task-password>{passwordWarning}</div> : null}
        {editor.kind === "backup" && b ? (
          <>
            <Field label="Format">
              <select className="tazlo-input" value={b.format} onChange={(e) => editTask({ backup: { ...b, format: e.target.value } })}>
                {BACKUP_FORMATS.map((f) => <option key={f.value} value={f.value}>{f.label}</option>)}
              </select>
            </Field>
            <Field label="Schemas (empty: the whole database)">
              <input
                className="tazlo-input"
                placeholder="sales, billing"
                defaultValue={b.schemas.join(", ")}
                key={`${editor.id}-schemas`}
                onChange={(e) => editTask({ backup: { ...b, schemas: e.target.value.split(",").map((x) => x.trim()).filter(Boolean) } })}
              />
            </Field>
            <label className="tazlo-check">
              <input type="checkbox" checked={b.noOwner} onChange={(e) => editTask({ backup: { ...b, noOwner: e.target.checked } })} />
              <span>Without owners</span>
            </label>
            <Field label="Backup file">
              <input
                className="tazlo-input"
                data-testid="task-backup-file"
                placeholder="/home/me/backups/sales_{date}_{time}.backup"
                value={b.file}
                onChange={(e) => editTask({ backup: { ...b, file: e.target.value } })}
              />
              <button type="button" className="tazlo-button" onClick={() => void browseFile(deps, false)}>Browse…</button>
            </Field>
          </>
        ) : null}
        {editor.kind === "sql" ? (
          <>
            <Field label="SQL">
              <textarea
                className="tazlo-input"
                spellCheck={false}
                placeholder="update sales.orders set status = 'late' where due < current_date and status = 'open';"
                value={editor.sql}
                onChange={(e) => editTask({ sql: e.target.value })}
              />
            </Field>
            <label className="tazlo-check">
              <input type="checkbox" checked={editor.singleTransaction} onChange={(e) => editTask({ singleTransaction: e.target.checked })} />
              <span>In one transaction: all of it, or nothing</span>
            </label>
          </>
        ) : null}
        {editor.kind === "queryCsv" ? (
          <>
            <Field label="Query">
              <textarea
                className="tazlo-input"
                spellCheck={false}
                placeholder="select * from sales.orders where created >= current_date - 1"
                value={editor.query}
                onChange={(e) => editTask({ query: e.target.value })}
              />
            </Field>
            <Field label="CSV file">
              <input className="tazlo-input" placeholder="/home/me/exports/orders_{date}.csv" value={editor.output} onChange={(e) => editTask({ output: e.target.value })} />
              <button type="button" className="tazlo-button" onClick={() => void browseFile(deps, true)}>Browse…</button>
            </Field>
          </>
        ) : null}
        <div className="pg-hint">
          <code>{"{date}"}</code>{" and "}<code>{"{time}"}</code>{" in a file name become the day and time of the run (2026-12-20, 1430)."}
        </div>
      </fieldset>
      <fieldset className="pg-fieldset pg-section" disabled={s.running || !!message} aria-label="Schedule">
        <h4>Schedule</h4>
        <Field label="How often">
          <select className="tazlo-input" value={sched.every} onChange={(e) => setSched({ every: e.target.value })}>
            <option value="daily">Every day</option>
            <option value="weekly">Every week on</option>
            <option value="hourly">Every hour</option>
          </select>
        </Field>
        {sched.every === "weekly" ? (
          <div className="pg-row">
            {DAYS.map((d, i) => (
              <label key={d} className="tazlo-check">
                <input type="checkbox" checked={sched.days.includes(d)} onChange={(e) => setSched({ days: toggleDay(sched.days, d, e.target.checked) })} />
                <span>{DAY_LABELS[i]}</span>
              </label>
            ))}
          </div>
        ) : null}
        <Field label={sched.every === "hourly" ? "at minute" : "at"}>
          <input className="tazlo-input" type="time" value={sched.at} onChange={(e) => setSched({ at: e.target.value || "02:00" })} />
        </Field>
        <div className="pg-row">
          <button type="button" className="tazlo-button" onClick={() => void changeSchedule(deps, false)}>
            {saved?.schedule ? "Change the schedule" : "Schedule"}
          </button>
          {saved?.schedule ? (
            <button type="button" className="tazlo-button" onClick={() => void changeSchedule(deps, true)}>Remove the schedule</button>
          ) : null}
        </div>
        <div className="pg-hint">
          {"A line in your crontab"}{" runs it while you are logged on. From a script or a CI pipeline:"}
        </div>
        <div className="pg-row">
          <code className="tk-command" data-testid="task-command">{commandLine(editor.id)}</code>
          <button type="button" className="tazlo-button" title="Copy" aria-label="Copy" onClick={() => void deps.copy(commandLine(editor.id))}>
            <Copy size={14} />
          </button>
        </div>
      </fieldset>
      {message ? <div className="pg-message" role="status" data-testid="task-message">{message}</div> : null}
      <div className="pg-row">
        <button type="button" className="tazlo-button tazlo-button-primary" disabled={s.running || !!message || !editor.connectionId} onClick={() => void runNow(deps)}>
          {s.running ? "Running…" : "Run Now"}
        </button>
        <button type="button" className="tazlo-button" disabled={!changed || s.running} onClick={() => void saveEditor(deps)}>Save</button>
        <button type="button" className="tazlo-button tazlo-button-danger" disabled={s.running} onClick={() => void deleteTask(deps)}>Delete</button>
      </div>
      <section className="pg-section" aria-label="The task's last run">
        {saved?.lastRun ? <div data-testid="task-last-run-line">{`Last run ${saved.lastRun.at} ${saved.lastRun.success ? "Done" : "Failed"}`}</div> : null}
        <pre ref={logRef} className="tk-log" aria-live="polite" data-testid="task-log">
          {s.log.length ? s.log.join("\n") : "The log of the task's run shows here."}
        </pre>
      </section>
    </div>
  );
}
