// The data dictionary of code completion in the form suggestions read;
// made once per published state, which completion never changes in place.
import type { DictionaryState } from "../../completion/dictionary";
import type { DataDictionary } from "./dictionary";

const made = new WeakMap<DictionaryState, DataDictionary>();

export function suggestionDictionary(s: DictionaryState): DataDictionary | null {
  if (s.status !== "ready" && !s.columnInfo.size) return null;
  const hit = made.get(s);
  if (hit) return hit;
  const columnInfo = new Map<string, string>();
  for (const [key, info] of s.columnInfo) columnInfo.set(key, info.type);
  const otherSchemaColumns = new Map<string, [string, string][]>();
  for (const [key, cols] of s.otherSchemaColumns) otherSchemaColumns.set(key, cols.map((c) => [c, ""]));
  const d: DataDictionary = {
    schema: s.schema,
    status: s.status,
    ownObjects: s.ownObjects,
    columnInfo,
    foreignKeys: s.foreignKeys.filter((f) => f.childOwner === s.schema || !f.childOwner),
    otherSchemaColumns,
    otherSchemaForeignKeys: s.otherSchemaForeignKeys,
  };
  made.set(s, d);
  return d;
}
