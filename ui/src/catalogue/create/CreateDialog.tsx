// The create dialog: the form, its grids and the SQL tab; Create, Preview…
// and Open in SQL Window.
import { useEffect, useMemo, useRef, useState } from "react";
import { create } from "zustand";
import type { Connection } from "../../connection/model";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { confirm } from "../../shell/services/dialogs";
import type { GuardOptions } from "../../shell/services/protection";
import { Preview } from "../properties/apply";
import { PreviewDialog, type PreviewState } from "../properties/PreviewDialog";
import { allowsPreview, initialState, nameKeyOf, testQueryOf } from "./forms";
import { isVisible, scriptOf, statementsOf, validate, type Field, type Form, type Grid, type Values } from "./model";
import { displayName, nameOf, retyped } from "./names";
import { scramVerifier } from "./scram";
import { signatureOf } from "./codeForms";
import { SuggestInput } from "./SuggestInput";
import "./create.css";

export interface CreateServices {
  call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T>;
  guard(c: Connection, sql: string, options: GuardOptions): Promise<boolean>;
  openSqlWindow(o: { text: string; title: string }): void;
  /** The main window's part: runs the script, reads the groups again, opens or tells; false when the guard said no. */
  submit(o: CreateSubmission): Promise<boolean>;
  /** Reads the groups again after a committed preview. */
  reread(c: Connection, groups: string[], schema: string | null): Promise<void>;
  copyText(text: string): void;
  /** Asks before typed edits are thrown away; the shell's question when absent. */
  confirmDiscard?(message: string): Promise<boolean>;
}

export interface CreateSubmission {
  connection: Connection;
  script: string;
  masked: string;
  groups: string[];
  name: string;
  caption: string;
  schema: string | null;
  programUnit?: { type: "FUNCTION" | "PROCEDURE"; signature: string };
}

export interface CreateRequest {
  connection: Connection;
  form: Form;
  initial?: Values;
  schema: string | null;
}

/** True when the form or a grid differs from what the dialog opened with. */
export function hasEdits(start: { values: Values; grids: Record<string, Values[]> }, values: Values, grids: Record<string, Values[]>): boolean {
  const same = (a: Values, b: Values) => {
    const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
    return [...keys].every((k) => (a[k] ?? "") === (b[k] ?? ""));
  };
  if (!same(start.values, values)) return true;
  const keys = new Set([...Object.keys(start.grids), ...Object.keys(grids)]);
  return [...keys].some((k) => {
    const a = start.grids[k] ?? [], b = grids[k] ?? [];
    return a.length !== b.length || a.some((r, i) => !same(r, b[i]));
  });
}

export const useCreateDialog = create<{ open: CreateRequest | null; services: CreateServices | null }>(() => ({ open: null, services: null }));

export function CreateDialogHost() {
  const open = useCreateDialog((s) => s.open);
  const services = useCreateDialog((s) => s.services);
  if (!open || !services) return null;
  return <CreateDialog key={`${open.form.group}-${open.connection.id}`} request={open} services={services} onClose={() => useCreateDialog.setState({ open: null })} />;
}

/** The statements with each secret replaced by its SCRAM verifier. */
export async function realStatements(form: Form, values: Values, grids: Record<string, Values[]>): Promise<string[]> {
  const secrets: Values = {};
  for (const f of form.fields) if (f.kind === "secret" && !f.confirms) secrets[f.key] = await scramVerifier(values[f.key] ?? "");
  return statementsOf(form, values, grids, secrets);
}

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

function useOptions(connection: Connection, form: Form, services: CreateServices): Record<string, string[]> {
  const [options, setOptions] = useState<Record<string, string[]>>({});
  useEffect(() => {
    let live = true;
    for (const f of form.fields) {
      if (!f.optionsQuery) continue;
      services.call<{ results: { rows: (string | null)[][] }[] }>("execute_query", { connection, sql: f.optionsQuery, binds: {}, maxRows: 20000 })
        .then((a) => {
          const list = (a.results[0]?.rows ?? []).map((r) => r[0] ?? "").filter((x) => x && x !== "NULL");
          if (live) setOptions((o) => ({ ...o, [f.key]: list }));
        })
        .catch(() => {}); // handled: the field's own choices stand in
    }
    return () => void (live = false);
  }, [connection, form, services]);
  return options;
}

function FieldInput({ f, value, options, onChange }: { f: Field; value: string; options?: string[]; onChange(v: string): void }) {
  const id = `create-${f.key}`;
  const list = options ?? f.options ?? [];
  switch (f.kind) {
    case "check":
      return <label className="tazlo-create-check"><input id={id} type="checkbox" checked={value === "Y"} onChange={(e) => onChange(e.target.checked ? "Y" : "")} /> {f.caption}</label>;
    case "checks": {
      const chosen = value.split(",").map((s) => s.trim()).filter(Boolean);
      return (
        <fieldset className="tazlo-create-checks" data-field={f.key}>
          <legend>{f.caption}</legend>
          {list.map((o) => (
            <label key={o} className="tazlo-create-check">
              <input type="checkbox" checked={chosen.includes(o)} onChange={(e) => onChange((e.target.checked ? [...chosen, o] : chosen.filter((x) => x !== o)).join(", "))} />
              {f.captions?.[o] ?? o}
            </label>
          ))}
        </fieldset>
      );
    }
    case "select":
      return (
        <select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
          {[...new Set([...(value && !list.includes(value) ? [value] : []), ...list])].map((o) => <option key={o} value={o}>{f.captions?.[o] ?? o}</option>)}
        </select>
      );
    case "code":
    case "multiline":
      return <textarea id={id} rows={f.kind === "code" ? 6 : 3} value={value} placeholder={f.placeholder} spellCheck={false} onChange={(e) => onChange(e.target.value)} />;
    case "secret":
      return <input id={id} type="password" autoComplete="new-password" value={value} onChange={(e) => onChange(e.target.value)} />;
    default:
      if (list.length) return <SuggestInput id={id} value={value} placeholder={f.placeholder} options={list} onChange={onChange} />;
      return <input id={id} type="text" value={value} placeholder={f.placeholder} spellCheck={false} onChange={(e) => onChange(e.target.value)} />;
  }
}

function GridTab({ grid, rows, onChange }: { grid: Grid; rows: Values[]; onChange(rows: Values[]): void }) {
  const [picked, setPicked] = useState(0);
  const set = (i: number, key: string, value: string) => {
    const next = rows.slice();
    next[i] = key === "type" ? retyped(next[i], value) : { ...next[i], [key]: value };
    if (key === "identity" && value) next[i] = { ...next[i], default: "", generated: "" };
    onChange(next);
  };
  const move = (d: number) => {
    const j = picked + d;
    if (j < 0 || j >= rows.length) return;
    const next = rows.slice();
    [next[picked], next[j]] = [next[j], next[picked]];
    onChange(next);
    setPicked(j);
  };
  return (
    <div className="tazlo-create-grid" data-grid={grid.key}>
      <div className="tazlo-create-grid-scroll">
      <table className="tazlo-catalogue-columns">
        <thead><tr>{grid.columns.map((c) => <th key={c.key}>{c.caption}</th>)}</tr></thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={i} className={i === picked ? "tazlo-create-picked" : undefined} onFocusCapture={() => setPicked(i)}>
              {grid.columns.map((c) => {
                const enabled = !c.enabled || c.enabled(r);
                const label = `${c.caption} of row ${i + 1}`;
                if (c.kind === "check")
                  return <td key={c.key}><input type="checkbox" aria-label={label} disabled={!enabled} checked={r[c.key] === "Y"} onChange={(e) => set(i, c.key, e.target.checked ? "Y" : "")} /></td>;
                if (c.kind === "select")
                  return (
                    <td key={c.key}>
                      <select aria-label={label} disabled={!enabled} value={r[c.key] ?? ""} onChange={(e) => set(i, c.key, e.target.value)}>
                        {(c.options ?? []).map((o) => <option key={o} value={o}>{c.captions?.[o] ?? (o || "—")}</option>)}
                      </select>
                    </td>
                  );
                if (c.kind === "combo" && c.options)
                  return <td key={c.key}><SuggestInput label={label} disabled={!enabled} value={r[c.key] ?? ""} options={c.options} onChange={(v) => set(i, c.key, v)} /></td>;
                return (
                  <td key={c.key}>
                    <input type="text" aria-label={label} disabled={!enabled} value={r[c.key] ?? ""} spellCheck={false}
                      className={c.kind === "number" ? "tazlo-create-number" : undefined} onChange={(e) => set(i, c.key, e.target.value)} />
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
      </div>
      <div className="tazlo-create-grid-buttons">
        <button type="button" className="tazlo-button" onClick={() => { onChange([...rows, { ...grid.template }]); setPicked(rows.length); }}>Add</button>
        <button type="button" className="tazlo-button" disabled={picked <= 0} onClick={() => move(-1)}>Move up</button>
        <button type="button" className="tazlo-button" disabled={picked >= rows.length - 1} onClick={() => move(1)}>Move down</button>
        <button type="button" className="tazlo-button" disabled={!rows.length} onClick={() => { onChange(rows.filter((_, i) => i !== picked)); setPicked(Math.max(0, picked - 1)); }}>Remove</button>
      </div>
    </div>
  );
}

function CreateDialog({ request, services, onClose: close }: { request: CreateRequest; services: CreateServices; onClose(): void }) {
  const { form, connection, schema } = request;
  const start = useMemo(() => initialState(form, request.initial), [form, request.initial]);
  const [values, setValues] = useState<Values>(start.values);
  const [grids, setGrids] = useState<Record<string, Values[]>>(start.grids);
  const [tab, setTab] = useState("General");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState<PreviewState | null>(null);
  const previewRef = useRef<Preview | null>(null);
  const options = useOptions(connection, form, services);
  const problem = validate(form, values, grids);
  const typed = (values[nameKeyOf(form)] ?? "").trim();
  const shown = typed ? displayName(typed) : "";
  const masked = useMemo(() => {
    try {
      return scriptOf(statementsOf(form, values, grids), schema, form.global);
    } catch (e) {
      return `-- ${message(e)}`;
    }
  }, [form, values, grids, schema]);
  const global = !!form.global;
  const caption = form.caption;
  const heading = shown ? `New ${caption}` : `New ${caption.toLowerCase()}`;
  const owner = global ? "" : `${schema ?? connection.username ?? ""}.`;
  const asking = useRef(false);
  // Cancel and Escape: typed edits are not thrown away without a question
  const cancel = async () => {
    if (asking.current) return;
    if (hasEdits(start, values, grids)) {
      asking.current = true;
      const text = `Discard the ${caption.toLowerCase()} not created${shown ? ` (${shown})` : ""} and everything typed in it?`;
      const ok = await (services.confirmDiscard ?? ((m: string) => confirm({ message: m, confirmText: "Discard", cancelText: "Keep Editing" })))(text).finally(() => (asking.current = false));
      if (!ok) return;
    }
    close();
  };
  const onClose = close;
  const withSchema = (list: string[]) => (schema && !global ? [`SET search_path TO "${schema.replace(/"/g, '""')}", public`, ...list] : list);

  useEffect(() => () => void previewRef.current?.close(false).catch(() => {}), []); // the preview session may be closed already

  const change = (f: Field, v: string) => {
    const next = { ...values, [f.key]: v };
    for (const k of f.clears ?? []) next[k] = "";
    setValues(next);
  };

  const onCreate = async () => {
    if (problem || busy) return;
    setBusy(true);
    setError(null);
    try {
      const real = await realStatements(form, values, grids);
      const paramRows = grids.parameters ?? [];
      const done = await services.submit({
        connection, script: scriptOf(real, schema, global), masked, groups: form.reread ?? [form.group], name: shown, caption, schema,
        programUnit: form.programUnit ? { type: form.programUnit, signature: signatureOf(paramRows.filter((r) => (r.name ?? "").trim())) } : undefined,
      });
      if (done) onClose();
    } catch (e) {
      setError(message(e));
    } finally {
      setBusy(false);
    }
  };

  const onPreview = async () => {
    if (problem || busy) return;
    setError(null);
    if (!(await services.guard(connection, masked, { windowTitle: heading, script: true }))) return;
    setBusy(true);
    try {
      const list = withSchema(await realStatements(form, values, grids));
      const p = new Preview(services, connection);
      previewRef.current = p;
      const failure = await p.start(list);
      if (failure && p.intact) {
        previewRef.current = null;
        setError(failure);
        return;
      }
      setPreview({ preview: p, ran: list.length, problem: failure });
    } catch (e) {
      setError(message(e));
    } finally {
      setBusy(false);
    }
  };

  const previewDone = (committed: boolean | null) => {
    previewRef.current = null;
    setPreview(null);
    if (committed) {
      void services.reread(connection, form.reread ?? [form.group], schema);
      onClose();
    } else if (committed === false) setError("Rolled back: nothing was created.");
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "Enter" && e.ctrlKey && !preview) {
      e.preventDefault();
      void onCreate();
    }
  };

  const visibleGrids = (form.grids ?? []).filter((g) => isVisible(g, values));
  const named = (g: Grid) => (grids[g.key] ?? []).filter((r) => (r[g.columns[0].key] ?? "").trim()).length;
  const tabs = ["General", ...visibleGrids.map((g) => g.key), "SQL"];
  const sections = new Map<string, Field[]>();
  for (const f of form.fields) {
    if (!isVisible(f, values)) continue;
    const s = f.section ?? "";
    if (!sections.has(s)) sections.set(s, []);
    sections.get(s)!.push(f);
  }
  const canPreview = allowsPreview(form, values);
  return (
    <DialogFrame
      title={heading}
      width={820}
      label={heading}
      onClose={() => void cancel()}
      footer={
        <>
          <span className={problem ? "tazlo-create-problem" : "tazlo-create-problem tazlo-create-ok"} role="status">{problem ?? ""}</span>
          <button type="button" className="tazlo-button" disabled={!!problem} title="Open the statements in a SQL Window instead of running them"
            onClick={() => { services.openSqlWindow({ text: masked, title: `${heading}${shown ? ` ${shown}` : ""}` }); onClose(); }}>Open in SQL Window</button>
          <button type="button" className="tazlo-button" onClick={() => void cancel()}>Cancel</button>
          {canPreview ? <button type="button" className="tazlo-button" disabled={!!problem || busy} onClick={() => void onPreview()}>Preview…</button> : null}
          <button type="button" className="tazlo-button tazlo-button-primary" disabled={!!problem || busy} onClick={() => void onCreate()}>
            {busy ? "Creating..." : form.programUnit ? "Create and Edit" : "Create"}
          </button>
        </>
      }
    >
      <div className="tazlo-create" data-testid="create-dialog" data-form={form.group} onKeyDown={onKeyDown}>
        <div className="tazlo-create-header">{owner}{shown || nameOf(typed) || "…"}</div>
        <div role="tablist" className="tazlo-create-tabs">
          {tabs.map((t) => {
            const g = visibleGrids.find((x) => x.key === t);
            return (
              <button key={t} type="button" role="tab" data-tab={t} aria-selected={tab === t} onClick={() => setTab(t)}>
                {g ? `${g.caption} (${named(g)})` : t}
              </button>
            );
          })}
        </div>
        {tab === "General" ? (
          <div className="tazlo-create-form">
            {[...sections.entries()].map(([section, fields]) => (
              <fieldset key={section || "main"} className="tazlo-create-section">
                {section ? <legend>{section}</legend> : null}
                {fields.map((f) => f.kind === "info" ? (
                  <p key={f.key} className="tazlo-create-note">{typeof f.note === "function" ? f.note(values) : f.note}</p>
                ) : (
                  <div key={f.key} className={`tazlo-create-field tazlo-create-${f.kind}`} data-field={f.key}>
                    {f.kind === "check" || f.kind === "checks" ? null : <label htmlFor={`create-${f.key}`}>{f.caption}</label>}
                    <FieldInput f={f} value={values[f.key] ?? ""} options={options[f.key]} onChange={(v) => change(f, v)} />
                  </div>
                ))}
              </fieldset>
            ))}
          </div>
        ) : tab === "SQL" ? (
          <div className="tazlo-create-sql">
            <pre className="tazlo-catalogue-sql" data-testid="create-sql">{masked}</pre>
            <button type="button" className="tazlo-button" onClick={() => services.copyText(masked)}>Copy</button>
          </div>
        ) : (
          visibleGrids.filter((g) => g.key === tab).map((g) => <GridTab key={g.key} grid={g} rows={grids[g.key] ?? []} onChange={(rows) => setGrids({ ...grids, [g.key]: rows })} />)
        )}
        {error ? <p className="tazlo-catalogue-error" role="alert">{error}</p> : null}
      </div>
      {preview ? (
        <PreviewDialog state={preview} onDone={previewDone} testQuery={testQueryOf(form, typed ? nameOf(typed) : "")}
          titles={{ rollBack: "Undo everything the preview did", commit: "Keep it: commit the transaction" }} />
      ) : null}
    </DialogFrame>
  );
}
