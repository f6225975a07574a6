// The table definitions sent with a suggestion request as "schema.sql".
import { quoteIdentifier } from "../../code/identifiers";
import { factsOf, type DictionaryIndex, type TableFacts } from "./dictionary";
import { significant, tableReferences } from "./references";

export const MAX_SCANNED_NAMES = 8;
export const MAX_COLUMNS = 80;
export const MAX_SCHEMA_CHARS = 4000;

const quoteName = (name: string) => name.split(".").map(quoteIdentifier).join(".");

export function tableDefinition(name: string, facts: TableFacts): string {
  const lines = facts.columns.slice(0, MAX_COLUMNS).map((c) => `  ${quoteIdentifier(c.name)} ${c.type || "text"}`);
  for (const fk of facts.foreignKeys)
    lines.push(`  FOREIGN KEY (${fk.columns.map(quoteIdentifier).join(", ")}) REFERENCES ${quoteName(fk.parent)} (${fk.parentColumns.map(quoteIdentifier).join(", ")})`);
  return `CREATE TABLE ${quoteName(name)} (\n${lines.join(",\n")}\n);`;
}

const NAME = /"((?:[^"]|"")*)"|\p{L}[\p{L}\p{N}_$]*/gu;

/** Every name of a text, comments included: quoted ones as written, words lower-cased. */
export function* scanNames(text: string): Generator<string> {
  for (const m of text.matchAll(NAME)) yield m[1] !== undefined ? m[1].replace(/""/g, '"') : m[0].toLowerCase();
}

export function defaultSchemaOf(ix: DictionaryIndex | null, user: string): string {
  return ix?.schema || user.toLowerCase();
}

/** The tables a text names, in the order taken, with their facts. */
export function takenTables(text: string, ix: DictionaryIndex, defaultSchema: string): { name: string; facts: TableFacts }[] {
  const taken: { name: string; facts: TableFacts }[] = [];
  const names = new Set<string>();
  const take = (name: string, facts: TableFacts) => {
    if (names.has(name)) return;
    names.add(name);
    taken.push({ name, facts });
  };
  for (const r of tableReferences(significant(text)).refs) {
    const f = factsOf(ix, defaultSchema, r.schema, r.table);
    if (f) take(f.name, f.facts);
  }
  const found = new Set<string>();
  for (const name of scanNames(text)) {
    if (found.size >= MAX_SCANNED_NAMES) break;
    if (found.has(name)) continue;
    const own = ix.tables.get(name);
    if (own && own.columns.length) found.add(name);
  }
  for (const name of found) {
    const own = ix.tables.get(name)!;
    take(own.name, own);
  }
  return taken;
}

export function schemaText(text: string, ix: DictionaryIndex, defaultSchema: string): string {
  let out = "";
  for (const { name, facts } of takenTables(text, ix, defaultSchema)) {
    const def = tableDefinition(name, facts);
    const next = out ? `${out}\n\n${def}` : def;
    if (out && next.length > MAX_SCHEMA_CHARS) break;
    out = next;
  }
  return out;
}
