// The column guard: a suggestion is cut before the first column it names
// that the statement's tables do not have.
import { asciiUpper, classifyWord, tokenIdentifier } from "../../code/identifiers";
import { isSignificantToken, type Token } from "../../code/lexer";
import { splitStatements } from "../../code/splitter";
import { factsOf, type DictionaryIndex } from "./dictionary";
import { tableReferences } from "./references";
import { scanNames } from "./schema";
import type { InfillContext } from "./context";

const GUARDED = new Set(["SELECT", "WITH", "INSERT", "UPDATE", "DELETE", "MERGE"]);
const SYSTEM_COLUMNS = new Set(["ctid", "xmin", "xmax", "cmin", "cmax", "tableoid"]);

const isIdent = (t: Token | undefined): boolean =>
  !!t && (t.type === "quotedIdentifier" || (t.type === "word" && classifyWord(asciiUpper(t.text)) !== "keyword" && classifyWord(asciiUpper(t.text)) !== "datatype" && classifyWord(asciiUpper(t.text)) !== "plsqlKeyword"));

function introducesAlias(t: Token | undefined): boolean {
  if (!t) return false;
  if (t.type === "word" && asciiUpper(t.text) === "AS") return true;
  if (t.type === "number" || t.type === "string" || t.type === "quotedIdentifier") return true;
  if (t.text === ")") return true;
  return isIdent(t);
}

export function guardColumns(ctx: InfillContext, suggestion: string, ix: DictionaryIndex, defaultSchema: string): string {
  const caret = ctx.prefix.length + ctx.middle.length;
  const full = ctx.prefix + ctx.middle + suggestion + ctx.suffix;
  const end = caret + suggestion.length;
  const st = splitStatements(full).find((s) => s.end > caret);
  if (!st) return suggestion;
  const tokens = st.tokens.filter(isSignificantToken);
  const firstWord = tokens[0]?.type === "word" ? asciiUpper(tokens[0].text) : "";
  if (!GUARDED.has(firstWord)) return suggestion;

  const scan = tableReferences(tokens);
  const byName = new Map<string, Set<string> | null>();
  let allKnown = scan.refs.length > 0;
  const union = new Set<string>();
  for (const r of scan.refs) {
    const f = factsOf(ix, defaultSchema, r.schema, r.table);
    const cols = f ? new Set(f.facts.columns.map((c) => c.name)) : null;
    if (!cols) allKnown = false;
    else for (const c of cols) union.add(c);
    byName.set(r.table, cols);
    if (r.alias) byName.set(r.alias, cols);
  }
  const haveUnion = firstWord !== "WITH" && !scan.subquery && allKnown;

  const contextNames = new Set<string>();
  for (const n of scanNames(ctx.prefix + ctx.middle + ctx.suffix)) contextNames.add(n);
  const inSuggestion = tokens.map((t, i) => ({ t, i })).filter(({ t }) => t.start >= caret && t.start < end);
  const ownAliases = new Set<string>();
  for (const { t, i } of inSuggestion) if (isIdent(t) && introducesAlias(tokens[i - 1])) ownAliases.add(tokenIdentifier(t)!);

  for (const { t, i } of inSuggestion) {
    if (!isIdent(t)) continue;
    const next = tokens[i + 1];
    if (next && (next.text === "." || next.text === "(")) continue;
    const word = tokenIdentifier(t)!;
    const prev = tokens[i - 1];
    let cutAt = -1;
    if (prev?.text === ".") {
      const q = tokens[i - 2];
      const cols = q ? byName.get(tokenIdentifier(q) ?? "") : undefined;
      if (cols && !cols.has(word) && !SYSTEM_COLUMNS.has(word)) cutAt = Math.max(caret, q!.start);
    } else if (
      haveUnion && !union.has(word) && !byName.has(word) && !contextNames.has(word) && !ownAliases.has(word) && !introducesAlias(prev)
    ) {
      cutAt = t.start;
    }
    if (cutAt >= 0) {
      const kept = suggestion.slice(0, cutAt - caret).replace(/\s+$/, "");
      return kept.trim() ? kept : "";
    }
  }
  return suggestion;
}
