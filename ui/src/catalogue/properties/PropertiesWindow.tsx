// The Properties window: the top of the object stack with its General tab,
// the Data tab where the page has one, Apply and Preview behind the guard.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ArrowLeft, CircleHelp, Lock, LockOpen, X } from "lucide-react";
import { openHelpTopic } from "../../shell/services/helpTopics";
import { DialogFrame } from "../../shell/services/DialogFrame";
import type { Connection } from "../../connection/model";
import { changedStatements, joined, Preview } from "./apply";
import { PreviewDialog, type PreviewState } from "./PreviewDialog";
import { loadRow, titleOf } from "./loading";
import type { FieldDef, PageRef, Row } from "./model";
import { fieldsOf, pageOf } from "./pages";
import { ListTab } from "./ListTab";
import { ColumnsTab } from "../columns/ColumnsTab";
import { currentSchema } from "./resolve";
import { listsOf } from "./lists";
import { openProperties } from "./open";
import { TableDataEditor } from "../../tabledata/TableDataWindow";
import { cacheKey, cached, optionsOf, remember, useObjectWindows, type WindowServices } from "./store";

const NOT_FOUND = "No details were found for this object (it may not exist or you may lack privileges to see it).";

function FieldView({ f, value, loaded, editable, onChange, onLink, options, hint }: {
  f: FieldDef; value: string; loaded: string; editable: boolean; onChange(v: string): void; onLink?(): void; options?: string[]; hint?: string;
}) {
  const id = `prop-${f.key}`;
  let control;
  if (editable && f.kind === "check") control = <input id={id} type="checkbox" checked={value === "Y"} onChange={(e) => onChange(e.target.checked ? "Y" : "N")} />;
  else if (editable && (f.edit?.options || options) && f.kind !== "multiline")
    control = (
      <select id={id} value={value} onChange={(e) => onChange(e.target.value)}>
        {[...new Set([loaded, ...(f.edit?.options ?? options ?? [])])].map((o) => <option key={o} value={o}>{o}</option>)}
      </select>
    );
  else if (editable && f.kind === "multiline") control = <textarea id={id} value={value} rows={3} onChange={(e) => onChange(e.target.value)} />;
  else if (editable) control = <input id={id} type="text" value={value} onChange={(e) => onChange(e.target.value)} />;
  else if (f.link && onLink && value)
    control = <button type="button" className="tazlo-link-button" title={`Open properties of ${value}`} onClick={onLink}>{value}</button>;
  else if (f.kind === "check") control = <span>{value === "Y" ? "Yes" : value === "N" ? "No" : "—"}</span>;
  else control = <span className={f.kind === "multiline" ? "tazlo-prop-multiline" : undefined}>{value || "—"}</span>;
  return (
    <div className={"tazlo-prop-field" + (f.caption === "Name" || f.kind === "multiline" ? " tazlo-prop-wide" : "")} data-field={f.key}>
      <label htmlFor={id}>{f.caption}</label>
      {control}
      {hint ? <div className="tazlo-prop-locked-hint" role="status">{hint}</div> : null}
    </div>
  );
}

function sections(fields: FieldDef[]): [string, FieldDef[]][] {
  const out = new Map<string, FieldDef[]>();
  for (const f of fields) {
    const s = f.section ?? "General";
    if (!out.has(s)) out.set(s, []);
    out.get(s)!.push(f);
  }
  return [...out.entries()];
}

export function PropertiesWindow({ connection, services }: { connection: Connection; services: WindowServices }) {
  const stack = useObjectWindows((s) => s.stack);
  const ref = stack[stack.length - 1];
  const [row, setRow] = useState<Row | null>(null);
  const [columns, setColumns] = useState<string[]>([]);
  const [status, setStatus] = useState<string>("Loading...");
  const [drafts, setDrafts] = useState<Record<string, string>>({});
  const [locked, setLocked] = useState(true);
  // keys typed at a locked field: said beside the field last clicked
  const [lockHint, setLockHint] = useState<{ field: string; text: string } | null>(null);
  const lastField = useRef("");
  const [tab, setTab] = useState("General");
  const [message, setMessage] = useState<string | null>(null);
  const [preview, setPreview] = useState<PreviewState | null>(null);
  const [reloads, setReloads] = useState(0);
  const [choices, setChoices] = useState<Record<string, string[]>>({});
  // a list tab with edits not applied yet
  const [tabDirty, setTabDirty] = useState(false);
  // the Data tab's grid: made on the first visit, kept while other tabs show
  const [dataShown, setDataShown] = useState(false);
  const [dataDirty, setDataDirty] = useState(false);
  const generation = useRef(0);
  const draftsRef = useRef(drafts);
  draftsRef.current = drafts;
  const page = pageOf(ref.group);
  const fields = fieldsOf(ref.group, row, columns);
  const [current, setCurrent] = useState<string | null>(null);
  useEffect(() => void currentSchema(services, connection).then(setCurrent, () => {}), [connection.id]);
  const otherSchema = !page.global && !!ref.schema && current !== null && ref.schema !== current;

  const load = async (target: PageRef) => {
    const mine = ++generation.current;
    const key = cacheKey(connection.id, target, "General");
    const hit = cached(key);
    if (hit) {
      setRow(hit.row);
      setColumns(hit.columns);
      setStatus(hit.row ? "" : NOT_FOUND);
    } else setStatus("Loading...");
    try {
      const fresh = await loadRow(services, connection, target);
      if (mine !== generation.current) return;
      remember(key, fresh);
      const differs = !hit || JSON.stringify(hit) !== JSON.stringify(fresh);
      if (differs && !Object.keys(draftsRef.current).length) {
        setRow(fresh.row);
        setColumns(fresh.columns);
        setStatus(fresh.row ? "" : NOT_FOUND);
      }
    } catch (e) {
      if (mine === generation.current) setStatus(e instanceof Error ? e.message : String(e));
    }
  };

  useEffect(() => {
    setDrafts({});
    setTabDirty(false);
    setDataShown(false);
    setDataDirty(false);
    setMessage(null);
    setTab("General");
    setLocked(true);
    setLockHint(null);
    void load(ref);
  }, [ref.group, ref.name, ref.schema, ref.signature]);

  useEffect(() => {
    if (locked) return;
    for (const f of fields) {
      if (f.edit?.optionsQuery && !choices[f.key])
        void optionsOf(services, connection, f.edit.optionsQuery).then((v) => setChoices((c) => ({ ...c, [f.key]: v }))).catch(() => {}); // the field keeps the value it has; only its list of choices is missing
    }
  }, [locked, row]);

  const dirty = !!row && fields.some((f) => f.key in drafts && drafts[f.key] !== (row[f.key] ?? ""));
  const askDiscard = async (leavingData = true) =>
    ((!dirty && !tabDirty) || (await services.confirm({ message: `${ref.name} has changes that are not applied.\n\nDiscard them?`, confirmText: "Discard", cancelText: "Cancel" }))) &&
    (!leavingData || !dataDirty || (await services.confirm({ message: `${ref.name} has data changes that are not committed.\n\nDiscard them?`, confirmText: "Discard", cancelText: "Cancel" })));
  const close = async () => {
    if (!(await askDiscard())) return;
    useObjectWindows.setState({ stack: [] });
  };
  const back = async () => {
    if (!(await askDiscard())) return;
    useObjectWindows.setState((s) => ({ stack: s.stack.slice(0, -1) }));
  };
  const open = async (target: PageRef | null) => {
    if (!target || !(await askDiscard())) return;
    await openProperties(connection, target, (t) => setMessage(t));
  };
  const statements = (): string[] | null => {
    try {
      return changedStatements(ref.group, ref, fields, row ?? {}, drafts);
    } catch (e) {
      setMessage(e instanceof Error ? e.message : String(e));
      return null;
    }
  };
  const renamed = () => {
    const f = fields.find((x) => x.rename);
    const v = f && drafts[f.key]?.trim();
    return v && v !== row?.[f!.key] ? v : null;
  };
  const afterChange = (text: string) => {
    const newName = renamed();
    setDrafts({});
    draftsRef.current = {};
    setMessage(text);
    services.ddlRan?.(connection);
    if (newName) useObjectWindows.setState((s) => ({ stack: [...s.stack.slice(0, -1), { ...ref, name: newName }] }));
    else void load(ref);
  };
  const apply = async () => {
    const list = statements();
    if (!list?.length) return;
    const sql = joined(list);
    if (!(await services.guard(connection, sql, { windowTitle: "Properties", script: list.length > 1 }))) return;
    try {
      await services.call("execute_query", { connection, sql, binds: {}, maxRows: 1 });
      afterChange("Changes applied.");
    } catch (e) {
      setMessage(e instanceof Error ? e.message : String(e));
    }
  };
  const runPreview = async () => {
    const list = statements();
    if (!list?.length) return;
    if (!(await services.guard(connection, joined(list), { windowTitle: "Properties", script: list.length > 1 }))) return;
    const p = new Preview(services, connection);
    const problem = await p.start(list);
    if (problem && p.intact) {
      setMessage(problem);
      return;
    }
    setPreview({ preview: p, ran: list.length, problem });
  };
  const action = async (a: NonNullable<typeof page.actions>[number]) => {
    if (a.confirm && !(await services.confirm({ message: a.confirm, confirmText: a.caption }))) return;
    const sql = a.statement(ref, row ?? {});
    if (!(await services.guard(connection, sql, { windowTitle: "Properties" }))) return;
    try {
      await services.call("execute_query", { connection, sql, binds: {}, maxRows: 1 });
      setMessage(`${a.caption}: done.`);
      setReloads((n) => n + 1);
      void load(ref);
    } catch (e) {
      setMessage(e instanceof Error ? e.message : String(e));
    }
  };
  const editable = (f: FieldDef) => !locked && !!(f.edit || f.rename);
  const onLockedKey = (e: KeyboardEvent) => {
    if (!(locked || otherSchema) || e.ctrlKey || e.metaKey || e.altKey) return;
    if (!(e.key.length === 1 || e.key === "Backspace" || e.key === "Delete")) return;
    const t = e.target as HTMLElement;
    if (t.closest("input, textarea, select, [contenteditable=true]")) return;
    const f = fields.find((x) => x.key === lastField.current);
    if (!f || !(f.edit || f.rename)) return;
    setLockHint({ field: f.key, text: otherSchema ? "Objects in other schemas are read-only here." : "Editing is locked: click the lock at the top left to change this field." });
  };
  const previous = stack[stack.length - 2];
  const lists = listsOf(ref.group);
  const tabs = ["General", ...lists.map((l) => l.id), ...(page.data ? ["Data"] : [])];
  const tabCaption = (t: string) => lists.find((l) => l.id === t)?.caption ?? t;
  const openList = lists.find((l) => l.id === tab);
  const title = titleOf(ref.group === "functions" || ref.group === "procedures" ? { ...ref, signature: ref.signature ?? row?.IDENTITY_ARGUMENTS ?? null } : ref);

  return (
    <>
      <DialogFrame width={900} label={`Properties of ${title}`} onClose={() => void (stack.length > 1 ? back() : close())}
        footer={tab === "General" ? (
          <>
            <button type="button" className="tazlo-button" disabled={!dirty} onClick={() => { setDrafts({}); setMessage(null); }}>Cancel</button>
            <button type="button" className="tazlo-button" disabled={!dirty} title="Run the changes in a transaction, check the result, then commit or roll back" onClick={() => void runPreview()}>Preview…</button>
            <button type="button" className="tazlo-button tazlo-button-primary" disabled={!dirty} onClick={() => void apply()}>Apply</button>
            <button type="button" className="tazlo-button" onClick={() => void close()}>Close</button>
          </>
        ) : undefined}>
        <div className="tazlo-properties" data-testid="properties-window" data-help="object-properties" tabIndex={-1} onKeyDown={onLockedKey}
          onMouseDown={(e) => {
            const t = e.target as HTMLElement;
            lastField.current = t.closest<HTMLElement>("[data-field]")?.dataset.field ?? "";
            setLockHint(null);
            // a click on a locked field's text keeps the keys in the window, where they get their hint
            if (lastField.current && !t.closest("input, textarea, select, button, a")) e.currentTarget.focus({ preventScroll: true });
          }}>
          <div className="tazlo-properties-header">
            {previous ? <button type="button" className="tazlo-button" title={`Back to ${previous.name} (Esc)`} aria-label="Back" onClick={() => void back()}><ArrowLeft size={14} /></button> : null}
            <button type="button" className="tazlo-button" disabled={otherSchema}
              title={otherSchema ? "Objects in other schemas are read-only here" : locked ? "Editing locked — click to unlock" : "Editing unlocked — click to lock"}
              onClick={() => void (async () => {
                // locking makes the Data tab's grid read-only again: its edits would go
                if (!locked && dataDirty && !(await services.confirm({ message: `${ref.name} has data changes that are not committed.\n\nDiscard them?`, confirmText: "Discard", cancelText: "Cancel" }))) return;
                setLocked((l) => !l);
                setLockHint(null);
              })()}>{locked ? <Lock size={14} /> : <LockOpen size={14} />}</button>
            <div className="tazlo-properties-title">
              <div className="tazlo-properties-caption">{page.label}</div>
              <div className="tazlo-properties-name">{title}</div>
            </div>
            {(page.actions ?? []).filter((a) => !a.when || (row && a.when(row))).map((a) => (
              <button key={a.id} type="button" className="tazlo-button" disabled={locked}
                title={locked ? `${a.caption} (unlock editing first)` : a.caption} onClick={() => void action(a)}>{a.caption}</button>
            ))}
            <button type="button" className="tazlo-button" onClick={() => { setReloads((n) => n + 1); void load(ref); }}>Refresh</button>
            <button type="button" className="tazlo-button" title="Help (F1)" aria-label="Help"
              onClick={() => { if (!openHelpTopic("object-properties")) services.info("The user manual is not available yet."); }}><CircleHelp size={14} /></button>
            <button type="button" className="tazlo-button" title={stack.length > 1 ? "Close all" : "Close (Esc)"} aria-label="Close" onClick={() => void close()}><X size={14} /></button>
          </div>
          <div role="tablist" className="tazlo-properties-tabs">
            {tabs.map((t) => (
              <button key={t} role="tab" type="button" aria-selected={tab === t} data-tab={t} onClick={() => void (async () => { if (t === tab || (await askDiscard(false))) { if (t !== tab) { setDrafts({}); setTabDirty(false); } if (t === "Data") setDataShown(true); setTab(t); } })()}>{tabCaption(t)}</button>
            ))}
          </div>
          {message ? <div className="tazlo-properties-message" role="status" style={{ whiteSpace: "pre-wrap" }}>{message}</div> : null}
          {openList?.id === "columns" && ref.group === "tables" ? (
            <ColumnsTab target={ref} connection={connection} services={services} reloads={reloads} locked={locked || otherSchema} onDirty={setTabDirty} />
          ) : openList ? (
            <ListTab list={openList} target={ref} connection={connection} services={services} reloads={reloads} locked={locked || otherSchema} onOpen={(r) => void open(r)} onDirty={setTabDirty} />
          ) : tab === "Data" ? null : status || !row ? (
            <div className="tazlo-panel-empty">{status || NOT_FOUND}</div>
          ) : (
            <div className="tazlo-prop-sections">
              {sections(fields).map(([name, list]) => (
                <fieldset key={name} className={"tazlo-prop-section" + (list.some((f) => f.kind === "multiline") ? " tazlo-prop-wide" : "")}>
                  <legend>{name}</legend>
                  {list.map((f) => (
                    <FieldView key={f.key} f={f} loaded={row[f.key] ?? ""} value={drafts[f.key] ?? row[f.key] ?? ""} editable={editable(f)}
                      options={choices[f.key]} onChange={(v) => setDrafts((d) => ({ ...d, [f.key]: v }))}
                      onLink={f.link ? () => void open(f.link!(row)) : undefined} hint={lockHint?.field === f.key ? lockHint.text : undefined} />
                  ))}
                </fieldset>
              ))}
            </div>
          )}
        </div>
        {dataShown && page.data ? (
          <div className="tazlo-properties-data" hidden={tab !== "Data"} data-testid="properties-data">
            <TableDataEditor key={`${ref.schema ?? ""}.${ref.name}:${locked || otherSchema || page.data !== "edit"}`} windowId={`properties-data:${connection.id}:${ref.schema ?? ""}.${ref.name}`}
              connection={connection} schema={ref.schema || current || ""} table={ref.name} readOnly={page.data !== "edit" || locked || otherSchema} readCtid onDirty={setDataDirty} />
          </div>
        ) : null}
      </DialogFrame>
      {preview ? (
        <PreviewDialog state={preview} onDone={(committed) => {
          setPreview(null);
          if (committed) afterChange("Changes applied.");
          else if (committed === false) setMessage("Rolled back: nothing was changed. Your edits are still here.");
          else setMessage(preview.problem ?? "The transaction ended.");
        }} />
      ) : null}
    </>
  );
}
