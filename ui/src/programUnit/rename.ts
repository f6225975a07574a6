// Renaming a local symbol: the declaration in scope at the caret, and every
// word of its name within that scope that is not a field after a dot.
import { buildDocumentStructure, type Declaration } from "../code/analysis";

export const NAME_RULE = /^[A-Za-z][\w$#]{0,127}$/;

export interface RenamePlan {
  declaration: Declaration;
  ranges: { start: number; end: number }[];
}

export function renamePlan(text: string, caret: number, word: string): RenamePlan | null {
  const doc = buildDocumentStructure(text);
  const name = word.toLowerCase();
  const end = (d: Declaration) => (d.scope.end < 0 ? text.length : d.scope.end);
  const inScope = doc.declarations.filter((d) => d.name.toLowerCase() === name && d.scope.start <= caret && caret <= end(d));
  if (!inScope.length) return null;
  const declaration = inScope.reduce((a, b) => (end(b) - b.scope.start < end(a) - a.scope.start ? b : a));
  const ranges: { start: number; end: number }[] = [];
  let previous = "";
  for (const t of doc.tokens) {
    if (t.type === "whitespace" || t.type === "newline") continue;
    if (t.type === "word" && t.text.toLowerCase() === name && previous !== "." && t.start >= declaration.scope.start && t.start <= end(declaration))
      ranges.push({ start: t.start, end: t.start + t.text.length });
    previous = t.text;
  }
  return { declaration, ranges };
}
