// The Privileges window: the matrix of one schema against one grantee, and
// the default privileges of objects made later.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { WindowViewProps } from "../../shell/main/WindowArea";
import type { Connection } from "../../connection/model";
import { openContextMenu } from "../../shell/services/contextMenu";
import {
  DEFAULTS_QUERY, DEFAULT_TYPES, LISTS_QUERY, MATRIX_QUERY, SECTIONS, addDefaultStatement, allInColumn, allOnObject, defaultEntries,
  defaultFormProblem, filtered, heldThrough, matrixRows, privilegesOf, privilegesText, removeDefaultStatement, scriptOf, sectionOf,
  setPending, stateOf, statementsOf, toggled, tooltipOf, type DefaultEntry, type DefaultForm, type MatrixRow, type Pending,
} from "./model";
import { DEFAULT_VIEW, setView, usePrivilegesServices, useWindowViews, type PrivilegesServices } from "./services";
import "./privileges.css";

interface Answer { results: { rows: (string | null)[][] }[] }
const NONE: string[] = [];
const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

async function rows(s: PrivilegesServices, c: Connection, sql: string, binds: Record<string, string>) {
  const a = await s.call<Answer>("execute_query", { connection: c, sql, binds, maxRows: 20000 });
  return a.results[a.results.length - 1]?.rows ?? [];
}

const MARK: Record<string, string> = { granted: "✓", withOption: "✓+" };
const HINT = "Click a cell to grant or revoke a privilege, a column's header for all objects of the section, an object's name for all its privileges; right-click for the grant option.";

export function PrivilegesWindow({ window: w, connection }: WindowViewProps) {
  const services = usePrivilegesServices((s) => s.services);
  if (!connection) return <div className="tazlo-placeholder"><p>Connect to a database to see its privileges.</p></div>;
  if (!services) return null;
  return <Privileges key={connection.id} windowId={w.id} connection={connection} services={services} />;
}

function Privileges({ windowId, connection, services }: { windowId: string; connection: Connection; services: PrivilegesServices }) {
  const view = useWindowViews((s) => s.views[windowId]) ?? DEFAULT_VIEW;
  const { tab, schema, grantee } = view;
  const setTab = (t: "matrix" | "defaults") => setView(windowId, { tab: t });
  const setSchema = (value: string | ((cur: string) => string)) =>
    setView(windowId, { schema: typeof value === "function" ? value(useWindowViews.getState().views[windowId]?.schema ?? "") : value });
  const setGrantee = (g: string) => setView(windowId, { grantee: g });
  const kept = view.lists?.connection === connection.id ? view.lists : null;
  const schemas = kept?.schemas ?? NONE;
  const roles = kept?.roles ?? NONE;
  const user = kept?.user ?? "";
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  const loadLists = useCallback(async () => {
    try {
      const list = await rows(services, connection, LISTS_QUERY, {});
      const s = list.filter((r) => r[0] === "schema").map((r) => r[1] ?? "");
      const roleNames = list.filter((r) => r[0] === "role").map((r) => r[1] ?? "");
      setView(windowId, { lists: { connection: connection.id, schemas: s, roles: roleNames, user: list.find((r) => r[0] === "user")?.[1] ?? "" } });
      setSchema((cur) => (s.includes(cur) ? cur : s.includes("public") ? "public" : s[0] ?? ""));
      const g = useWindowViews.getState().views[windowId]?.grantee ?? "PUBLIC";
      if (g !== "PUBLIC" && !roleNames.includes(g)) setGrantee("PUBLIC");
      setError(null);
    } catch (e) {
      setError(message(e));
    }
  }, [services, connection, windowId]);
  useEffect(() => void loadLists(), [loadLists]);

  return (
    <div className="tazlo-privileges" data-testid="privileges-window">
      <div className="tazlo-privileges-top">
        <div role="tablist">
          <button type="button" role="tab" aria-selected={tab === "matrix"} onClick={() => setTab("matrix")}>Privileges</button>
          <button type="button" role="tab" aria-selected={tab === "defaults"} onClick={() => setTab("defaults")}>Default privileges</button>
        </div>
        <label>Schema <select aria-label="Schema" value={schema} onChange={(e) => setSchema(e.target.value)}>{schemas.map((s) => <option key={s} value={s}>{s}</option>)}</select></label>
        {tab === "matrix" ? (
          <label>Grantee <select aria-label="Grantee" value={grantee} onChange={(e) => setGrantee(e.target.value)}>
            <option value="PUBLIC">PUBLIC (everyone)</option>
            {roles.map((r) => <option key={r} value={r}>{r}</option>)}
          </select></label>
        ) : null}
      </div>
      {error ? <p className="tazlo-catalogue-error" role="alert">{error}</p> : null}
      {notice ? <p className="tazlo-privileges-notice" role="status">{notice}</p> : null}
      {schema && tab === "matrix" ? <Matrix key={`${schema}\u0000${grantee}`} windowId={windowId} connection={connection} services={services} schema={schema} grantee={grantee} onNotice={setNotice} /> : null}
      {schema && tab === "defaults" ? <Defaults connection={connection} services={services} schema={schema} roles={roles} user={user} onNotice={setNotice} /> : null}
    </div>
  );
}

/** Runs statements in one transaction that commits at once: all of them or none. */
async function applyAll(services: PrivilegesServices, connection: Connection, statements: string[], title: string): Promise<boolean> {
  if (!(await services.guard(connection, scriptOf(statements), { windowTitle: title, script: statements.length > 1 }))) return false;
  const problem = await services.runCommitted(connection, statements);
  if (problem) throw new Error(problem);
  return true;
}

// pending changes by window, schema and grantee, kept while another window is in front
const pendingKept = new Map<string, Pending>();

/** A closed window's kept changes go with it. */
export function forgetPending(windowId: string): void {
  for (const k of [...pendingKept.keys()]) if (k.startsWith(`${windowId}\u0000`)) pendingKept.delete(k);
}

function Matrix({ windowId, connection, services, schema, grantee, onNotice }: {
  windowId: string; connection: Connection; services: PrivilegesServices; schema: string; grantee: string; onNotice(t: string | null): void;
}) {
  const keptKey = `${windowId}\u0000${connection.id}\u0000${schema}\u0000${grantee}`;
  const [all, setAll] = useState<MatrixRow[]>([]);
  const [pending, setPendingState] = useState<Pending>(() => pendingKept.get(keptKey) ?? new Map());
  const setPendingMap = (p: Pending) => {
    if (p.size) pendingKept.set(keptKey, p);
    else pendingKept.delete(keptKey);
    setPendingState(p);
  };
  const filter = useWindowViews((s) => s.views[windowId]?.filter ?? "");
  const setFilter = (f: string) => setView(windowId, { filter: f });
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  const load = useCallback(async () => {
    setLoading(true);
    try {
      setAll(matrixRows(await rows(services, connection, MATRIX_QUERY, { schema, grantee }), grantee));
      setError(null);
    } catch (e) {
      setError(message(e));
    } finally {
      setLoading(false);
    }
  }, [services, connection, schema, grantee]);
  useEffect(() => void load(), [load]);
  const shown = useMemo(() => filtered(all, filter), [all, filter]);
  const statements = useMemo(() => statementsOf(all, pending, schema, grantee), [all, pending, schema, grantee]);

  const refresh = async () => {
    if (pending.size && !(await services.confirm({ message: "Discard the changes not applied and read the privileges again?", confirmText: "Discard and Refresh" }))) return;
    onNotice(null);
    setPendingMap(new Map());
    await load();
  };
  const apply = async () => {
    setBusy(true);
    try {
      if (await applyAll(services, connection, statements, `Privileges of ${schema}`)) {
        onNotice(`${statements.length} statement${statements.length === 1 ? "" : "s"} applied.`);
        setPendingMap(new Map());
        await load();
      }
    } catch (e) {
      setError(message(e));
    } finally {
      setBusy(false);
    }
  };
  const cellMenu = (e: React.MouseEvent, row: MatrixRow, p: string) => {
    e.preventDefault();
    const s = stateOf(row, p, pending);
    const set = (state: "none" | "granted" | "withOption") => setPendingMap(setPending(pending, row, p, state));
    const privs = privilegesOf(row.kind);
    openContextMenu(e.clientX, e.clientY, [
      { kind: "item", label: "Grant", disabled: s === "granted", action: () => set("granted") },
      { kind: "item", label: "Grant with Grant Option", disabled: s === "withOption" || grantee === "PUBLIC", action: () => set("withOption") },
      { kind: "item", label: "Revoke", disabled: s === "none", action: () => set("none") },
      { kind: "separator" },
      { kind: "item", label: `Grant all on ${row.name}`, action: () => setPendingMap(privs.reduce((m, x) => (stateOf(row, x, m) === "none" ? setPending(m, row, x, "granted") : m), pending)) },
      { kind: "item", label: `Revoke all on ${row.name}`, action: () => setPendingMap(privs.reduce((m, x) => setPending(m, row, x, "none"), pending)) },
    ]);
  };
  const n = statements.length;
  return (
    <div className="tazlo-privileges-matrix">
      <div className="tazlo-privileges-toolbar">
        <button type="button" className="tazlo-button" onClick={() => void refresh()}>Refresh</button>
        <span className="tazlo-privileges-count">{n} statement{n === 1 ? "" : "s"} to apply</span>
        <button type="button" className="tazlo-button" disabled={!n} onClick={() => services.openSqlWindow({ text: scriptOf(statements), title: `Privileges of ${schema}` })}>Open in SQL Window</button>
        <button type="button" className="tazlo-button" disabled={!pending.size} onClick={() => setPendingMap(new Map())}>Forget the changes</button>
        <button type="button" className="tazlo-button tazlo-button-primary" disabled={!n || busy} title="Run the statements in one transaction: all of them, or none" onClick={() => void apply()}>Apply</button>
        <input type="search" className="tazlo-privileges-filter" placeholder="Filter: object name" aria-label="Filter: object name" value={filter} onChange={(e) => setFilter(e.target.value)} />
      </div>
      {error ? <p className="tazlo-catalogue-error" role="alert">{error}</p> : null}
      {loading && !all.length ? <p>Loading...</p> : null}
      <div className="tazlo-privileges-scroll">
        {SECTIONS.map((section) => {
          const list = shown.filter((r) => sectionOf(r.kind) === section.id);
          if (!list.length) return null;
          const privs = privilegesOf(section.kinds[0]);
          return (
            <table key={section.id} className="tazlo-privileges-table" data-section={section.id}>
              <thead>
                <tr>
                  <th className="tazlo-privileges-name">{section.caption}</th>
                  {privs.map((p) => (
                    <th key={p}>
                      <button type="button" className="tazlo-link-button" title={`Grant ${p} on all ${section.caption.toLowerCase()} shown, or revoke it from all when all have it`}
                        onClick={() => setPendingMap(allInColumn(pending, list, p))}>{p}</button>
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {list.map((row) => {
                  const held = privs.every((p) => stateOf(row, p, pending) !== "none");
                  return (
                    <tr key={`${row.kind}:${row.name}(${row.signature})`} data-object={row.name}>
                      <td className="tazlo-privileges-name">
                        <button type="button" className="tazlo-link-button" title={`Owner: ${row.owner}. Click to grant all, or revoke all when all are granted.`}
                          aria-label={held ? `Revoke all on ${row.name}` : `Grant all on ${row.name}`} onClick={() => setPendingMap(allOnObject(pending, row))}>
                          {row.name}{row.signature || row.kind === "function" || row.kind === "procedure" ? `(${row.signature})` : ""}
                        </button>
                        <span className="tazlo-privileges-kind">{row.kind}</span>
                      </td>
                      {privs.map((p) => {
                        const s = stateOf(row, p, pending);
                        const via = s === "none" ? heldThrough(row, p, grantee) : null;
                        const changed = pending.has(`${row.kind}\u0000${row.name}\u0000${row.signature}\u0000${p}`);
                        return (
                          <td key={p} className={`tazlo-privileges-cell${changed ? " tazlo-privileges-changed" : ""}`} data-privilege={p} data-state={s}
                            title={tooltipOf(row, p, pending, grantee)} onClick={() => setPendingMap(setPending(pending, row, p, toggled(s)))} onContextMenu={(e) => cellMenu(e, row, p)}>
                            {MARK[s] ?? (via ? "●" : "")}
                          </td>
                        );
                      })}
                    </tr>
                  );
                })}
              </tbody>
            </table>
          );
        })}
      </div>
      <p className="tazlo-privileges-hint">{HINT}</p>
      <p className="tazlo-privileges-legend">✓ granted · ✓+ with grant option{grantee !== "PUBLIC" ? " · ● has it another way (as owner, through PUBLIC or a role)" : ""}</p>
    </div>
  );
}

const EMPTY_DEFAULTS = "No default privileges for this schema or for all schemas: new objects get PostgreSQL's built-in defaults (only their owner may use them, but EXECUTE on functions and USAGE on types go to PUBLIC).";

function Defaults({ connection, services, schema, roles, user, onNotice }: {
  connection: Connection; services: PrivilegesServices; schema: string; roles: string[]; user: string; onNotice(t: string | null): void;
}) {
  const [entries, setEntries] = useState<DefaultEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [form, setForm] = useState<DefaultForm>({ role: user, schema, type: "r", grantee: "PUBLIC", privileges: ["SELECT"], withOption: false });
  useEffect(() => setForm((f) => ({ ...f, role: f.role || user, schema: f.schema === "" ? "" : schema })), [user, schema]);
  const load = useCallback(async () => {
    try {
      setEntries(defaultEntries(await rows(services, connection, DEFAULTS_QUERY, { schema })));
      setError(null);
    } catch (e) {
      setError(message(e));
    }
  }, [services, connection, schema]);
  useEffect(() => void load(), [load]);
  const run = async (sql: string, done: string) => {
    try {
      if (await applyAll(services, connection, [sql], `Default privileges of ${schema}`)) {
        onNotice(done);
        await load();
      }
    } catch (e) {
      setError(message(e));
    }
  };
  const remove = async (e: DefaultEntry) => {
    const sql = removeDefaultStatement(e);
    if (!(await services.confirm({ message: `Remove these default privileges?\n\n${sql}\n\nObjects created already keep their privileges.`, confirmText: "Remove", cancelText: "Cancel" }))) return;
    await run(sql, "Default privileges removed.");
  };
  const problem = defaultFormProblem(form);
  const type = DEFAULT_TYPES[form.type];
  return (
    <div className="tazlo-privileges-defaults">
      <p>What objects get when they are created later: by the role named, in schema {schema} or in any schema. Objects that exist already keep their privileges (grant them on the Privileges tab). An entry for all schemas replaces PostgreSQL's built-in defaults for its kind, so it lists everyone who gets privileges, the role itself included.</p>
      {error ? <p className="tazlo-catalogue-error" role="alert">{error}</p> : null}
      {entries && !entries.length ? <p>{EMPTY_DEFAULTS}</p> : null}
      {entries && entries.length ? (
        <table className="tazlo-privileges-table" data-testid="default-privileges">
          <thead><tr><th>Objects created by</th><th>In</th><th>On</th><th>Grantee</th><th>Privileges</th><th /></tr></thead>
          <tbody>
            {entries.map((e, i) => (
              <tr key={i}>
                <td>{e.role}</td><td>{e.schema ? `schema ${e.schema}` : "all schemas"}</td><td>{DEFAULT_TYPES[e.type]?.label ?? e.type}</td><td>{e.grantee}</td><td>{privilegesText(e)}</td>
                <td><button type="button" className="tazlo-button" onClick={() => void remove(e)}>Remove (ALTER DEFAULT PRIVILEGES … REVOKE)</button></td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}
      <fieldset className="tazlo-privileges-add">
        <legend>Add default privileges</legend>
        <label>Objects created by <select value={form.role} onChange={(e) => setForm({ ...form, role: e.target.value })}>
          {[...new Set([user, ...roles])].filter(Boolean).map((r) => <option key={r} value={r}>{r}</option>)}
        </select></label>
        <label>In <select disabled={form.type === "n"} value={form.type === "n" ? "" : form.schema} onChange={(e) => setForm({ ...form, schema: e.target.value })}>
          <option value={schema}>schema {schema}</option><option value="">all schemas</option>
        </select></label>
        <label>On <select value={form.type} onChange={(e) => setForm({ ...form, type: e.target.value, privileges: [DEFAULT_TYPES[e.target.value].privileges[0]], schema: e.target.value === "n" ? "" : form.schema })}>
          {Object.entries(DEFAULT_TYPES).map(([k, t]) => <option key={k} value={k}>{t.label}</option>)}
        </select></label>
        <label>Grantee <select value={form.grantee} onChange={(e) => setForm({ ...form, grantee: e.target.value, withOption: e.target.value === "PUBLIC" ? false : form.withOption })}>
          <option value="PUBLIC">PUBLIC (everyone)</option>{roles.map((r) => <option key={r} value={r}>{r}</option>)}
        </select></label>
        <div className="tazlo-privileges-ticks">
          {type.privileges.map((p) => (
            <label key={p}><input type="checkbox" checked={form.privileges.includes(p)} onChange={(e) => setForm({ ...form, privileges: e.target.checked ? [...form.privileges, p] : form.privileges.filter((x) => x !== p) })} /> {p}</label>
          ))}
          <label><input type="checkbox" disabled={form.grantee === "PUBLIC"} checked={form.withOption} onChange={(e) => setForm({ ...form, withOption: e.target.checked })} /> With grant option</label>
        </div>
        {problem ? <span className="tazlo-create-problem">{problem}</span> : null}
        <button type="button" className="tazlo-button tazlo-button-primary" disabled={!!problem} onClick={() => void run(addDefaultStatement(form), "Default privileges added.")}>Add</button>
      </fieldset>
    </div>
  );
}
