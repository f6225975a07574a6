// The Backup/Restore window: a toolbar, the note line, the Backup or Restore
// form, the message and start button, and the job pane with its log.
import { useEffect, useMemo, useRef } from "react";
import { CircleHelp, Terminal } from "lucide-react";
import type { WindowViewProps } from "../shell/main/WindowArea";
import { openHelpTopic } from "../shell/services/helpTopics";
import { useWindowValue } from "../shell/services/windowState";
import type { Connection } from "../connection/model";
import { appPgDeps } from "./deps";
import {
  browseBackup, browseRestore, currentSuggestion, ensureLoaded, ensureTables, isLoading, listItems, openPsql, saveLog,
  setRestoreFile, startBackup, startRestore, stopJob, update,
} from "./flows";
import {
  chooseAllShown, chooseNoneShown, databaseName, filterItems, initialState, isPlainScript, noteLine, programCheck, programOf,
  toggleItem, withFormat, type PgToolStart, type PgToolState, type Scope,
} from "./logic";
import { BACKUP_FORMATS, CONTENT_CHOICES, formatInfo, type BackupOptions, type RestoreOptions } from "./options";
import { ItemList } from "./ItemList";
import { Check, Field } from "./formParts";
import "./pgtools.css";

export const HELP_TOPIC = "backup-restore";


function numberOrNull(text: string, max: number): number | null {
  const t = text.trim();
  if (!t) return null;
  const n = Math.floor(Number(t));
  if (!Number.isFinite(n)) return null;
  return Math.min(max, Math.max(1, n));
}

export function PgToolWindow({ window: w, connection }: WindowViewProps) {
  const start = (w.start ?? {}) as PgToolStart;
  const [s] = useWindowValue<PgToolState>(w.id, "pgtool", () => initialState(start));
  const deps = useMemo(appPgDeps, []);
  useEffect(() => {
    if (connection) void ensureLoaded(deps, w.id, connection);
  }, [connection?.id]);
  useEffect(() => {
    if (connection && s.tableSchema && !s.tablesOf[s.tableSchema]) void ensureTables(deps, w.id, connection);
  }, [connection?.id, s.tableSchema, !!s.schemas]);

  if (!connection)
    return (
      <div className="tazlo-placeholder" data-help={HELP_TOPIC}>
        Connect to a database to back it up or restore a backup.
      </div>
    );

  const running = !!s.run?.running;
  const check = programCheck(s);
  const setOp = (operation: PgToolState["operation"]) => update(w.id, () => ({ operation }));
  return (
    <div className="pg-window" data-help={HELP_TOPIC} data-window-id={w.id}>
      <div className="pg-toolbar" role="toolbar">
        <div role="tablist" className="pg-tabs">
          {(["backup", "restore"] as const).map((op) => (
            <button
              key={op}
              type="button"
              role="tab"
              aria-selected={s.operation === op}
              className={`tazlo-button${s.operation === op ? " pg-tab-on" : ""}`}
              disabled={running}
              onClick={() => setOp(op)}
            >
              {op === "backup" ? "Backup" : "Restore"}
            </button>
          ))}
        </div>
        <span className="pg-spacer" />
        <button type="button" className="tazlo-button" title="psql in a terminal, logged in to this connection" onClick={() => void openPsql(deps, connection)}>
          <Terminal size={14} /> Open psql
        </button>
        <button type="button" className="tazlo-button" title="Help (F1)" aria-label="Help" onClick={() => openHelpTopic(HELP_TOPIC)}>
          <CircleHelp size={14} />
        </button>
      </div>
      <div className="pg-note" data-testid="pg-note">{noteLine(s, isLoading(w.id))}</div>
      <div className="pg-body">
        <form
          className="pg-form"
          onSubmit={(e) => {
            e.preventDefault();
            if (s.operation === "backup") void startBackup(deps, w.id, connection);
            else void startRestore(deps, w.id, connection);
          }}
        >
          <fieldset disabled={running} className="pg-fieldset">
            {s.operation === "backup" ? <BackupForm id={w.id} s={s} connection={connection} /> : <RestoreForm id={w.id} s={s} connection={connection} />}
          </fieldset>
          <div className="pg-message" role="status" data-testid="pg-message">{s.message || check || ""}</div>
          <div className="pg-start">
            <button type="submit" className="tazlo-button tazlo-button-primary" disabled={running || !!check || !s.tools}>
              {s.operation === "backup" ? "Start backup" : "Start restore"}
            </button>
          </div>
        </form>
        <JobPane id={w.id} s={s} />
      </div>
    </div>
  );
}

function BackupForm({ id, s, connection }: { id: string; s: PgToolState; connection: Connection }) {
  const deps = useMemo(appPgDeps, []);
  const b = s.backup;
  const set = (patch: Partial<BackupOptions>) => update(id, (x) => ({ backup: { ...x.backup, ...patch } }));
  const globals = b.format === "globals";
  const info = formatInfo(b.format);
  const db = databaseName(s, connection);
  const tables = s.tablesOf[s.tableSchema] ?? [];
  const scope = (v: Scope, label: string) => (
    <label className="tazlo-check">
      <input type="radio" name={`${id}-scope`} checked={s.scope === v} onChange={() => update(id, () => ({ scope: v }))} />
      <span>{label}</span>
    </label>
  );
  const toggleIn = (list: string[], value: string, on: boolean) => (on ? [...list.filter((x) => x !== value), value] : list.filter((x) => x !== value));
  const compressionFirst = b.format === "plain" ? "None" : "Default (6)";
  return (
    <>
      <section className="pg-section" aria-label="What to back up">
        <h4>What to back up</h4>
        <Field label="Format">
          <select className="tazlo-input" value={b.format} onChange={(e) => update(id, (x) => ({ backup: withFormat(x.backup, e.target.value) }))}>
            {BACKUP_FORMATS.map((f) => (
              <option key={f.value} value={f.value}>{f.label}</option>
            ))}
          </select>
        </Field>
        <div className="pg-hint">{info.description}</div>
        {!globals ? (
          <>
            <div className="pg-row" role="radiogroup" aria-label="Scope">
              {scope("database", `The whole database${db ? ` (${db})` : ""}`)}
              {scope("schemas", "Schemas")}
              {scope("tables", "Tables")}
            </div>
            {s.scope === "schemas" ? (
              <div className="pg-choices" aria-label="Schemas">
                {(s.schemas ?? []).map((n) => (
                  <Check key={n} label={n} checked={b.schemas.includes(n)} onChange={(on) => set({ schemas: toggleIn(b.schemas, n, on) })} />
                ))}
                {s.schemasCut ? <div className="pg-hint">The list is cut: only the first {s.schemas?.length} schemas are shown.</div> : null}
              </div>
            ) : null}
            {s.scope === "tables" ? (
              <>
                <Field label="Schema">
                  <select className="tazlo-input" value={s.tableSchema} onChange={(e) => update(id, () => ({ tableSchema: e.target.value }))}>
                    {[...new Set([...(s.schemas ?? []), ...(s.tableSchema ? [s.tableSchema] : [])])].map((n) => (
                      <option key={n} value={n}>{n}</option>
                    ))}
                  </select>
                </Field>
                <div className="pg-choices" aria-label="Tables">
                  {tables.map((t) => {
                    const entry = `${s.tableSchema}.${t}`;
                    return <Check key={t} label={t} checked={b.tables.includes(entry)} onChange={(on) => set({ tables: toggleIn(b.tables, entry, on) })} />;
                  })}
                  {s.tablesCut[s.tableSchema] ? <div className="pg-hint">The list is cut: only the first {tables.length} tables are shown.</div> : null}
                </div>
                {b.tables.length ? <div className="pg-hint">{`${b.tables.length} chosen: ${b.tables.join(", ")}`}</div> : null}
              </>
            ) : null}
            <Field label="Content">
              <select className="tazlo-input" value={b.content} onChange={(e) => set({ content: e.target.value })}>
                {CONTENT_CHOICES.map((c) => <option key={c.value} value={c.value}>{c.label}</option>)}
              </select>
            </Field>
            <Field label="Leave out the rows of">
              <input
                className="tazlo-input"
                value={s.excludeData}
                placeholder="schema.table, … (their definitions stay)"
                onChange={(e) => update(id, () => ({ excludeData: e.target.value }))}
              />
            </Field>
          </>
        ) : null}
      </section>
      <section className="pg-section" aria-label="Options">
        <h4>Options</h4>
        {globals ? (
          <>
            <Check label="Without the roles' passwords (needed on managed servers: Amazon RDS, Azure, Google Cloud SQL)" checked={b.noRolePasswords} onChange={(v) => set({ noRolePasswords: v })} />
            <Check label="Without privileges (GRANT)" checked={b.noPrivileges} onChange={(v) => set({ noPrivileges: v })} />
          </>
        ) : (
          <>
            <Check label="Without owners (the restoring user owns everything)" checked={b.noOwner} onChange={(v) => set({ noOwner: v })} />
            <Check label="Without privileges (GRANT, REVOKE)" checked={b.noPrivileges} onChange={(v) => set({ noPrivileges: v })} />
            {b.format !== "tar" ? (
              <Field label="Compression">
                <select className="tazlo-input" value={b.compression == null ? "" : String(b.compression)} onChange={(e) => set({ compression: e.target.value === "" ? null : Number(e.target.value) })}>
                  <option value="">{compressionFirst}</option>
                  <option value="0">0 (none)</option>
                  <option value="1">1</option>
                  <option value="3">3</option>
                  <option value="6">6</option>
                  <option value="9">9 (smallest, slowest)</option>
                </select>
              </Field>
            ) : null}
            {b.format === "plain" ? (
              <>
                <Check label="DROP each object before creating it" checked={b.clean} onChange={(v) => set({ clean: v })} />
                {b.clean ? <Check label="…with IF EXISTS (no error for what is not there)" checked={b.ifExists} onChange={(v) => set({ ifExists: v })} /> : null}
                <Check label="CREATE DATABASE first (and connect to it)" checked={b.create} onChange={(v) => set({ create: v })} />
              </>
            ) : null}
            {b.content !== "schema" ? (
              <Field label="Rows as">
                <select className="tazlo-input" value={b.dataAs || "copy"} onChange={(e) => set({ dataAs: e.target.value })}>
                  <option value="copy">COPY (fastest)</option>
                  <option value="inserts">INSERT statements</option>
                  <option value="columnInserts">INSERT statements with column names</option>
                </select>
              </Field>
            ) : null}
            {b.content !== "schema" && b.dataAs && b.dataAs !== "copy" ? (
              <Field label="Rows per INSERT">
                <input className="tazlo-input" type="number" min={1} max={100000} placeholder="1" value={b.rowsPerInsert ?? ""} onChange={(e) => set({ rowsPerInsert: numberOrNull(e.target.value, 100000) })} />
              </Field>
            ) : null}
            {b.format === "directory" ? (
              <Field label="Jobs (tables dumped side by side)">
                <input className="tazlo-input" type="number" min={1} max={64} placeholder="1" value={b.jobs ?? ""} onChange={(e) => set({ jobs: numberOrNull(e.target.value, 64) })} />
              </Field>
            ) : null}
            <Field label="Encoding">
              <input className="tazlo-input" placeholder="the database's" value={b.encoding} onChange={(e) => set({ encoding: e.target.value })} />
            </Field>
          </>
        )}
      </section>
      <section className="pg-section" aria-label="File">
        <h4>{b.format === "directory" ? "Folder" : "File"}</h4>
        <div className="pg-row">
          <input
            className="tazlo-input pg-file"
            aria-label={b.format === "directory" ? "Folder" : "File"}
            data-testid="backup-file"
            value={b.file}
            placeholder={currentSuggestion(deps, id, connection)}
            onChange={(e) => set({ file: e.target.value })}
          />
          <button type="button" className="tazlo-button" onClick={() => void browseBackup(deps, id, connection)}>Browse…</button>
        </div>
      </section>
    </>
  );
}

function RestoreForm({ id, s, connection }: { id: string; s: PgToolState; connection: Connection }) {
  const deps = useMemo(appPgDeps, []);
  const r = s.restore;
  const set = (patch: Partial<RestoreOptions>) => update(id, (x) => ({ restore: { ...x.restore, ...patch } }));
  const plain = isPlainScript(r.file);
  const db = databaseName(s, connection);
  const shown = useMemo(() => (s.items ? filterItems(s.items, s.itemFilter) : []), [s.items, s.itemFilter]);
  const chosen = useMemo(() => new Set(r.items), [r.items]);
  const running = !!s.run?.running;
  return (
    <>
      <section className="pg-section" aria-label="Backup">
        <h4>Backup</h4>
        <div className="pg-row">
          <input
            className="tazlo-input pg-file"
            aria-label="Backup file"
            data-testid="restore-file"
            value={r.file}
            placeholder="a .backup, .dump, .tar or .sql file, or a backup's folder"
            onChange={(e) => setRestoreFile(id, e.target.value)}
          />
          <button type="button" className="tazlo-button" onClick={() => void browseRestore(deps, id, false)}>File…</button>
          <button type="button" className="tazlo-button" onClick={() => void browseRestore(deps, id, true)}>Folder…</button>
        </div>
        {plain ? <div className="pg-hint">A plain SQL script: psql runs it whole, in the database below.</div> : null}
      </section>
      <section className="pg-section" aria-label="Into">
        <h4>Into</h4>
        <Check label="Create the database the backup names (CREATE DATABASE)" checked={r.create} onChange={(v) => set({ create: v, database: v ? "postgres" : "" })} />
        <Field label={r.create ? "Connect first to" : "Database"}>
          <input className="tazlo-input" data-testid="restore-database" value={r.database} placeholder={r.create ? "postgres" : db || "the connection's"} onChange={(e) => set({ database: e.target.value })} />
        </Field>
      </section>
      <section className="pg-section" aria-label="Options">
        <h4>Options</h4>
        <Field label="Content">
          <select className="tazlo-input" value={r.content} onChange={(e) => set({ content: e.target.value })}>
            {CONTENT_CHOICES.map((c) => <option key={c.value} value={c.value}>{c.label}</option>)}
          </select>
        </Field>
        <Check label="DROP each object before creating it again" checked={r.clean} onChange={(v) => set({ clean: v })} />
        {r.clean ? <Check label="…with IF EXISTS (no error for what is not there)" checked={r.ifExists} onChange={(v) => set({ ifExists: v })} /> : null}
        <Check label="In one transaction: all of it, or nothing" checked={r.singleTransaction} onChange={(v) => set({ singleTransaction: v })} />
        <Check label="Stop at the first error" checked={r.exitOnError} onChange={(v) => set({ exitOnError: v })} />
        <Check label="Without owners (you own what is restored)" checked={r.noOwner} onChange={(v) => set({ noOwner: v })} />
        <Check label="Without privileges (GRANT, REVOKE)" checked={r.noPrivileges} onChange={(v) => set({ noPrivileges: v })} />
        {!r.singleTransaction && !plain ? (
          <Field label="Jobs (objects restored side by side)">
            <input className="tazlo-input" type="number" min={1} max={64} placeholder="1" value={r.jobs ?? ""} onChange={(e) => set({ jobs: numberOrNull(e.target.value, 64) })} />
          </Field>
        ) : null}
      </section>
      {!plain ? (
        <section className="pg-section" aria-label="Items">
          <h4>Items</h4>
          <fieldset className="pg-fieldset" disabled={running || !r.file.trim()}>
            {!s.items ? (
              <button type="button" className="tazlo-button" onClick={() => void listItems(deps, id, connection)}>Choose what to restore…</button>
            ) : (
              <>
                <div className="pg-row">
                  <input className="tazlo-input pg-filter" aria-label="Filter" placeholder="Filter: kind, schema or name" value={s.itemFilter} onChange={(e) => update(id, () => ({ itemFilter: e.target.value }))} />
                  <button type="button" className="tazlo-button" onClick={() => set({ items: chooseAllShown(r.items, shown) })}>All shown</button>
                  <button type="button" className="tazlo-button" onClick={() => set({ items: chooseNoneShown(r.items, shown) })}>None</button>
                </div>
                <ItemList shown={shown} chosen={chosen} disabled={running} onToggle={(line, on) => set({ items: toggleItem(r.items, line, on) })} />
                <div className="pg-hint" data-testid="pg-items-count">{`${r.items.length} of ${s.items.length} items chosen.`}</div>
              </>
            )}
          </fieldset>
        </section>
      ) : null}
    </>
  );
}

function JobPane({ id, s }: { id: string; s: PgToolState }) {
  const deps = useMemo(appPgDeps, []);
  const logRef = useRef<HTMLPreElement>(null);
  const job = s.run;
  useEffect(() => {
    const el = logRef.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [job?.log.length, job?.state]);
  if (!job) return <div className="pg-job pg-job-empty">{`The log of ${programOf(s)} appears here while it runs.`}</div>;
  return (
    <div className="pg-job" data-testid="pg-job">
      <div className="pg-job-head">
        <strong>{job.title}</strong>
        <span className={`pg-state pg-state-${job.state.toLowerCase()}`} data-testid="pg-job-state">{job.stopping ? "Stopping…" : job.state}</span>
      </div>
      {job.running ? <progress className="pg-progress" aria-label="Running" /> : null}
      <pre ref={logRef} className="pg-log" data-testid="pg-log" aria-live="polite">{job.log.join("\n")}</pre>
      {/* both stay in their own places: a late click on Stop never lands on Save the log… */}
      <div className="pg-row pg-job-buttons">
        <button type="button" className="tazlo-button tazlo-button-danger" disabled={!job.running || job.stopping} onClick={() => void stopJob(deps, id)}>Stop</button>
        <button type="button" className="tazlo-button" disabled={job.running} onClick={() => void saveLog(deps, id)}>Save the log…</button>
      </div>
    </div>
  );
}
