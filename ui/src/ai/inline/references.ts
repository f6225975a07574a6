// Tables a statement names after FROM, JOIN, UPDATE, INTO and the commas of
// a FROM list, with their aliases.
import { isSignificantToken, tokenizeSql, type Token } from "../../code/lexer";
import { asciiUpper, tokenIdentifier } from "../../code/identifiers";
import { KEYWORDS } from "../../code/keywords";

export interface TableRef {
  schema: string | null;
  table: string;
  alias: string | null;
}

const STARTERS = new Set(["FROM", "JOIN", "UPDATE", "INTO"]);
const LIST_ENDS = new Set(["WHERE", "GROUP", "ORDER", "HAVING", "LIMIT", "OFFSET", "UNION", "EXCEPT", "INTERSECT", "WINDOW", "RETURNING", "ON", "USING", "SET", "VALUES", "SELECT", "FETCH", "FOR"]);

const isName = (t: Token | undefined) => !!t && (t.type === "quotedIdentifier" || (t.type === "word" && !KEYWORDS.has(asciiUpper(t.text))));

export function significant(text: string): Token[] {
  return tokenizeSql(text).filter(isSignificantToken);
}

export interface RefScan {
  refs: TableRef[];
  /** A table comes from a parenthesised subquery after FROM, JOIN or USING. */
  subquery: boolean;
}

export function tableReferences(tokens: Token[]): RefScan {
  const refs: TableRef[] = [];
  let subquery = false;
  let inFrom = false;
  let depth = 0;
  let fromDepth = -1;
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    const up = t.type === "word" ? asciiUpper(t.text) : "";
    if (t.text === "(") depth++;
    else if (t.text === ")") {
      depth--;
      if (depth < fromDepth) inFrom = false;
    }
    const starter = STARTERS.has(up);
    const comma = t.text === "," && inFrom && depth === fromDepth;
    if (up && LIST_ENDS.has(up) && depth === fromDepth) inFrom = false;
    if (!starter && !comma) {
      if (up === "USING" && tokens[i + 1]?.text === "(" && asciiUpper(tokens[i + 2]?.text ?? "") === "SELECT") subquery = true;
      continue;
    }
    if (up === "FROM" || comma || up === "JOIN") {
      inFrom = true;
      fromDepth = depth;
    }
    let j = i + 1;
    while (tokens[j] && tokens[j].type === "word" && ["ONLY", "LATERAL"].includes(asciiUpper(tokens[j].text))) j++;
    if (tokens[j]?.text === "(") {
      if (up !== "INTO") subquery = true;
      continue;
    }
    if (!isName(tokens[j])) continue;
    let schema: string | null = null;
    let table = tokenIdentifier(tokens[j])!;
    j++;
    if (tokens[j]?.text === "." && isName(tokens[j + 1])) {
      schema = table;
      table = tokenIdentifier(tokens[j + 1])!;
      j += 2;
    }
    let alias: string | null = null;
    if (tokens[j]?.type === "word" && asciiUpper(tokens[j].text) === "AS") j++;
    if (isName(tokens[j]) && tokens[j + 1]?.text !== "(") alias = tokenIdentifier(tokens[j]);
    refs.push({ schema, table, alias });
  }
  return { refs, subquery };
}
