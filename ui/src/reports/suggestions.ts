// Table and column names offered to a parameter's table source, from the
// connection's completion data dictionary: its own tables and views, and
// the columns of the table typed.
import type { DictionaryState } from "../completion/dictionary";

type Dict = Pick<DictionaryState, "ownObjects" | "columnInfo">;

export function tableSuggestions(d: Dict): string[] {
  return [...d.ownObjects].filter(([, o]) => /TABLE|VIEW/i.test(o.type)).map(([name]) => name).sort((a, b) => a.localeCompare(b));
}

/** Columns of the table typed (its name without an owner, any case). */
export function columnSuggestions(d: Dict, table: string): string[] {
  const name = table.trim().split(".").pop()!.replace(/^"|"$/g, "").toLowerCase();
  if (!name) return [];
  const out: string[] = [];
  for (const key of d.columnInfo.keys()) {
    const dot = key.lastIndexOf(".");
    if (key.slice(0, dot).toLowerCase() === name) out.push(key.slice(dot + 1));
  }
  return out;
}
