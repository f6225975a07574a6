// A schema model from a snapshot: pure, no database.
import {
  objectKey, splitList, type Column, type Constraint, type Grant, type Index, type Part, type RawResult,
  type SchemaModel, type SchemaPrivilege, type Sequence, type Snapshot,
} from "./types";

/** A reader of one result's rows by column name, without regard to case. */
export function rowsOf(result: RawResult | undefined): ((name: string) => string)[] {
  if (!result) return [];
  const index = new Map<string, number>();
  result.columns.forEach((c, i) => {
    const k = c.toLowerCase();
    if (!index.has(k)) index.set(k, i);
  });
  return result.rows.map((row, r) => {
    const nulls = new Set(result.nulls?.[r] ?? []);
    return (name: string) => {
      const i = index.get(name.toLowerCase());
      if (i === undefined || i >= row.length || nulls.has(i)) return "";
      return row[i] ?? "";
    };
  });
}

/** PostgreSQL's own name for a key: orders_pkey, orders_a_b_key, orders_customer_id_fkey. */
export function defaultConstraintName(table: string, type: string, columns: string[]): string {
  if (type === "P") return `${table}_pkey`;
  return `${table}_${columns.join("_")}_${type === "U" ? "key" : "fkey"}`;
}

/** The default name, or the default name followed by digits only (orders_pkey1). */
export function isDefaultName(name: string, table: string, type: string, columns: string[]): boolean {
  const base = defaultConstraintName(table, type, columns);
  return name === base || (name.startsWith(base) && /^[0-9]+$/.test(name.slice(base.length)));
}

export function emptyModel(owner: string): SchemaModel {
  return { owner, schemaOwner: "", objects: new Map(), tables: new Map(), sequences: new Map(), definitions: new Map(), parts: new Map() };
}

export function buildModel(s: Snapshot): SchemaModel {
  const m = emptyModel(s.owner);
  m.schemaOwner = s.schemaOwner;
  for (const v of rowsOf(s.objects)) {
    const type = v("OBJECT_TYPE");
    const name = v("OBJECT_NAME");
    m.objects.set(objectKey(type, name), type);
    if (type === "TABLE") m.tables.set(name, { columns: new Map(), constraints: [], indexes: [] });
  }
  for (const v of rowsOf(s.columns)) {
    const t = m.tables.get(v("TABLE_NAME"));
    if (!t) continue;
    const c: Column = {
      name: v("COLUMN_NAME"),
      dataType: v("DATA_TYPE"),
      nullable: v("NULLABLE") !== "N",
      virtual: v("VIRTUAL_COLUMN") === "YES",
      identity: v("IDENTITY").trim(),
      defaultValue: v("DATA_DEFAULT"),
    };
    t.columns.set(c.name, c);
  }
  for (const v of rowsOf(s.constraints)) {
    const table = v("TABLE_NAME");
    const t = m.tables.get(table);
    if (!t) continue;
    const type = v("CONSTRAINT_TYPE") as Constraint["type"];
    const columns = splitList(v("COLUMNS"));
    const name = v("CONSTRAINT_NAME");
    t.constraints.push({
      name, type, columns,
      generated: isDefaultName(name, table, type, columns),
      refOwner: v("R_OWNER"),
      refTable: v("R_TABLE_NAME"),
      refColumns: splitList(v("R_COLUMNS")),
      deleteRule: v("DELETE_RULE") || "NO ACTION",
      updateRule: v("UPDATE_RULE") || "NO ACTION",
    });
  }
  for (const v of rowsOf(s.indexes)) {
    const t = m.tables.get(v("TABLE_NAME"));
    if (!t) continue;
    const index: Index = { name: v("INDEX_NAME"), unique: v("UNIQUENESS") === "UNIQUE", definition: v("DEFINITION"), columns: splitList(v("COLUMNS")) };
    t.indexes.push(index);
  }
  for (const v of rowsOf(s.sequences)) {
    const q: Sequence = {
      name: v("SEQUENCE_NAME"), dataType: v("DATA_TYPE"), startValue: v("START_VALUE"), incrementBy: v("INCREMENT_BY"),
      minValue: v("MIN_VALUE"), maxValue: v("MAX_VALUE"), cycle: v("CYCLE_FLAG") === "Y", cacheSize: v("CACHE_SIZE"),
      ownedBy: v("OWNED_BY"),
    };
    m.sequences.set(q.name, q);
  }
  for (const v of rowsOf(s.definitions)) m.definitions.set(objectKey(v("OBJECT_TYPE"), v("OBJECT_NAME")), `${v("TEXT_LENGTH")}:${v("TEXT_HASH")}`);
  for (const v of rowsOf(s.parts)) {
    const key = objectKey(v("OBJECT_TYPE"), v("OBJECT_NAME"));
    const part: Part = { kind: v("PART_KIND") as Part["kind"], name: v("PART_NAME"), detail: v("DETAIL"), ref: v("PART_REF") };
    let parts = m.parts.get(key);
    if (!parts) m.parts.set(key, (parts = new Map()));
    parts.set(`${part.kind}|${part.name}`, part);
  }
  if (s.grants) {
    m.grants = new Map();
    for (const v of rowsOf(s.grants)) {
      const g: Grant = { grantee: v("GRANTEE"), privilege: v("PRIVILEGE"), grantable: v("GRANTABLE") === "YES" };
      const name = v("OBJECT_NAME");
      const list = m.grants.get(name);
      if (list) list.push(g);
      else m.grants.set(name, [g]);
    }
  }
  if (s.schemaPrivileges) {
    m.schemaPrivileges = rowsOf(s.schemaPrivileges).map(
      (v): SchemaPrivilege => ({
        kind: v("KIND") as SchemaPrivilege["kind"], privilege: v("PRIVILEGE"), grantee: v("GRANTEE"),
        objects: v("OBJECT_KIND"), forRole: v("FOR_ROLE"), admin: v("ADMIN_OPTION") === "YES",
      }),
    );
  }
  return m;
}
