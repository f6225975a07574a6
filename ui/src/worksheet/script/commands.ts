// Client commands inside a run: script settings, defines and script
// variables, output, DESCRIBE, SPOOL and nested scripts.
import { sessionIdOf } from "../session/sessions";
import { splitNotes } from "./notes";
import { parseScript, substitute, textTable, type CommandItem } from "./parse";
import { flush, message, out, runStatement, walk, type Outcome, type RunState, type StatementPlace } from "./pipeline";

export const MAX_NESTING = 10;

const NO_EFFECT = new Set(["VERIFY", "VER", "LINESIZE", "LINES", "PAGESIZE", "PAGES", "HEADING", "HEAD", "TERMOUT", "TERM", "TRIMSPOOL", "TRIMS", "SQLBLANKLINES", "LONG", "NUMWIDTH", "COLSEP", "NULL", "SCAN", "ESCAPE", "AUTOTRACE"]);

function unquote(s: string): string {
  const t = s.trim();
  if (t.length >= 2 && ((t[0] === "'" && t.endsWith("'")) || (t[0] === '"' && t.endsWith('"')))) return t.slice(1, -1);
  return t;
}

function isAbsolute(p: string): boolean {
  return p.startsWith("/") || /^[A-Za-z]:[\\/]/.test(p) || p.startsWith("\\\\");
}

function hasExtension(p: string): boolean {
  const name = p.slice(p.lastIndexOf("/") + 1);
  return name.lastIndexOf(".") > 0;
}

function join(folder: string, name: string): string {
  return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
}

function dirname(path: string): string {
  const at = path.lastIndexOf("/");
  return at <= 0 ? "/" : path.slice(0, at);
}

function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (e && typeof e === "object" && "message" in e) return String((e as { message: unknown }).message);
  return String(e);
}

/** Carry out one command item. */
export async function runCommand(st: RunState, item: CommandItem, at: StatementPlace): Promise<void> {
  const { deps, id, settings } = st;
  const store = deps.store;
  const file = at.place.file ?? undefined;
  const say = (kind: "info" | "warning" | "error" | "success", text: string) => message(st, kind, `Line ${at.line}: ${text}`, "Script", { line: at.line, ...(file ? { file } : {}) });
  const args = item.args;
  const words = args.split(/\s+/).filter(Boolean);
  const first = (words[0] ?? "").toUpperCase();
  switch (item.command) {
    case "prompt":
      out(st, substitute(args, store.get(id)?.defines ?? {}, settings.prefix).text);
      return;
    case "remark":
    case "pause":
      return;
    case "psql": {
      const word = words[0] ?? "";
      if (word === "echo" || word === "qecho") {
        const rest = args.slice(word.length).trim();
        out(st, rest.length >= 2 && rest.startsWith("'") && rest.endsWith("'") ? rest.slice(1, -1) : rest);
      } else say("warning", `\\${word} is a psql command; Tazlo IDE passed over it.`);
      return;
    }
    case "set":
      return setOption(st, first, words.slice(1).join(" "), say);
    case "define": {
      const eq = /^([A-Za-z_][A-Za-z0-9_$#]*)\s*=\s*([\s\S]*)$/.exec(args);
      if (eq) {
        const name = eq[1].toUpperCase();
        const value = unquote(eq[2]);
        store.patch(id, (r) => ({ defines: { ...r.defines, [name]: value } }));
        return;
      }
      const defines = store.get(id)?.defines ?? {};
      const names = words.length ? words.map((w) => w.toUpperCase()) : Object.keys(defines);
      for (const n of names) out(st, n in defines ? `DEFINE ${n} = "${defines[n]}"` : `SP2-0135: symbol ${n.toLowerCase()} is UNDEFINED`);
      return;
    }
    case "undefine":
      store.patch(id, (r) => {
        const d = { ...r.defines };
        for (const w of words) delete d[w.toUpperCase()];
        return { defines: d };
      });
      return;
    case "accept":
      return accept(st, args, say);
    case "variable": {
      if (!words.length) {
        for (const [n, v] of Object.entries(store.get(id)?.scriptVariables ?? {})) out(st, `variable ${n}`, `datatype ${v.type}`);
        return;
      }
      const name = words[0].replace(/^:/, "").toUpperCase();
      const rest = args.slice(words[0].length);
      const assign = rest.indexOf(":=");
      const type = (assign >= 0 ? rest.slice(0, assign) : rest).trim().toUpperCase() || "VARCHAR2(4000)";
      let value: string | null = null;
      if (assign >= 0) {
        const v = rest.slice(assign + 2).trim();
        value = v.length >= 2 && v.startsWith("'") && v.endsWith("'") ? v.slice(1, -1) : v;
      }
      store.patch(id, (r) => ({ scriptVariables: { ...r.scriptVariables, [name]: { type, value } } }));
      return;
    }
    case "print": {
      const vars = store.get(id)?.scriptVariables ?? {};
      const nullText = String(deps.pref("grid.null.display", st.c.id) ?? "(null)");
      const names = words.length ? words.map((w) => w.replace(/^:/, "").toUpperCase()) : Object.keys(vars);
      for (const n of names) {
        const v = vars[n];
        if (!v) {
          out(st, `SP2-0552: Bind variable "${n}" not declared.`);
          continue;
        }
        out(st, n, "-".repeat(Math.max(n.length, 10)), v.value ?? nullText, "");
      }
      return;
    }
    case "execute": {
      let call = args.replace(/;\s*$/, "").trim();
      if (!call.endsWith(")")) call += "()";
      await runStatement(st, `CALL ${call}`, at);
      return;
    }
    case "describe":
      return describe(st, args, say);
    case "whenever":
      if (first === "SQLERROR") {
        settings.stopOnError = (words[1] ?? "").toUpperCase() === "EXIT";
        const action = words.slice(2).map((w) => w.toUpperCase().replace(/;$/, ""));
        settings.exitAction = action.includes("COMMIT") ? "commit" : action.includes("ROLLBACK") ? "rollback" : null;
      } else if (first === "OSERROR") say("info", "WHENEVER OSERROR accepted: Tazlo IDE scripts do not run operating system commands.");
      else say("warning", `WHENEVER ${first} is not supported.`);
      return;
    case "spool":
      return spool(st, args, at, say);
    case "column": {
      const m = /^(\S+)\s+HEADING\s+(?:'([^']*)'|(\S+))/i.exec(args);
      if (m) settings.headings[m[1].toUpperCase()] = m[2] ?? m[3];
      else say("info", "COLUMN: only HEADING is used by Tazlo IDE; other options are ignored.");
      return;
    }
    case "show":
      if (first === "USER") {
        const user = store.get(id)?.user || st.c.username || "";
        out(st, `USER is "${user}"`);
      } else if (first.startsWith("ERR")) {
        const problems = (store.get(id)?.dbProblems ?? []).filter((p) => p.source === "Compiler");
        if (!problems.length) out(st, "No errors.");
        for (const p of problems) out(st, `${p.line}/${p.column}  ${p.message}`);
      } else say("warning", `SHOW ${first} is not supported.`);
      return;
    case "@":
    case "@@":
    case "start":
      return nested(st, item, at, say);
    case "exit":
    case "disconnect":
      st.stop = true;
      say("info", `${item.command === "exit" ? "EXIT" : "DISCONNECT"}: script stopped. Tazlo IDE keeps the session open.`);
      return;
    default:
      say("warning", `${item.raw.split(/\s+/)[0].toUpperCase()} is not supported by the Tazlo IDE script runner and was not run.`);
  }
}

type Say = (kind: "info" | "warning" | "error" | "success", text: string) => void;

function setOption(st: RunState, option: string, value: string, say: Say): void {
  const s = st.settings;
  const v = value.trim().replace(/;$/, "").trim();
  const on = v.toLowerCase() === "on";
  if (option.startsWith("SERVEROUT")) {
    s.serverOutput = on;
    st.deps.store.patch(st.id, { dbmsOutputEnabled: on });
  } else if (option.startsWith("DEF")) {
    const ch = unquote(v);
    if (v.toLowerCase() === "on") s.substitution = true;
    else if (v.toLowerCase() === "off") s.substitution = false;
    else if ([...ch].length === 1) {
      s.prefix = ch;
      s.substitution = true;
    }
  } else if (option.startsWith("TIMI")) s.timing = on;
  else if (option.startsWith("FEED")) s.feedback = !(v.toLowerCase() === "off" || v === "0");
  else if (option === "ECHO") s.echo = on;
  else if (option === "AUTOCOMMIT" || option === "AUTO") s.autoCommit = on || v.toLowerCase() === "immediate";
  else if (NO_EFFECT.has(option)) say("info", `SET ${option} accepted (no effect in Tazlo IDE output).`);
  else say("warning", `SET ${option} is not supported by the Tazlo IDE script runner and was ignored.`);
}

async function accept(st: RunState, args: string, say: Say): Promise<void> {
  const m = /^([A-Za-z_][A-Za-z0-9_$#]*)\s*([\s\S]*)$/.exec(args);
  if (!m) {
    say("error", "ACCEPT needs a variable name.");
    return;
  }
  const name = m[1].toUpperCase();
  const rest = m[2];
  const typeWord = /^(number|num|date|char)\b/i.exec(rest)?.[1]?.toLowerCase();
  const type = typeWord === "num" ? "number" : typeWord ?? "char";
  const format = /FORMAT\s+'([^']*)'/i.exec(rest)?.[1] ?? (type === "date" ? "YYYY-MM-DD" : "");
  const def = /\bDEF(?:AULT)?\s+(?:'([^']*)'|"([^"]*)"|(\S+))/i.exec(rest);
  const prompt = /\bPROMPT\s+(?:'([^']*)'|"([^"]*)")/i.exec(rest);
  flush(st, true);
  const answer = await st.deps.prompt({
    title: "ACCEPT",
    label: prompt ? prompt[1] ?? prompt[2] : `${name}${type !== "char" ? ` (${type}${format ? `, ${format}` : ""})` : ""}`,
    value: def ? def[1] ?? def[2] ?? def[3] : "",
    placeholder: format,
  });
  if (answer === null) {
    st.totals.cancelled = true;
    st.stop = true;
    return;
  }
  st.deps.store.patch(st.id, (r) => ({ defines: { ...r.defines, [name]: answer } }));
}

const DESCRIBE_SQL = `select a.attname as "Name", case when a.attnotnull then 'NOT NULL' end as "Null?", format_type(a.atttypid, a.atttypmod) as "Type"
from pg_attribute a where a.attrelid = to_regclass(:tazlo_object) and a.attnum > 0 and not a.attisdropped order by a.attnum`;

async function describe(st: RunState, args: string, say: Say): Promise<void> {
  const name = args.trim().replace(/;$/, "").trim();
  if (!name) {
    say("error", "DESCRIBE needs an object name.");
    return;
  }
  const { deps, id, c } = st;
  const sessionId = sessionIdOf(c.id, deps.store.get(id)?.sessionKey ?? id);
  let o: Outcome | null = null;
  try {
    o = await deps.call<Outcome>("execute_worksheet_statement", {
      connection: c, sessionId, sql: DESCRIBE_SQL, binds: { tazlo_object: name }, options: { pageSize: 2000, readOnly: true, lobMode: "full" },
    });
  } catch {
    o = null;
  }
  const r = o?.result;
  if (!o || o.error || !r || r.rows.length === 0) {
    out(st, `ERROR: object ${name} does not exist or has no columns you can see.`);
    return;
  }
  const nullText = "";
  out(st, "", name.toUpperCase(), ...textTable({ columns: r.columns, rows: r.rows, nulls: r.nulls }, st.settings.headings, nullText));
}

function resolveSpool(st: RunState, name: string, place: StatementPlace["place"]): string | null {
  let p = unquote(name);
  if (!hasExtension(p)) p += ".lst";
  if (isAbsolute(p)) return p;
  const folder = place.folder ?? (st.deps.pref("files.directory.reports", st.c.id) as string | undefined) ?? null;
  return folder ? join(folder, p) : null;
}

async function spool(st: RunState, args: string, at: StatementPlace, say: Say): Promise<void> {
  const words = args.split(/\s+/).filter(Boolean);
  if (!words.length) {
    say("info", st.settings.spool ? `currently spooling to ${st.settings.spool.path}` : "not spooling currently");
    return;
  }
  if (words.length === 1 && words[0].toUpperCase() === "OFF") {
    await writeSpool(st);
    return;
  }
  const append = words.some((w) => w.toUpperCase() === "APPEND");
  const target = words.filter((w) => !["APPEND", "REPLACE", "CREATE"].includes(w.toUpperCase())).join(" ");
  if (target.includes("\u0000")) {
    say("error", "SPOOL: the file name holds a NUL character.");
    return;
  }
  const path = resolveSpool(st, target, at.place);
  if (!path) {
    say("error", "SPOOL: save this SQL Window first, or use a full path, so the spool file can be placed.");
    return;
  }
  // A spool to a new file first writes the active one: no collected line is lost.
  if (st.settings.spool) await writeSpool(st);
  st.settings.spool = { path, lines: [], append };
  say("info", `Spooling script output to ${path}`);
}

/** Writes the active spool (SPOOL OFF and the end of a run). */
export async function writeSpool(st: RunState): Promise<void> {
  const s = st.settings.spool;
  if (!s) return;
  st.settings.spool = null;
  let earlier = "";
  if (s.append) {
    try {
      const f = await st.deps.call<{ content: string }>("read_source_file", { path: s.path });
      earlier = (f?.content ?? "") + "\n";
    } catch {
      earlier = "";
    }
  }
  try {
    await st.deps.call("write_source_file", { path: s.path, content: earlier + s.lines.join("\n") + "\n", encoding: "utf8", lineEnding: "crlf" });
    message(st, "info", `Script output written to ${s.path}`, "Script");
  } catch (e) {
    message(st, "error", `SPOOL: ${errorText(e)}`, "Script");
  }
}

async function nested(st: RunState, item: CommandItem, at: StatementPlace, say: Say): Promise<void> {
  const cmd = item.command === "start" ? "START " : item.command;
  if (at.place.depth >= MAX_NESTING) {
    say("error", "Script nesting is limited to 10 levels.");
    st.stop = true;
    return;
  }
  let name = unquote(item.args.split(/\s+/)[0] ?? "");
  if (!name) {
    say("error", `${cmd}: a script file name is needed.`);
    return;
  }
  if (name.includes("\u0000")) {
    say("error", `${cmd}${name}: the file name holds a NUL character.`);
    if (st.settings.stopOnError) st.stop = true;
    return;
  }
  if (!hasExtension(name)) name += ".sql";
  let path: string | null = null;
  if (isAbsolute(name)) path = name;
  else {
    const windowFolder = st.request.documentPath ? dirname(st.request.documentPath) : st.deps.store.get(st.id)?.filePath ? dirname(st.deps.store.get(st.id)!.filePath!) : null;
    const folder =
      item.command === "@@" ? at.place.folder ?? windowFolder : windowFolder ?? at.place.folder;
    const scripts = st.deps.pref("files.directory.scripts", st.c.id) as string | undefined;
    const base = folder ?? (scripts || null);
    if (base) path = join(base, name);
  }
  if (!path) {
    say("error", `${cmd}${name}: save this SQL Window first, or use a full path, so the script can be found.`);
    if (st.settings.stopOnError) st.stop = true;
    return;
  }
  let content: string;
  try {
    const f = await st.deps.call<{ content: string }>("read_source_file", { path });
    content = splitNotes(f.content).sql;
  } catch (e) {
    say("error", `${cmd}${name}: ${errorText(e)}`);
    if (st.settings.stopOnError) st.stop = true;
    return;
  }
  say("info", `Running ${path}`);
  const items = parseScript(content, st.deps.pref("sql.execution.sqlplusCompatibility", st.c.id) !== false);
  await walk(st, items, { depth: at.place.depth + 1, folder: dirname(path), file: path }, null);
}
