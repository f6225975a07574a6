// Object types, names and keys, and the records of a schema model.

export const TYPE_ORDER = [
  "TYPE", "DOMAIN", "SEQUENCE", "TABLE", "FUNCTION", "PROCEDURE", "VIEW", "MATERIALIZED VIEW", "TRIGGER", "PRIVILEGES",
] as const;
export type ObjectType = (typeof TYPE_ORDER)[number];

export const PLURAL_LABELS: Record<ObjectType, string> = {
  TYPE: "Types",
  DOMAIN: "Domains",
  SEQUENCE: "Sequences",
  TABLE: "Tables",
  FUNCTION: "Functions",
  PROCEDURE: "Procedures",
  VIEW: "Views",
  "MATERIALIZED VIEW": "Materialized views",
  TRIGGER: "Triggers",
  PRIVILEGES: "Privileges on the schema",
};

export const typeRank = (type: string): number => {
  const i = (TYPE_ORDER as readonly string[]).indexOf(type);
  return i < 0 ? TYPE_ORDER.length : i;
};

/** Keeps the chosen types in type order, unknown ones dropped. */
export const inTypeOrder = (types: Iterable<string>): ObjectType[] => {
  const set = new Set(types);
  return TYPE_ORDER.filter((t) => set.has(t));
};

export const objectKey = (type: string, name: string): string => `${type}|${name}`;

export function keyParts(key: string): { type: string; name: string } {
  const bar = key.indexOf("|");
  return { type: key.slice(0, bar), name: key.slice(bar + 1) };
}

/** "f(integer, text)" → name f, detail "integer, text"; "trg on orders" → name trg, detail orders. */
export function splitName(type: string, text: string): { name: string; detail: string } {
  if (type === "FUNCTION" || type === "PROCEDURE") {
    const open = text.indexOf("(");
    if (open > 0 && text.endsWith(")")) return { name: text.slice(0, open), detail: text.slice(open + 1, -1) };
  } else if (type === "TRIGGER") {
    const on = text.lastIndexOf(" on ");
    if (on > 0) return { name: text.slice(0, on), detail: text.slice(on + 4) };
  }
  return { name: text, detail: "" };
}

// Key and index column lists travel joined by this separator, so a column
// whose name holds a comma stays one column.
export const LIST_SEPARATOR = "\u001f";
export const splitList = (text: string): string[] => (text === "" ? [] : text.split(LIST_SEPARATOR));

export interface Column {
  name: string;
  dataType: string;
  nullable: boolean;
  virtual: boolean;
  identity: string;
  defaultValue: string;
}

export interface Constraint {
  name: string;
  type: "P" | "U" | "R";
  generated: boolean;
  columns: string[];
  refOwner: string;
  refTable: string;
  refColumns: string[];
  deleteRule: string;
  updateRule: string;
}

export interface Index {
  name: string;
  unique: boolean;
  definition: string;
  columns: string[];
}

export interface Sequence {
  name: string;
  dataType: string;
  startValue: string;
  incrementBy: string;
  minValue: string;
  maxValue: string;
  cycle: boolean;
  cacheSize: string;
  /** The owning column as table.column (schema-qualified when in another schema), or "". */
  ownedBy?: string;
}

export interface Part {
  kind: "Check" | "Comment";
  name: string;
  detail: string;
  ref: string;
}

export interface Grant {
  grantee: string;
  privilege: string;
  grantable: boolean;
}

export interface SchemaPrivilege {
  kind: "SCHEMA" | "DEFAULT";
  privilege: string;
  grantee: string;
  objects: string;
  forRole: string;
  admin: boolean;
}

export interface TableModel {
  columns: Map<string, Column>;
  constraints: Constraint[];
  indexes: Index[];
}

export interface SchemaModel {
  owner: string;
  schemaOwner: string;
  objects: Map<string, string>;
  tables: Map<string, TableModel>;
  sequences: Map<string, Sequence>;
  definitions: Map<string, string>;
  parts: Map<string, Map<string, Part>>;
  grants?: Map<string, Grant[]>;
  schemaPrivileges?: SchemaPrivilege[];
}

/** One query's answer as read: column names, rows of texts and each row's NULL positions. */
export interface RawResult {
  columns: string[];
  rows: (string | null)[][];
  nulls?: number[][];
}

export interface Snapshot {
  owner: string;
  objects: RawResult;
  columns: RawResult;
  constraints: RawResult;
  indexes: RawResult;
  sequences: RawResult;
  definitions: RawResult;
  grants?: RawResult;
  schemaPrivileges?: RawResult;
  parts: RawResult;
  schemaOwner: string;
}

export const EMPTY_RESULT: RawResult = { columns: [], rows: [], nulls: [] };
