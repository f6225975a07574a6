// The "tazlo-sql" language: colours come from the SQL text model's tokens,
// line by line with the state of an open comment, string or body carried.
import { classifyWord, tokenizeSql } from "../code";
import { monaco } from "./monaco";

export const LANGUAGE_ID = "tazlo-sql";

const TOKEN_CLASS: Record<string, string> = {
  lineComment: "comment",
  blockComment: "comment",
  string: "string",
  quotedIdentifier: "identifier.quoted",
  bindVariable: "variable",
  substitutionVariable: "variable",
  positionalParameter: "variable",
  number: "number",
  operator: "operator",
  punctuation: "delimiter",
  bodyOpen: "string.body",
  bodyClose: "string.body",
};

const WORD_CLASS: Record<string, string> = {
  keyword: "keyword",
  datatype: "type",
  plsqlKeyword: "keyword.plsql",
  builtin: "predefined",
};

class CarryState implements monaco.languages.IState {
  /** Text of an unfinished token from earlier lines (comment, string, body). */
  constructor(readonly carry: string) {}
  clone() {
    return new CarryState(this.carry);
  }
  equals(other: monaco.languages.IState) {
    return other instanceof CarryState && other.carry === this.carry;
  }
}

interface Tok {
  type: string;
  text: string;
  start: number;
  unterminated?: boolean;
}

/** Monaco tokens of one line, given what an earlier line left open. */
export function lineTokens(line: string, carry: string): { tokens: { startIndex: number; scopes: string }[]; carry: string } {
  const text = carry + line;
  const all = tokenizeSql(text) as Tok[];
  const out: { startIndex: number; scopes: string }[] = [];
  let nextCarry = "";
  for (const t of all) {
    const end = t.start + t.text.length;
    if (end <= carry.length) continue;
    const startIndex = Math.max(0, t.start - carry.length);
    let scope = TOKEN_CLASS[t.type] ?? "";
    if (t.type === "word") scope = WORD_CLASS[classifyWord(t.text.toUpperCase())] ?? "identifier";
    out.push({ startIndex, scopes: scope });
    if (t.unterminated && end === text.length && t.type !== "bodyOpen") nextCarry = text.slice(t.start) + "\n";
  }
  // keep the carried text bounded: a long open comment still colours as one
  if (nextCarry.length > 4000) nextCarry = nextCarry.slice(0, 2) + nextCarry.slice(-2000);
  return { tokens: out, carry: nextCarry };
}

let registered = false;

export function registerSqlLanguage(): void {
  if (registered) return;
  registered = true;
  monaco.languages.register({ id: LANGUAGE_ID, extensions: [".sql"], aliases: ["SQL"] });
  monaco.languages.setLanguageConfiguration(LANGUAGE_ID, {
    comments: { lineComment: "--", blockComment: ["/*", "*/"] },
    brackets: [["(", ")"], ["[", "]"]],
    autoClosingPairs: [
      { open: "(", close: ")" },
      { open: "'", close: "'", notIn: ["string", "comment"] },
      { open: '"', close: '"', notIn: ["string", "comment"] },
    ],
  });
  monaco.languages.setTokensProvider(LANGUAGE_ID, {
    getInitialState: () => new CarryState(""),
    tokenize(line, state) {
      const { tokens, carry } = lineTokens(line, (state as CarryState).carry);
      return { tokens, endState: new CarryState(carry) };
    },
  });
  monaco.editor.defineTheme("tazlo-light", {
    base: "vs",
    inherit: true,
    rules: [
      { token: "keyword", foreground: "0033b3", fontStyle: "bold" },
      { token: "keyword.plsql", foreground: "7a3e9d", fontStyle: "bold" },
      { token: "type", foreground: "008080" },
      { token: "predefined", foreground: "795e26" },
      { token: "comment", foreground: "8c8c8c", fontStyle: "italic" },
      { token: "string", foreground: "067d17" },
      { token: "string.body", foreground: "067d17" },
      { token: "number", foreground: "1750eb" },
      { token: "variable", foreground: "c7254e" },
      { token: "identifier.quoted", foreground: "000000" },
      // names the data dictionary knows (semantic tokens)
      { token: "table", foreground: "0b6e99" },
      { token: "view", foreground: "0b6e99", fontStyle: "italic" },
      { token: "column", foreground: "6f42c1" },
      { token: "function", foreground: "795e26" },
      { token: "procedure", foreground: "795e26" },
      { token: "sequence", foreground: "0b6e99" },
      { token: "parameter", foreground: "c7254e", fontStyle: "italic" },
    ],
    colors: {},
  });
}

/** "tazlo://worksheet/{id}.sql": one model per window, created with its text. */
export function modelFor(windowId: string, text: string): monaco.editor.ITextModel {
  const uri = monaco.Uri.parse(`tazlo://worksheet/${encodeURIComponent(windowId)}.sql`);
  return monaco.editor.getModel(uri) ?? monaco.editor.createModel(text.replace(/\r\n?/g, "\n"), LANGUAGE_ID, uri);
}
