// Lookup forms: saved queries (preference sqlwindow.lookupForms) that list
// values to pick from; the picked value goes in at the caret. A form runs in
// a read-only transaction, and the search text is a bound value, never SQL.
import { statementAt, statementsOf } from "../code/sqlText";
import type { EditorPort } from "./editor/port";
import type { WindowDeps } from "./session/deps";

export interface LookupForm {
  name: string;
  sql: string;
}

export const LOOKUP_PREF = "sqlwindow.lookupForms";
const MAX_ROWS = 1000;

export function lookupForms(get: (key: string) => unknown): LookupForm[] {
  const v = get(LOOKUP_PREF);
  if (!Array.isArray(v)) return [];
  return v.filter((f): f is LookupForm => !!f && typeof f === "object" && typeof f.name === "string" && typeof f.sql === "string" && f.sql.trim() !== "");
}

/** The query a form is made of: the selection, else the statement at the caret, without its ";". */
export function queryForForm(port: EditorPort): string {
  const sel = port.getSelection();
  const text = sel.end > sel.start ? port.getText().slice(sel.start, sel.end) : statementAt(statementsOf(port.getText()), port.getCaret())?.text ?? "";
  return text.trim().replace(/;\s*$/, "").trim();
}

export async function convertToLookupForm(deps: WindowDeps, port: EditorPort | null, setPrefs: (v: Record<string, unknown>) => void): Promise<void> {
  if (!port) return;
  const sql = queryForForm(port);
  if (!sql) return deps.setStatus("Put the caret in a query, or select one, to make a lookup form of it");
  const forms = lookupForms((k) => deps.pref(k));
  const name = await deps.prompt({
    title: "Convert Query to Lookup Form",
    label: "Name of the lookup form (write :search in the query to filter by a typed text)",
    value: `Lookup ${forms.length + 1}`,
    validate: (t) => (t.trim() ? null : "Give the form a name."),
  });
  if (!name?.trim()) return;
  const n = name.trim();
  setPrefs({ [LOOKUP_PREF]: [...forms.filter((f) => f.name !== n), { name: n, sql }] });
  deps.setStatus(`Lookup form ${n} saved`);
}

interface Answer {
  results?: { columns?: string[]; rows?: (string | null)[][] }[];
}

export async function openLookupForm(deps: WindowDeps, id: string, port: EditorPort | null): Promise<void> {
  const forms = lookupForms((k) => deps.pref(k));
  if (!forms.length) return deps.setStatus("No lookup forms yet: select a query and use Convert Query to Lookup Form");
  const c = deps.connectionOf(id);
  if (!c) return deps.setStatus("Connect this SQL Window to use a lookup form");
  const pickedForm = forms.length === 1 ? "0" : await deps.pick({ title: "Lookup Form", items: forms.map((f, i) => ({ id: String(i), label: f.name, description: f.sql.split("\n")[0].slice(0, 80) })) });
  const form = pickedForm == null ? undefined : forms[Number(pickedForm)];
  if (!form) return;
  const binds: Record<string, string> = {};
  if (/:search\b/i.test(form.sql)) {
    const search = await deps.prompt({ title: form.name, label: "Search for", value: "" });
    if (search === null) return;
    binds.search = search;
  }
  let answer: Answer;
  try {
    answer = await deps.call<Answer>("execute_query", { connection: c, sql: form.sql, binds, maxRows: MAX_ROWS, readOnly: true });
  } catch (e) {
    deps.showError(e);
    return;
  }
  const r = answer.results?.[answer.results.length - 1];
  const rows = r?.rows ?? [];
  if (!rows.length) return deps.setStatus(`${form.name}: nothing found`);
  const picked = await deps.pick({
    title: `${form.name}: ${rows.length}${rows.length >= MAX_ROWS ? "+" : ""} rows`,
    items: rows.map((row, i) => ({ id: String(i), label: row[0] ?? "NULL", description: row.slice(1).map((v) => v ?? "NULL").join(" · ") })),
  });
  const row = picked == null ? undefined : rows[Number(picked)];
  if (!row || row[0] === null) return;
  if (!port || port.isReadOnly()) {
    await navigator.clipboard?.writeText(row[0]).catch((e) => deps.showError(e));
    return deps.setStatus(`${row[0]} copied to the clipboard`);
  }
  port.replaceRange(port.getSelection(), row[0]);
  port.focus();
}
