// Which objects a DDL script changes, so that only those are read again.
import { isSignificantToken, splitStatements, tokenizeSql, tokenIdentifier, type Token } from "../code";

const CREATE_MODIFIERS = new Set(["or", "replace", "global", "local", "temp", "temporary", "unlogged", "recursive"]);
const SINGLE_KINDS = new Set(["table", "view", "sequence", "procedure", "function", "type", "domain"]);
const IGNORED_OBJECTS = new Set([
  "index", "trigger", "user", "role", "group", "tablespace", "database", "policy", "publication", "subscription", "server", "rule", "event",
  "statistics", "collation", "conversion", "cast", "operator", "access", "text", "language", "default", "system", "large",
]);
const NAME_WORD = /^[A-Z_][A-Z0-9_$]*$/;

interface Sig {
  word: string; // lower-case word, "" for other tokens
  name: string | null; // identifier when the token may be a name
  text: string;
}

function sigOf(t: Token): Sig {
  if (t.type === "word") return { word: t.text.toLowerCase(), name: NAME_WORD.test(t.text.toUpperCase()) ? tokenIdentifier(t) : null, text: t.text };
  if (t.type === "quotedIdentifier") return { word: "", name: tokenIdentifier(t), text: t.text };
  return { word: "", name: null, text: t.text };
}

/** Reads [owner.]name at i; answers the name when it belongs to `schema`, and where reading stopped. */
function readName(s: Sig[], i: number, schema: string): { name: string | null; other: boolean; next: number } {
  const first = s[i];
  if (!first || first.name == null) return { name: null, other: false, next: i };
  if (s[i + 1]?.text === "." && s[i + 2]?.name != null) {
    const owner = first.name;
    const name = s[i + 2].name!;
    if (owner === schema) return { name, other: false, next: i + 3 };
    return { name: null, other: true, next: i + 3 };
  }
  return { name: first.name, other: false, next: i + 1 };
}

/** The names a DDL script changes in `schema`, or null when that cannot be told. */
export function changedObjectNames(sql: string, schema: string): string[] | null {
  const out: string[] = [];
  const add = (n: string | null) => {
    if (n != null && !out.includes(n)) out.push(n);
  };
  for (const st of splitStatements(sql, tokenizeSql(sql))) {
    const s = st.tokens.filter(isSignificantToken).map(sigOf);
    const head = s[0]?.word;
    if (head !== "create" && head !== "alter" && head !== "drop" && head !== "comment") continue;
    let found = 0;
    let otherSchema = false;
    let i = 1;
    if (head === "comment") {
      if (s[1]?.word !== "on") continue;
      i = 2;
      if (s[i]?.word === "materialized" || s[i]?.word === "foreign") i++;
      if (s[i]?.word === "table" || s[i]?.word === "view") {
        const r = readName(s, i + 1, schema);
        if (r.name) {
          add(r.name);
          found++;
        }
      } else if (s[i]?.word === "column") {
        const parts: string[] = [];
        let j = i + 1;
        while (s[j]?.name != null) {
          parts.push(s[j].name!);
          if (s[j + 1]?.text !== ".") break;
          j += 2;
        }
        if (parts.length === 2) add(parts[0]);
        else if (parts.length === 3 && parts[0] === schema) add(parts[1]);
      }
      continue;
    }
    if (head === "create") while (s[i] && CREATE_MODIFIERS.has(s[i].word)) i++;
    let objectWord = s[i]?.word ?? "";
    if (objectWord === "unique" || objectWord === "constraint") objectWord = s[i + 1]?.word ?? "";
    let kind = "";
    if (s[i]?.word === "materialized" && s[i + 1]?.word === "view") {
      kind = "materialized view";
      i += 2;
    } else if (s[i]?.word === "foreign" && s[i + 1]?.word === "table") {
      kind = "foreign table";
      i += 2;
    } else if (s[i] && SINGLE_KINDS.has(s[i].word)) {
      kind = s[i].word;
      i++;
    }
    if (kind) {
      if (s[i]?.word === "if") {
        i++;
        if (s[i]?.word === "not") i++;
        if (s[i]?.word === "exists") i++;
      }
      if (s[i]?.word === "only") i++;
      const r = readName(s, i, schema);
      if (r.name) {
        add(r.name);
        found++;
      } else if (r.other) otherSchema = true;
      i = r.next;
      if (head === "drop") {
        while (s[i]?.text === ",") {
          const n = readName(s, i + 1, schema);
          if (n.name) {
            add(n.name);
            found++;
          } else if (n.other) otherSchema = true;
          i = n.next > i + 1 ? n.next : i + 1;
        }
      }
      if (head === "alter") {
        for (let j = i; j < s.length - 2; j++) {
          if (s[j].word === "rename" && s[j + 1].word === "to" && s[j + 2].name != null) {
            add(s[j + 2].name);
            found++;
          }
        }
      }
    }
    if (found === 0 && !IGNORED_OBJECTS.has(objectWord) && !otherSchema) return null;
  }
  return out;
}
