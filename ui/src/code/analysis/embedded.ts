// Light checks of routine bodies written in other languages: brackets and strings for every
// family, Python indentation, and JavaScript through a real parser.
import { parse } from "acorn";
import { asciiLower, asciiUpper, isSignificantToken, type Token } from "../lexer";

export type LanguageFamily = "python" | "javascript" | "perl" | "tcl" | "r";

export interface EmbeddedBody {
  language: string;
  family: LanguageFamily;
  /** Offset in the SQL text of the first character after the opening tag. */
  offset: number;
  text: string;
}

export interface EmbeddedProblem {
  offset: number;
  length: number;
  message: string;
}

export function languageFamily(name: string): LanguageFamily | null {
  const n = asciiLower(name);
  if (n.startsWith("plpython")) return "python";
  if (n.startsWith("plv8") || n === "pljs" || n === "plls") return "javascript";
  if (n.startsWith("plperl")) return "perl";
  if (n.startsWith("pltcl")) return "tcl";
  if (n === "plr") return "r";
  return null;
}

const TAG = /^\$([A-Za-z_\u0080-\uffff][A-Za-z0-9_\u0080-\uffff]*)?\$/;

/** The bodies in other languages of one statement's tokens. */
export function embeddedBodies(tokens: Token[]): EmbeddedBody[] {
  const sig = tokens.filter(isSignificantToken);
  let language = "";
  for (let i = 0; i < sig.length; i++) {
    if (sig[i].type === "word" && asciiUpper(sig[i].text) === "LANGUAGE" && sig[i + 1]) language = sig[i + 1].text.replace(/^["']|["']$/g, "");
  }
  const family = languageFamily(language);
  if (!family) return [];
  const out: EmbeddedBody[] = [];
  sig.forEach((t, i) => {
    if (t.type !== "string" || t.unterminated) return;
    const m = TAG.exec(t.text);
    if (!m) return;
    const tag = m[0];
    if (t.text.length < 2 * tag.length || !t.text.endsWith(tag)) return;
    const up = (k: number) => (sig[k] && sig[k].type === "word" ? asciiUpper(sig[k].text) : "");
    const follows = up(i - 1) === "AS" || up(i - 1) === "DO" || up(i - 2) === "LANGUAGE" || up(i - 3) === "LANGUAGE";
    if (!follows) return;
    out.push({ language, family, offset: t.start + tag.length, text: t.text.slice(tag.length, t.text.length - tag.length) });
  });
  return out;
}

const CLOSER: Record<string, string> = { "(": ")", "[": "]", "{": "}" };
const OPENER: Record<string, string> = { ")": "(", "]": "[", "}": "{" };

interface Scan {
  problems: EmbeddedProblem[];
  /** Bracket depth at the start of each line. */
  depthAtLine: number[];
  /** Per line: whether it starts inside a (triple-quoted) string. */
  inStringAtLine: boolean[];
}

function scanBrackets(text: string, python: boolean): Scan {
  const problems: EmbeddedProblem[] = [];
  const stack: { c: string; at: number }[] = [];
  const depthAtLine = [0];
  const inStringAtLine = [false];
  let i = 0;
  const newline = (inString: boolean) => {
    depthAtLine.push(stack.length);
    inStringAtLine.push(inString);
  };
  while (i < text.length) {
    const c = text[i];
    if (c === "\n") {
      newline(false);
      i++;
      continue;
    }
    if (c === "#") {
      while (i < text.length && text[i] !== "\n") i++;
      continue;
    }
    if (c === "'" || c === '"') {
      const triple = python && text.startsWith(c.repeat(3), i);
      const open = triple ? 3 : 1;
      let k = i + open;
      let closed = false;
      while (k < text.length) {
        const d = text[k];
        if (d === "\\") {
          if (text[k + 1] === "\n") newline(true);
          k += 2;
          continue;
        }
        if (triple && text.startsWith(c.repeat(3), k)) {
          k += 3;
          closed = true;
          break;
        }
        if (!triple && d === c) {
          k++;
          closed = true;
          break;
        }
        if (d === "\n") {
          if (!triple) break;
          newline(true);
        }
        k++;
      }
      if (!closed) problems.push({ offset: i, length: open, message: "A string that is not closed." });
      i = k;
      continue;
    }
    if (CLOSER[c]) stack.push({ c, at: i });
    else if (OPENER[c]) {
      const top = stack[stack.length - 1];
      if (!top) problems.push({ offset: i, length: 1, message: `A "${c}" with no "${OPENER[c]}" before it.` });
      else if (top.c !== OPENER[c]) {
        problems.push({ offset: i, length: 1, message: `"${c}" closes the "${top.c}" opened before: expected "${CLOSER[top.c]}".` });
        stack.pop();
      } else stack.pop();
    }
    i++;
  }
  for (const open of stack) problems.push({ offset: open.at, length: 1, message: `"${open.c}" is not closed.` });
  return { problems, depthAtLine, inStringAtLine };
}

const BLOCK_WORDS = /^(if|elif|else|for|while|def|class|try|except|finally|with|async\s+def|async\s+for|async\s+with)\b/;

/** The code part of a Python line: a "#" comment outside strings removed, trailing blanks too. */
function pythonCode(line: string): { code: string; colonOutsideQuotes: boolean } {
  let quote = "";
  let colon = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (quote) {
      if (c === "\\") i++;
      else if (c === quote) quote = "";
      continue;
    }
    if (c === "'" || c === '"') quote = c;
    else if (c === "#") return { code: line.slice(0, i).replace(/\s+$/, ""), colonOutsideQuotes: colon };
    else if (c === ":") colon = true;
  }
  return { code: line.replace(/\s+$/, ""), colonOutsideQuotes: colon };
}

function width(indent: string): number {
  let w = 0;
  for (const c of indent) w = c === "\t" ? w + 8 - (w % 8) : w + 1;
  return w;
}

function checkPython(text: string, scan: Scan): EmbeddedProblem[] {
  const problems: EmbeddedProblem[] = [];
  const lines = text.split("\n");
  let offset = 0;
  const stack: number[] = [];
  let expectBlock = false;
  let continued = false;
  let tabs = false;
  let blanks = false;
  let lastCodeEnd = -1;
  lines.forEach((raw, n) => {
    const lineOffset = offset;
    offset += raw.length + 1;
    const line = raw.replace(/\r$/, "");
    const { code, colonOutsideQuotes } = pythonCode(line);
    const wasContinued = continued;
    if (code.trim() === "") return;
    if ((scan.depthAtLine[n] ?? 0) > 0 || scan.inStringAtLine[n] || wasContinued) {
      continued = code.endsWith("\\");
      lastCodeEnd = lineOffset + code.length - 1;
      return;
    }
    continued = code.endsWith("\\");
    const indent = /^[ \t]*/.exec(code)![0];
    if (indent.includes("\t")) tabs = true;
    if (indent.includes(" ")) blanks = true;
    const w = width(indent);
    const mark = { offset: lineOffset, length: Math.max(1, indent.length) };
    if (stack.length === 0) stack.push(w);
    else if (expectBlock) {
      if (w <= stack[stack.length - 1]) problems.push({ ...mark, message: 'Python: an indented block is expected here (after the line ending with ":").' });
      else stack.push(w);
    } else if (w > stack[stack.length - 1]) {
      problems.push({ ...mark, message: "Python: unexpected indent (the line before opens no block)." });
    } else if (w < stack[stack.length - 1]) {
      while (stack.length > 1 && stack[stack.length - 1] > w) stack.pop();
      if (stack[stack.length - 1] !== w) problems.push({ ...mark, message: "Python: this dedent matches no outer indentation level." });
    }
    const trimmed = code.trim();
    const m = BLOCK_WORDS.exec(trimmed);
    if (m && !trimmed.endsWith(":") && !colonOutsideQuotes)
      problems.push({ offset: lineOffset + indent.length, length: trimmed.length, message: `Python: "${m[1].split(/\s+/)[0]}" opens a block: the line must end with ":".` });
    expectBlock = trimmed.endsWith(":");
    lastCodeEnd = lineOffset + code.length - 1;
  });
  if (expectBlock && lastCodeEnd >= 0) problems.push({ offset: lastCodeEnd, length: 1, message: "Python: the code ends where an indented block is expected." });
  if (tabs && blanks) problems.unshift({ offset: 0, length: 1, message: "Python: tabs and spaces are mixed in the indentation: use one or the other." });
  return problems;
}

function checkJavaScript(text: string): EmbeddedProblem[] {
  try {
    parse(text, { ecmaVersion: "latest", allowReturnOutsideFunction: true });
    return [];
  } catch (e) {
    const err = e as { pos?: number; message?: string };
    const message = String(err.message ?? e).replace(/\s*\(\d+:\d+\)$/, "");
    return [{ offset: typeof err.pos === "number" ? err.pos : 0, length: 1, message: `JavaScript: ${message}.` }];
  }
}

/** The problems of one body, their offsets in the SQL text. */
export function checkEmbeddedBody(body: EmbeddedBody): EmbeddedProblem[] {
  let problems: EmbeddedProblem[];
  if (body.family === "javascript") problems = checkJavaScript(body.text);
  else {
    const scan = scanBrackets(body.text, body.family === "python");
    problems = [...scan.problems];
    if (body.family === "python") problems = [...problems, ...checkPython(body.text, scan)];
  }
  return problems.map((p) => ({ ...p, offset: p.offset + body.offset }));
}
