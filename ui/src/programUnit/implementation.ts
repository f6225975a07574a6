// Go to Implementation: from a routine's name at the caret to its body —
// a declaration in this text, else the routine of that name in the database.
import type { monaco } from "../editor/monaco";
import { buildDocumentStructure } from "../code/analysis";
import { connectionOf, openProgramUnit, query } from "./actions";
import { pickFromList } from "../shell/services/dialogs";
import { setStatus } from "../shell/services/messages";

const ROUTINES_NAMED =
  "select n.nspname, p.proname, pg_get_function_identity_arguments(p.oid), case p.prokind when 'p' then 'PROCEDURE' else 'FUNCTION' end " +
  "from pg_proc p join pg_namespace n on n.oid = p.pronamespace " +
  "where p.prokind in ('f', 'p') and p.proname = :n and ((:s = '' and pg_function_is_visible(p.oid)) or n.nspname = :s) order by 1, 3 limit 50";

const WORD = /[A-Za-z_\u0080-\uffff][\w$\u0080-\uffff]*$/;

/** The routine name at an offset: its qualifier, and whether either part was quoted. */
export function routineNameAt(text: string, offset: number): { schema: string; name: string } | null {
  const part = (end: number): { value: string; start: number } | null => {
    if (text[end - 1] === '"') {
      const open = text.lastIndexOf('"', end - 2);
      return open < 0 ? null : { value: text.slice(open + 1, end - 1).replace(/""/g, '"'), start: open };
    }
    const m = WORD.exec(text.slice(Math.max(0, end - 128), end));
    return m ? { value: m[0].toLowerCase(), start: end - m[0].length } : null;
  };
  let end = offset;
  while (end < text.length && /[\w$"\u0080-\uffff]/.test(text[end])) end++;
  const name = part(end);
  if (!name) return null;
  const before = text.slice(0, name.start).replace(/\s+$/, "");
  const schema = before.endsWith(".") ? part(before.length - 1) : null;
  return { schema: schema?.value ?? "", name: name.value };
}

export async function goToImplementation(id: string, editor: monaco.editor.IStandaloneCodeEditor | null): Promise<void> {
  const model = editor?.getModel();
  const pos = editor?.getPosition();
  if (!editor || !model || !pos) return;
  const text = model.getValue();
  const offset = model.getOffsetAt(pos);
  const at = routineNameAt(text, offset);
  if (!at) return setStatus("Put the caret on the name of a function or procedure");
  const own = buildDocumentStructure(text).declarations.find(
    (d) => (d.kind === "function" || d.kind === "procedure") && d.name.toLowerCase() === at.name,
  );
  if (own && !at.schema) {
    editor.setPosition({ lineNumber: own.range.startLine, column: own.range.startColumn });
    editor.revealLineInCenter(own.range.startLine);
    editor.focus();
    return;
  }
  const c = connectionOf(id);
  if (!c) return setStatus("Connect to a database to find the routine");
  const rows = await query(c, ROUTINES_NAMED, { n: at.name, s: at.schema });
  const label = at.schema ? `${at.schema}.${at.name}` : at.name;
  if (!rows.length) return setStatus(`${label}: no function or procedure of that name is visible`);
  let r = rows[0];
  if (rows.length > 1) {
    const picked = await pickFromList({
      title: `Go to Implementation: ${label}`,
      items: rows.map((x, i) => ({ id: String(i), label: `${x[0]}.${x[1]}(${x[2] ?? ""})`, description: x[3] === "PROCEDURE" ? "Procedure" : "Function" })),
    });
    if (picked == null) return;
    r = rows[Number(picked)];
  }
  await openProgramUnit({ owner: r[0] ?? "", name: r[1] ?? "", type: r[3] === "PROCEDURE" ? "PROCEDURE" : "FUNCTION", signature: r[2] ?? "" });
}
