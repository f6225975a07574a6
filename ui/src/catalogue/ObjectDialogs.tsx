// The maintenance dialog and the test-data generator. Each builds one
// statement and opens it in a new SQL window.
import { useEffect, useMemo, useState } from "react";
import { create } from "zustand";
import type { Connection } from "../connection/model";
import { DialogFrame } from "../shell/services/DialogFrame";
import {
  DEFAULT_MAINTENANCE, OPERATIONS, isDangerous, maintenanceStatement, operationsOf, optionsOf, targetLabel,
  type MaintenanceOptions, type MaintenanceTarget,
} from "./maintenance";
import {
  GENERATOR_KINDS, clampRows, columnOfRow, columnsQuery, defaultGenerator, testDataStatement, type Generator, type TestColumn,
} from "./testData";

export interface DialogServices {
  call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T>;
  confirm(o: { message: string; confirmText: string; cancelText?: string; messageType?: "warning" }): Promise<boolean>;
  openSqlWindow(o: { text: string; title: string; runAtOnce?: boolean }): void;
}

type Open =
  | null
  | { kind: "maintenance"; connection: Connection; target: MaintenanceTarget }
  | { kind: "testData"; connection: Connection; table: string; schema: string };

export const useObjectDialogs = create<{ open: Open; services: DialogServices | null }>(() => ({ open: null, services: null }));

const close = () => useObjectDialogs.setState({ open: null });

export function ObjectDialogHost() {
  const open = useObjectDialogs((s) => s.open);
  const services = useObjectDialogs((s) => s.services);
  if (!open || !services) return null;
  if (open.kind === "maintenance") return <MaintenanceDialog target={open.target} services={services} />;
  return <TestDataDialog connection={open.connection} table={open.table} schema={open.schema} services={services} />;
}

function MaintenanceDialog({ target, services }: { target: MaintenanceTarget; services: DialogServices }) {
  const operations = operationsOf(target.kind);
  const [o, setO] = useState<MaintenanceOptions>({ ...DEFAULT_MAINTENANCE, operation: operations[0] });
  const sql = maintenanceStatement(target, o);
  const label = targetLabel(target);
  const title = target.kind === "database" ? `Maintenance of the database ${target.name}` : `Maintenance of ${label}`;
  const run = async () => {
    if (o.operation === "truncate") {
      const ok = await services.confirm({
        message: `Truncate ${label}? Its rows are deleted and cannot be brought back once committed.`,
        confirmText: "Truncate", cancelText: "Cancel", messageType: "warning",
      });
      if (!ok) return;
    }
    close();
    services.openSqlWindow({ text: sql, title: `Maintenance: ${label}`, runAtOnce: true });
  };
  return (
    <DialogFrame
      title={title}
      width={520}
      onClose={close}
      footer={
        <>
          <button type="button" className="tazlo-button" onClick={close}>Cancel</button>
          <button type="button" className={`tazlo-button ${isDangerous(o) ? "tazlo-button-danger" : "tazlo-button-primary"}`} data-autofocus onClick={() => void run()}>
            Run in a SQL Window
          </button>
        </>
      }
    >
      <div className="tazlo-catalogue-form" data-testid="maintenance-dialog">
        <fieldset>
          <legend>Operation</legend>
          {operations.map((op) => (
            <label key={op} className="tazlo-catalogue-choice">
              <input type="radio" name="operation" checked={o.operation === op} onChange={() => setO({ ...o, operation: op })} />
              <span><b>{OPERATIONS[op].caption}</b> — {OPERATIONS[op].text}</span>
            </label>
          ))}
        </fieldset>
        <fieldset>
          <legend>Options</legend>
          {optionsOf(o.operation).map(([key, caption]) => (
            <label key={key} className="tazlo-catalogue-choice">
              <input type="checkbox" checked={o[key]} onChange={(e) => setO({ ...o, [key]: e.target.checked })} />
              <span>{caption}</span>
            </label>
          ))}
        </fieldset>
        <pre className="tazlo-catalogue-sql" aria-label="Statement">{sql}</pre>
      </div>
    </DialogFrame>
  );
}

interface QueryAnswer {
  results: { rows: (string | null)[][] }[];
}

const REAL = new Set(["skip", "null"]);

function TestDataDialog({ connection, table, schema, services }: { connection: Connection; table: string; schema: string; services: DialogServices }) {
  const [columns, setColumns] = useState<TestColumn[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [generators, setGenerators] = useState<Generator[]>([]);
  const [rowsText, setRowsText] = useState("100");
  useEffect(() => {
    let live = true;
    services
      .call<QueryAnswer>("execute_query", { connection, sql: columnsQuery(table, schema), binds: {}, maxRows: 2000 })
      .then((a) => {
        if (!live) return;
        const cols = (a.results[0]?.rows ?? []).map(columnOfRow);
        setColumns(cols);
        setGenerators(cols.map(defaultGenerator));
      })
      .catch((e) => live && setFailure(e instanceof Error ? e.message : String(e)));
    return () => {
      live = false;
    };
  }, [connection, table, schema]);
  const rows = clampRows(rowsText);
  const sql = useMemo(() => (columns ? testDataStatement(schema, table, columns, generators, rows) : ""), [columns, generators, rows]);
  const patch = (i: number, p: Partial<Generator>) => setGenerators(generators.map((g, k) => (k === i ? { ...g, ...p } : g)));
  const run = () => {
    close();
    services.openSqlWindow({ text: sql, title: `Test data: ${table}` });
  };
  return (
    <DialogFrame
      title={`Test data for ${schema}.${table}`}
      width={980}
      onClose={close}
      footer={
        <>
          <button type="button" className="tazlo-button" onClick={close}>Cancel</button>
          <button type="button" className="tazlo-button tazlo-button-primary" disabled={!columns} onClick={run}>Run in a SQL Window</button>
        </>
      }
    >
      <div className="tazlo-catalogue-form" data-testid="test-data-dialog">
        <p>Made-up rows, inserted with one statement: unique columns get values that do not repeat, a foreign key takes the values its table has (fill the parent table first). Check constraints of their own may need the generator changed.</p>
        <label className="tazlo-catalogue-field">
          Rows <input type="number" min={1} max={1000000} value={rowsText} onChange={(e) => setRowsText(e.target.value)} onBlur={() => setRowsText(String(rows))} aria-label="Rows" />
        </label>
        {failure ? <div className="tazlo-catalogue-error">{failure}</div> : null}
        {!columns && !failure ? <div>Reading the columns…</div> : null}
        {columns ? (
          <table className="tazlo-catalogue-columns">
            <tbody>
              {columns.map((c, i) => {
                const g = generators[i];
                const marks = [c.unique ? " · unique" : "", c.automatic ? " · filled by the database" : "", c.references ? ` · → ${c.references.table}.${c.references.column}` : ""].join("");
                const kinds = GENERATOR_KINDS.filter(([k]) => k !== "parent" || c.references);
                return (
                  <tr key={c.name}>
                    <td><b>{c.name}</b> <span className="tazlo-catalogue-type">{c.type}{marks}</span></td>
                    <td>
                      <select aria-label={`Generator of ${c.name}`} value={g.kind} onChange={(e) => patch(i, { ...defaultGenerator(c), kind: e.target.value as Generator["kind"] })}>
                        {kinds.map(([k, caption]) => <option key={k} value={k}>{caption}</option>)}
                      </select>
                    </td>
                    <td>
                      {g.kind === "sequence" || g.kind === "integer" || g.kind === "decimal" ? (
                        <>
                          From <input type="number" value={g.min} onChange={(e) => patch(i, { min: Number(e.target.value) || 0 })} aria-label={`From (${c.name})`} />
                          {g.kind !== "sequence" ? <> to <input type="number" value={g.max} onChange={(e) => patch(i, { max: Number(e.target.value) || 0 })} aria-label={`to (${c.name})`} /></> : null}
                        </>
                      ) : null}
                      {g.kind === "date" || g.kind === "timestamp" ? (
                        <>Days back <input type="number" value={g.max} onChange={(e) => patch(i, { max: Number(e.target.value) || 0 })} aria-label={`Days back (${c.name})`} /></>
                      ) : null}
                      {g.kind === "list" ? (
                        <textarea aria-label="Values, one per line" placeholder="one value per line" value={g.values} onChange={(e) => patch(i, { values: e.target.value })} />
                      ) : null}
                      {g.kind === "fixed" ? (
                        <textarea aria-label="SQL expression" placeholder="an SQL expression (g is the row number)" value={g.values} onChange={(e) => patch(i, { values: e.target.value })} />
                      ) : null}
                    </td>
                    <td>
                      {c.nullable && !REAL.has(g.kind) ? (
                        <>NULL % <input type="number" min={0} max={100} value={g.nullPercent} onChange={(e) => patch(i, { nullPercent: Number(e.target.value) || 0 })} aria-label={`NULL % (${c.name})`} /></>
                      ) : null}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        ) : null}
        <pre className="tazlo-catalogue-sql" aria-label="Statement">{sql}</pre>
      </div>
    </DialogFrame>
  );
}
