// Tools › Unit Tests: run pgTAP tests of the current schema and show them
// as suites in a results window; write a new test function's skeleton.
import { useSyncExternalStore } from "react";
import type { Connection } from "../connection/model";
import { openProgramUnit, query } from "../programUnit/actions";
import { ROUTINES_SQL, sqlLiteral } from "../programUnit/sql";
import type { WindowViewProps } from "../shell/main/WindowArea";
import { registerWindowKind } from "../shell/main/WindowArea";
import { registerCommandOwner } from "../shell/services/commands";
import { pickFromList } from "../shell/services/dialogs";
import { notify, setStatus, showError } from "../shell/services/messages";
import { activateWindow, addWindow, currentConnection, listWindows, openSqlWindow } from "../shell/services/windowManager";
import { DETECT_SQL, NOT_INSTALLED, runSql, schemaChoices, skeleton, TEST_FUNCTIONS_SQL, TEST_SCHEMAS_SQL } from "./sql";
import { parseTap, placesIn, tapLines, type Run, type Suite, type Test } from "./tap";

interface Stored {
  path: string;
  run: Run;
  version: number;
  again: () => void;
}

const runs = new Map<string, Stored>();
const listeners = new Set<() => void>();
let version = 0;
let counter = 0;

function store(id: string, s: Stored): void {
  runs.set(id, s);
  version += 1;
  for (const l of [...listeners]) l();
}

async function pgtap(c: Connection): Promise<string | null> {
  try {
    const rows = await query(c, DETECT_SQL);
    return rows[0]?.[1] ?? null;
  } catch {
    return null;
  }
}

async function currentSchema(c: Connection): Promise<string> {
  try {
    const v = (await query(c, "select current_schema()"))[0]?.[0];
    if (v) return v;
  } catch {
    // the user name stands in
  }
  return (c.username ?? "").toLowerCase();
}

async function ready(): Promise<{ c: Connection; schema: string; pgtapSchema: string } | null> {
  const c = currentConnection();
  if (!c) {
    notify.warning("Please connect to a database first.");
    return null;
  }
  const pgtapSchema = await pgtap(c);
  if (!pgtapSchema) {
    notify.warning(NOT_INSTALLED);
    return null;
  }
  return { c, schema: await currentSchema(c), pgtapSchema };
}

async function runTests(): Promise<void> {
  const r = await ready();
  if (!r) return;
  let fns: (string | null)[][];
  let schema = r.schema;
  try {
    // tests kept in other schemas than the current one can be chosen too
    const choices = schemaChoices(schema, await query(r.c, TEST_SCHEMAS_SQL));
    if (choices) {
      const chosen = await pickFromList({ title: "Run pgTAP tests: the schema", items: choices });
      if (chosen == null) return;
      schema = chosen;
    }
    fns = await query(r.c, TEST_FUNCTIONS_SQL, { OWNER: schema });
  } catch (e) {
    showError(e);
    return;
  }
  const picked = await pickFromList({
    title: "Run pgTAP tests",
    items: [
      { id: "*", label: `All tests of ${schema}`, description: `${fns.length} test function(s)` },
      ...fns.map((f) => ({ id: f[0] ?? "", label: f[0] ?? "", description: "test function" })),
    ],
  });
  if (picked == null) return;
  await runPath(r.c, r.pgtapSchema, schema, picked === "*" ? null : picked);
}

async function runPath(c: Connection, pgtapSchema: string, schema: string, fn: string | null): Promise<void> {
  const path = fn === null ? schema : `${schema}.${fn}`;
  setStatus(`Running the tests of ${path}…`);
  let lines: string[];
  try {
    lines = tapLines(await query(c, runSql(pgtapSchema, schema, fn)));
  } catch (e) {
    setStatus("The tests could not be run");
    showError(e);
    return;
  }
  const run = parseTap(lines, path);
  const title = `Tests: ${path}`;
  let id = listWindows().find((w) => w.kind === "testResults" && w.title === title)?.id;
  if (!id) {
    counter += 1;
    id = `tests-${counter}`;
    addWindow({ id, kind: "testResults", title, connectionId: c.id, followsActive: true, start: { path } });
  } else activateWindow(id);
  store(id, { path, run, version, again: () => void runPath(c, pgtapSchema, schema, fn) });
  const failing = run.counts.failed + run.counts.error;
  setStatus(failing ? `${failing} test${failing === 1 ? "" : "s"} failing in ${path}` : `All ${run.counts.passed} tests of ${path} pass`);
}

async function createTestFunction(): Promise<void> {
  const r = await ready();
  if (!r) return;
  let rows: (string | null)[][];
  try {
    rows = await query(r.c, ROUTINES_SQL);
  } catch (e) {
    showError(e);
    return;
  }
  const names = [...new Set(rows.filter((x) => x[0] === r.schema).map((x) => x[1] ?? "").filter((n) => n && !/^test/i.test(n)))].sort();
  const picked = await pickFromList({
    title: "Create a pgTAP test function for",
    items: names.map((n) => ({ id: n, label: n, description: `test_${n}`.slice(0, 63) })),
  });
  if (picked == null) return;
  openSqlWindow({ text: `${skeleton(r.schema, picked)}\n`, title: `test_${picked}` });
  setStatus(`Test function for ${picked}: complete it and run the script, then Run Tests`);
}

/** Opens the routine a failure names at the line PL/pgSQL counted from its body. */
async function openPlace(text: string, line: number): Promise<void> {
  const c = currentConnection();
  if (!c) return;
  try {
    const rows = await query(
      c,
      `select n.nspname, p.proname, pg_get_function_identity_arguments(p.oid), pg_get_functiondef(p.oid), p.prosrc, case p.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end from pg_proc p join pg_namespace n on n.oid = p.pronamespace where p.oid = to_regprocedure(${sqlLiteral(text)})`,
    );
    const row = rows[0];
    if (!row) {
      showError(`${text} was not found.`);
      return;
    }
    const def = row[3] ?? "";
    const at = def.indexOf(row[4] ?? "\u0000");
    const header = at < 0 ? 0 : def.slice(0, at).split("\n").length - 1;
    await openProgramUnit({ owner: row[0] ?? "", name: row[1] ?? "", type: row[5] === "PROCEDURE" ? "PROCEDURE" : "FUNCTION", signature: row[2] ?? "" }, { line: line + header, reuse: false });
  } catch (e) {
    showError(e);
  }
}

const failedIn = (s: Suite): boolean => s.tests.some((t) => t.status === "failed" || t.status === "error") || s.suites.some(failedIn);
const ICON: Record<Test["status"], string> = { passed: "✔", failed: "✘", error: "⚠", skipped: "↷" };

function SuiteView({ s, depth }: { s: Suite; depth: number }) {
  return (
    <details open={depth < 2 || failedIn(s)} data-suite={s.name}>
      <summary className={failedIn(s) ? "tazlo-ut-failed" : ""}>{s.name} <span className="tazlo-muted">{s.seconds.toFixed(3)} s</span></summary>
      <ul>
        {s.tests.map((t, i) => (
          <li key={i} data-test-status={t.status}>
            <span>{ICON[t.status]}</span> {t.name} <span className="tazlo-muted">{t.seconds.toFixed(3)} s</span>
            {t.message ? <pre>{t.message}</pre> : null}
            {placesIn(t.message).map((p, j) => {
              const m = /^(.*?)\(/.exec(p.text);
              return <button key={j} data-open-place={`${p.text}:${p.line}`} onClick={() => void openPlace(p.text, p.line)}>Open {m ? m[1] : p.text} at line {p.line}</button>;
            })}
          </li>
        ))}
      </ul>
      {s.suites.map((x, i) => <SuiteView key={i} s={x} depth={depth + 1} />)}
    </details>
  );
}

function TestResultsWindow({ window: w }: WindowViewProps) {
  useSyncExternalStore((fn) => { listeners.add(fn); return () => listeners.delete(fn); }, () => version);
  const s = runs.get(w.id);
  if (!s) return <div className="tazlo-placeholder">The test results are no longer available: run the tests again.</div>;
  const { counts } = s.run;
  const failing = counts.failed + counts.error;
  return (
    <div className="tazlo-ut-window" data-tests-path={s.path} style={{ padding: 8, overflow: "auto", height: "100%" }}>
      <div data-part="summary"><strong>{failing ? `${failing} test${failing === 1 ? "" : "s"} failing` : "All tests pass"}</strong></div>
      <div data-part="counts">{counts.passed} passed · {counts.failed} failed · {counts.error} errors · {counts.skipped} skipped</div>
      <div>{s.path} · {s.run.seconds.toFixed(2)} s <button data-part="again" title="Run these tests again" onClick={s.again}>Run Again</button></div>
      {s.run.suites.length ? s.run.suites.map((x, i) => <SuiteView key={i} s={x} depth={0} />) : <p>No tests were found for {s.path}.</p>}
    </div>
  );
}

export function installUnitTests(): void {
  registerWindowKind("testResults", TestResultsWindow);
  registerCommandOwner("tests.run", () => runTests());
  registerCommandOwner("tests.createPackage", () => createTestFunction());
}
