// The table facts suggestions use, read from a connection's data
// dictionary, with a per-table column index built once per snapshot.

export interface DictionaryObject {
  type: string;
  target?: { owner: string; name: string };
}

export interface ForeignKey {
  childTable: string;
  parentTable: string;
  pairs: [string, string][];
}

export interface OtherForeignKey {
  childOwner: string;
  childTable: string;
  parentOwner: string;
  parentTable: string;
  pairs: [string, string][];
}

/** The completion metadata of a connection (names as the dictionary keeps them). */
export interface DataDictionary {
  schema: string;
  status?: string;
  ownObjects: Map<string, DictionaryObject> | Record<string, DictionaryObject>;
  /** "table.column" → type, in catalogue order. */
  columnInfo: Map<string, string> | Record<string, string>;
  foreignKeys: ForeignKey[];
  /** "schema.table" → columns as [name, type, …]. */
  otherSchemaColumns: Map<string, [string, string, ...unknown[]][]> | Record<string, [string, string, ...unknown[]][]>;
  otherSchemaForeignKeys: OtherForeignKey[];
}

export interface TableFacts {
  columns: { name: string; type: string }[];
  foreignKeys: { columns: string[]; parent: string; parentColumns: string[] }[];
}

export interface DictionaryIndex {
  schema: string;
  /** Tables of the default schema by name. */
  tables: Map<string, TableFacts & { name: string }>;
  objects: Map<string, DictionaryObject & { name: string }>;
  other: Map<string, TableFacts>;
}

function entries<T>(m: Map<string, T> | Record<string, T>): [string, T][] {
  return m instanceof Map ? [...m.entries()] : Object.entries(m);
}


const cache = new WeakMap<object, DictionaryIndex>();

/** The index of a snapshot; built once and reused while the snapshot lives. */
export function indexOf(d: DataDictionary): DictionaryIndex {
  const hit = cache.get(d);
  if (hit) return hit;
  const tables = new Map<string, TableFacts & { name: string }>();
  for (const [key, type] of entries(d.columnInfo)) {
    const dot = key.indexOf(".");
    if (dot <= 0) continue;
    const table = key.slice(0, dot);
    let t = tables.get(table);
    if (!t) tables.set(table, (t = { name: table, columns: [], foreignKeys: [] }));
    t.columns.push({ name: key.slice(dot + 1), type: type || "" });
  }
  for (const fk of d.foreignKeys ?? []) {
    const t = tables.get(fk.childTable);
    if (t) t.foreignKeys.push({ columns: fk.pairs.map((p) => p[0]), parent: fk.parentTable, parentColumns: fk.pairs.map((p) => p[1]) });
  }
  const objects = new Map<string, DictionaryObject & { name: string }>();
  for (const [name, o] of entries(d.ownObjects)) objects.set(name, { ...o, name });
  const other = new Map<string, TableFacts>();
  for (const [key, cols] of entries(d.otherSchemaColumns)) {
    other.set(key, { columns: cols.map((c) => ({ name: String(c[0]), type: String(c[1] ?? "") })), foreignKeys: [] });
  }
  for (const fk of d.otherSchemaForeignKeys ?? []) {
    const t = other.get(`${fk.childOwner}.${fk.childTable}`);
    const parent = (fk.parentOwner) === (d.schema) ? fk.parentTable : `${fk.parentOwner}.${fk.parentTable}`;
    if (t) t.foreignKeys.push({ columns: fk.pairs.map((p) => p[0]), parent, parentColumns: fk.pairs.map((p) => p[1]) });
  }
  const index = { schema: d.schema, tables, objects, other };
  cache.set(d, index);
  return index;
}

/**
 * The facts of a referenced table: in the default schema from its tables,
 * following objects that point elsewhere (at most 3 steps); in another
 * schema from the other-schema facts.
 */
export function factsOf(ix: DictionaryIndex, defaultSchema: string, schema: string | null, table: string): { name: string; facts: TableFacts } | null {
  let s = schema ?? defaultSchema;
  let t = table;
  for (let step = 0; step <= 3; step++) {
    if (s === defaultSchema) {
      const own = ix.tables.get(t);
      if (own && own.columns.length) return { name: own.name, facts: own };
      const o = ix.objects.get(t);
      if (o?.target && step < 3) {
        s = o.target.owner || defaultSchema;
        t = o.target.name;
        continue;
      }
      return null;
    }
    const other = ix.other.get(`${s}.${t}`);
    return other && other.columns.length ? { name: `${s}.${t}`, facts: other } : null;
  }
  return null;
}
