// The document's outline from its text: routines (with the variables they
// declare) and statements named by --@name.
import { statementsOf } from "../../code/sqlText";

export interface OutlineSymbol {
  name: string;
  detail: string;
  line: number;
  column: number;
  start: number;
  end: number;
  children: OutlineSymbol[];
}

const ROUTINE = /^\s*create\s+(?:or\s+replace\s+)?(function|procedure)\s+((?:"[^"]+"|[\w$]+)(?:\s*\.\s*(?:"[^"]+"|[\w$]+))?)/i;
const NAME_DIRECTIVE = /^[ \t]*--@name[ \t]+(.+?)[ \t]*$/gim;

function columnAt(text: string, offset: number): number {
  return offset - (text.lastIndexOf("\n", offset - 1) + 1) + 1;
}

function lineAt(text: string, offset: number): number {
  let n = 1;
  for (let i = 0; i < offset && i < text.length; i++) if (text.charCodeAt(i) === 10) n++;
  return n;
}

/** Variables of the body's first DECLARE section: "name type". */
function declarations(text: string, bodyStart: number, bodyEnd: number): OutlineSymbol[] {
  const body = text.slice(bodyStart, bodyEnd);
  const m = /\bdeclare\b([\s\S]*?)\bbegin\b/i.exec(body);
  if (!m) return [];
  const out: OutlineSymbol[] = [];
  const sectionStart = bodyStart + m.index + m[0].indexOf(m[1]);
  const re = /(^|;)\s*("[^"]+"|[A-Za-z_][\w$]*)\s+(constant\s+)?([^;:=]+?)\s*(?::=|default\b|;)/gi;
  let d: RegExpExecArray | null;
  while ((d = re.exec(m[1]))) {
    const at = sectionStart + d.index + d[0].indexOf(d[2]);
    out.push({ name: d[2], detail: d[4].trim(), line: lineAt(text, at), column: columnAt(text, at), start: at, end: at + d[2].length, children: [] });
    if (d[0].endsWith(";")) re.lastIndex -= 1;
  }
  return out;
}

export function outlineOf(text: string): OutlineSymbol[] {
  const out: OutlineSymbol[] = [];
  for (const s of statementsOf(text)) {
    const lead = text.slice(s.pieceStart, s.start);
    let named: string | null = null;
    for (const m of lead.matchAll(NAME_DIRECTIVE)) named = m[1];
    const r = ROUTINE.exec(s.text);
    if (r) {
      out.push({ name: r[2].replace(/\s+/g, ""), detail: r[1].toLowerCase(), line: s.line, column: columnAt(text, s.start), start: s.start, end: s.end, children: declarations(text, s.start, s.end) });
    } else if (named) {
      out.push({ name: named, detail: "statement", line: s.line, column: columnAt(text, s.start), start: s.start, end: s.end, children: [] });
    }
  }
  return out;
}

/** The chain of symbols that contain the offset, outermost first. */
export function symbolsAt(symbols: OutlineSymbol[], offset: number): OutlineSymbol[] {
  const chain: OutlineSymbol[] = [];
  let level = symbols;
  for (;;) {
    const hit = level.find((s) => offset >= s.start && offset <= s.end);
    if (!hit) return chain;
    chain.push(hit);
    level = hit.children;
  }
}
