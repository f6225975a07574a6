// The dotted name under an editor's caret and the objects it may stand for,
// most likely first: a table alias leads to its table. Only text is read
// here; the database is asked later, by whoever opens the candidates.

const KEYWORDS = new Set(
  (
    "SELECT FROM WHERE AND OR NOT NULL IS IN AS ON JOIN LEFT RIGHT INNER OUTER FULL CROSS NATURAL USING GROUP BY ORDER HAVING " +
    "UNION ALL ANY SOME INTERSECT MINUS DISTINCT UNIQUE INSERT INTO VALUES UPDATE SET DELETE MERGE MATCHED CREATE OR REPLACE " +
    "ALTER DROP TRUNCATE TABLE VIEW INDEX BEGIN END DECLARE IF THEN ELSE ELSIF CASE WHEN LOOP FOR WHILE EXIT RETURN RETURNING " +
    "EXISTS LIKE BETWEEN WITH ASC DESC NULLS FIRST LAST FETCH NEXT ROWS ROW ONLY OFFSET COMMIT ROLLBACK SAVEPOINT GRANT REVOKE " +
    "TO PRIOR CONNECT START LEVEL ROWNUM ROWID SYSDATE SYSTIMESTAMP USER TRUE FALSE PROCEDURE FUNCTION PACKAGE BODY TYPE " +
    "TRIGGER IS OF OUT NOCOPY DEFAULT CONSTANT EXCEPTION RAISE OTHERS PRAGMA CURSOR OPEN CLOSE LIMIT BULK COLLECT FORALL " +
    "IMMEDIATE EXECUTE PARTITION OVER"
  ).split(" "),
);

export const isNameKeyword = (word: string) => KEYWORDS.has(word.toUpperCase());

export interface Target {
  schema?: string;
  name: string;
}

export interface NameAtCaret {
  /** The dotted text without blanks, as written. */
  label: string;
  /** The normalised parts: quoted ones as written, plain ones in lower case. */
  parts: string[];
  /** Which part the caret is on. */
  clicked: number;
  insideString: boolean;
  candidates: Target[];
}

const IDENT = `(?:"[^"\\n]*"|[A-Za-z_][\\w$#]*)`;
const DOTTED = `${IDENT}(?:\\s*\\.\\s*${IDENT})*`;
const PART = new RegExp(IDENT, "g");

/** A part trimmed; quoted parts lose their quotes, plain parts go to lower case. */
export function normalisePart(part: string): string {
  const t = part.trim();
  if (t.length >= 2 && t.startsWith('"') && t.endsWith('"')) return t.slice(1, -1);
  return t.toLowerCase();
}

function splitParts(dotted: string): { text: string; start: number }[] {
  const out: { text: string; start: number }[] = [];
  PART.lastIndex = 0;
  for (let m = PART.exec(dotted); m; m = PART.exec(dotted)) out.push({ text: m[0], start: m.index });
  return out;
}

const countQuotes = (s: string) => (s.match(/'/g) ?? []).length;

/** True when a "--" before the caret, outside a string, starts a comment. */
function inComment(line: string, col: number): boolean {
  for (let i = line.indexOf("--"); i >= 0 && i < col; i = line.indexOf("--", i + 1)) {
    if (countQuotes(line.slice(0, i)) % 2 === 0) return true;
  }
  return false;
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/**
 * The table an alias stands for: the first "from / join / , / update / into /
 * using" followed by a dotted name and the alias (optionally after "as").
 */
export function resolveAlias(text: string, alias: string): Target | null {
  if (!alias) return null;
  const a = escapeRegExp(alias);
  const re = new RegExp(`(?:(?<![\\w$#])(?:from|join|update|into|using)\\s+|,\\s*)(${DOTTED})\\s+(?:as\\s+)?(?:"${a}"|${a})(?![\\w$#])`, "gi");
  for (let m = re.exec(text); m; m = re.exec(text)) {
    const parts = splitParts(m[1]).map((p) => p.text);
    const last = parts[parts.length - 1];
    if (!last || (!last.startsWith('"') && isNameKeyword(last))) {
      re.lastIndex = m.index + 1;
      continue;
    }
    const norm = parts.map(normalisePart);
    return norm.length >= 2 ? { schema: norm[norm.length - 2], name: norm[norm.length - 1] } : { name: norm[0] };
  }
  return null;
}

function lineAround(text: string, caret: number): { line: string; col: number } {
  const start = text.lastIndexOf("\n", caret - 1) + 1;
  let end = text.indexOf("\n", caret);
  if (end < 0) end = text.length;
  return { line: text.slice(start, end).replace(/\r$/, ""), col: caret - start };
}

interface Found {
  label: string;
  parts: string[];
  clicked: number;
  insideString: boolean;
  single: boolean;
}

function inString(line: string, col: number): Found | null {
  const open = line.lastIndexOf("'", col - 1);
  const close = line.indexOf("'", col);
  const body = line.slice(open + 1, close < 0 ? line.length : close);
  const at = col - open - 1;
  const re = /[A-Za-z_][\w$#]*(?:\.[A-Za-z_][\w$#]*){0,2}/g;
  for (let m = re.exec(body); m; m = re.exec(body)) {
    if (m.index > at || m.index + m[0].length < at) continue;
    const parts = m[0].split(".").map((p) => p.toLowerCase());
    if (parts.length === 1 && isNameKeyword(parts[0])) return null;
    const dots = (m[0].slice(0, at - m.index).match(/\./g) ?? []).length;
    return { label: m[0], parts, clicked: Math.min(dots, parts.length - 1), insideString: true, single: parts.length === 1 };
  }
  return null;
}

function inCode(line: string, col: number): Found | null {
  const re = new RegExp(DOTTED, "g");
  for (let m = re.exec(line); m; m = re.exec(line)) {
    if (m.index > col || m.index + m[0].length < col) continue;
    const raw = splitParts(m[0]);
    if (raw.length === 1 && !raw[0].text.startsWith('"') && isNameKeyword(raw[0].text)) return null;
    const at = col - m.index;
    let clicked = raw.findIndex((p) => at >= p.start && at <= p.start + p.text.length);
    if (clicked < 0) clicked = 0;
    return { label: m[0].replace(/\s+/g, ""), parts: raw.map((p) => normalisePart(p.text)), clicked, insideString: false, single: raw.length === 1 };
  }
  return null;
}

const same = (a: Target, b: Target) => a.name === b.name && (a.schema ?? null) === (b.schema ?? null);

/** The name under the caret with its candidates, or null (comment, keyword, nothing there). */
export function nameAtCaret(text: string, caret: number): NameAtCaret | null {
  const { line, col } = lineAround(text, caret);
  if (inComment(line, col)) return null;
  const found = countQuotes(line.slice(0, col)) % 2 === 1 ? inString(line, col) : inCode(line, col);
  if (!found) return null;
  const out: Target[] = [];
  const add = (t: Target | null) => {
    if (t && t.name && !out.some((o) => same(o, t))) out.push(t);
  };
  const [first, second] = found.parts;
  if (found.parts.length === 1) {
    if (!found.insideString) add(resolveAlias(text, first));
    add({ name: first });
  } else {
    const alias = resolveAlias(text, first);
    if (found.clicked === 0 && alias) add(alias);
    else {
      add({ schema: first, name: second });
      add(alias);
      add({ name: first });
    }
  }
  return { label: found.label, parts: found.parts, clicked: found.clicked, insideString: found.insideString, candidates: out };
}
