// Design changes of the ER diagram: their records, their effect on the
// diagram, their descriptions and the CREATE / ALTER script made of them.
import { boxSize, type DisplayMode } from "../boxes";
import type { ColumnRecord, KeyRecord } from "../catalogReaders";
import type { ErNode } from "./ErDiagramWindow";

export interface DesignColumn {
  name: string;
  type: string;
  nullable: boolean;
  pk: boolean;
  defaultValue: string;
  original?: string;
}

export type Change =
  | { kind: "createTable"; table: string; columns: DesignColumn[] }
  | { kind: "renameTable"; table: string; to: string }
  | { kind: "dropTable"; table: string }
  | { kind: "addColumn"; table: string; column: DesignColumn }
  | { kind: "dropColumn"; table: string; column: string }
  | { kind: "renameColumn"; table: string; column: string; to: string }
  | { kind: "alterType"; table: string; column: string; type: string }
  | { kind: "setNullable"; table: string; column: string; nullable: boolean }
  | { kind: "setDefault"; table: string; column: string; defaultValue: string }
  | { kind: "addForeignKey"; table: string; name: string; columns: string[]; refTable: string; refColumns: string[] }
  | { kind: "dropForeignKey"; table: string; name: string };

export interface Note {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  text: string;
}

export function describeChange(c: Change): string {
  switch (c.kind) {
    case "createTable": return `New table ${c.table} (${c.columns.length} ${c.columns.length === 1 ? "column" : "columns"})`;
    case "renameTable": return `Rename table ${c.table} to ${c.to}`;
    case "dropTable": return `Drop table ${c.table}`;
    case "addColumn": return `Add column ${c.table}.${c.column.name} ${c.column.type}`;
    case "dropColumn": return `Drop column ${c.table}.${c.column}`;
    case "renameColumn": return `Rename column ${c.table}.${c.column} to ${c.to}`;
    case "alterType": return `Change type of ${c.table}.${c.column} to ${c.type}`;
    case "setNullable": return `${c.table}.${c.column}: ${c.nullable ? "allow NULL" : "NOT NULL"}`;
    case "setDefault": return `${c.table}.${c.column}: ${c.defaultValue.trim() ? `default ${c.defaultValue.trim()}` : "no default"}`;
    case "addForeignKey": return `Foreign key ${c.table} (${c.columns.join(", ")}) → ${c.refTable} (${c.refColumns.join(", ")})`;
    case "dropForeignKey": return `Drop foreign key ${c.name} of ${c.table}`;
  }
}

/** "{table}_{columns}_fkey" cut to 63 characters; when taken, its first 60 and 1, 2, … */
export function foreignKeyName(table: string, columns: string[], taken: Set<string>): string {
  const base = `${table}_${columns.join("_")}_fkey`.slice(0, 63);
  if (!taken.has(base)) return base;
  for (let i = 1; ; i++) {
    const name = base.slice(0, 60) + i;
    if (!taken.has(name)) return name;
  }
}

export interface DiagramModel {
  owner: string;
  mode: DisplayMode;
  design: boolean;
  columns: Record<string, ColumnRecord[]>;
  keys: { owner: string; list: KeyRecord[] } | null;
  nodes: ErNode[];
  changes: Change[];
}

const mark = (c: ColumnRecord): ColumnRecord => ({ ...c, state: c.state === "new" ? "new" : "changed" });

/** The diagram after the changes, with them appended to its list. */
export function applyChanges(m: DiagramModel, changes: Change[], centre: { x: number; y: number }): Partial<DiagramModel> {
  if (!changes.length) return {};
  const cols: Record<string, ColumnRecord[]> = { ...m.columns };
  let keys: KeyRecord[] = m.keys?.owner === m.owner ? [...m.keys.list] : [];
  let nodes = [...m.nodes];
  const within = (k: KeyRecord) => k.type === "R" && k.refOwner === m.owner;
  const edit = (table: string, column: string, fn: (c: ColumnRecord) => ColumnRecord) => {
    cols[table] = (cols[table] ?? []).map((c) => (c.name === column ? fn(c) : c));
  };
  for (const c of changes) {
    switch (c.kind) {
      case "createTable": {
        cols[c.table] = c.columns.map((d) => ({ name: d.name, type: d.type, nullable: d.nullable && !d.pk, pk: d.pk, fk: false, unique: false, state: "new" }));
        const size = boxSize(c.table, cols[c.table], m.mode);
        nodes = nodes.filter((n) => n.id !== c.table).map((n) => ({ ...n, selected: false }));
        nodes.push({
          id: c.table, type: "erTable", position: { x: Math.round(centre.x - size.width / 2), y: Math.round(centre.y - size.height / 2) },
          width: size.width, height: size.height, selected: true,
          data: { name: c.table, columns: cols[c.table], mode: m.mode, design: m.design, isNew: true },
        });
        break;
      }
      case "renameTable":
        cols[c.to] = cols[c.table] ?? [];
        delete cols[c.table];
        keys = keys.map((k) => ({ ...k, table: k.table === c.table ? c.to : k.table, refTable: within(k) && k.refTable === c.table ? c.to : k.refTable }));
        nodes = nodes.map((n) => (n.id === c.table && n.type === "erTable" ? { ...n, id: c.to, data: { ...n.data, name: c.to } } as ErNode : n));
        break;
      case "dropTable":
        delete cols[c.table];
        keys = keys.filter((k) => k.table !== c.table && !(within(k) && k.refTable === c.table));
        nodes = nodes.filter((n) => n.id !== c.table);
        break;
      case "addColumn":
        cols[c.table] = [...(cols[c.table] ?? []), { name: c.column.name, type: c.column.type, nullable: c.column.nullable, pk: false, fk: false, unique: false, state: "new" }];
        break;
      case "dropColumn":
        cols[c.table] = (cols[c.table] ?? []).filter((x) => x.name !== c.column);
        keys = keys.filter((k) => !(k.table === c.table && k.columns.includes(c.column)) && !(within(k) && k.refTable === c.table && k.refColumns.includes(c.column)));
        break;
      case "renameColumn":
        edit(c.table, c.column, (x) => mark({ ...x, name: c.to }));
        keys = keys.map((k) => ({
          ...k,
          columns: k.table === c.table ? k.columns.map((n) => (n === c.column ? c.to : n)) : k.columns,
          refColumns: within(k) && k.refTable === c.table ? k.refColumns.map((n) => (n === c.column ? c.to : n)) : k.refColumns,
        }));
        break;
      case "alterType":
        edit(c.table, c.column, (x) => mark({ ...x, type: c.type }));
        break;
      case "setNullable":
        edit(c.table, c.column, (x) => mark({ ...x, nullable: c.nullable }));
        break;
      case "setDefault":
        edit(c.table, c.column, mark);
        break;
      case "addForeignKey":
        keys.push({ name: c.name, type: "R", table: c.table, columns: [...c.columns], refOwner: m.owner, refTable: c.refTable, refColumns: [...c.refColumns] });
        for (const col of c.columns) edit(c.table, col, (x) => mark({ ...x, fk: true }));
        break;
      case "dropForeignKey":
        keys = keys.filter((k) => !(k.table === c.table && k.name === c.name));
        break;
    }
  }
  nodes = nodes.map((n) => (n.type === "erTable" && cols[n.id] ? { ...n, data: { ...n.data, columns: cols[n.id], design: m.design } } as ErNode : n));
  return { columns: cols, keys: { owner: m.owner, list: keys }, nodes, changes: [...m.changes, ...changes] };
}

/** Table names as the database has them: the changes undone from last to first. */
export function databaseTables(names: string[], changes: Change[]): string[] {
  let list = [...names];
  for (const c of [...changes].reverse()) {
    if (c.kind === "renameTable") list = list.map((n) => (n === c.to ? c.table : n));
    else if (c.kind === "createTable") list = list.filter((n) => n !== c.table);
    else if (c.kind === "dropTable" && !list.includes(c.table)) list.push(c.table);
  }
  return list;
}

const qi = (name: string) => `"${name.replace(/"/g, '""')}"`;

interface PendingFk { table: string; name: string; columns: string[]; refTable: string; refColumns: string[] }

/** The CREATE / ALTER statements of the changes, joined by empty lines. */
export function generateScript(schema: string, changes: Change[]): string {
  const st = (t: string) => `${qi(schema)}.${qi(t)}`;
  const created = new Map<string, DesignColumn[]>();
  type Item = { create: string } | { sql: string };
  let items: Item[] = [];
  let fks: PendingFk[] = [];
  const list = (names: string[]) => names.map(qi).join(", ");
  for (const c of changes) {
    const made = created.get(c.table);
    switch (c.kind) {
      case "createTable":
        created.set(c.table, c.columns.map((d) => ({ ...d })));
        items.push({ create: c.table });
        break;
      case "renameTable":
        fks = fks.map((f) => ({ ...f, table: f.table === c.table ? c.to : f.table, refTable: f.refTable === c.table ? c.to : f.refTable }));
        if (made) {
          created.delete(c.table);
          created.set(c.to, made);
          items = items.map((i) => ("create" in i && i.create === c.table ? { create: c.to } : i));
        } else items.push({ sql: `ALTER TABLE ${st(c.table)} RENAME TO ${qi(c.to)};` });
        break;
      case "dropTable":
        fks = fks.filter((f) => f.table !== c.table && f.refTable !== c.table);
        if (made) {
          created.delete(c.table);
          items = items.filter((i) => !("create" in i && i.create === c.table));
        } else items.push({ sql: `DROP TABLE ${st(c.table)};` });
        break;
      case "addColumn":
        if (made) made.push({ ...c.column });
        else {
          const d = c.column.defaultValue.trim();
          items.push({ sql: `ALTER TABLE ${st(c.table)} ADD COLUMN ${qi(c.column.name)} ${c.column.type}${d ? ` DEFAULT ${d}` : ""}${c.column.nullable ? "" : " NOT NULL"};` });
        }
        break;
      case "dropColumn":
        fks = fks.filter((f) => !(f.table === c.table && f.columns.includes(c.column)) && !(f.refTable === c.table && f.refColumns.includes(c.column)));
        if (made) created.set(c.table, made.filter((d) => d.name !== c.column));
        else items.push({ sql: `ALTER TABLE ${st(c.table)} DROP COLUMN ${qi(c.column)};` });
        break;
      case "renameColumn":
        fks = fks.map((f) => ({
          ...f,
          columns: f.table === c.table ? f.columns.map((n) => (n === c.column ? c.to : n)) : f.columns,
          refColumns: f.refTable === c.table ? f.refColumns.map((n) => (n === c.column ? c.to : n)) : f.refColumns,
        }));
        if (made) made.forEach((d) => d.name === c.column && (d.name = c.to));
        else items.push({ sql: `ALTER TABLE ${st(c.table)} RENAME COLUMN ${qi(c.column)} TO ${qi(c.to)};` });
        break;
      case "alterType":
        if (made) made.forEach((d) => d.name === c.column && (d.type = c.type));
        else items.push({ sql: `ALTER TABLE ${st(c.table)} ALTER COLUMN ${qi(c.column)} TYPE ${c.type} USING ${qi(c.column)}::${c.type};` });
        break;
      case "setNullable":
        if (made) made.forEach((d) => d.name === c.column && (d.nullable = c.nullable));
        else items.push({ sql: `ALTER TABLE ${st(c.table)} ALTER COLUMN ${qi(c.column)} ${c.nullable ? "DROP NOT NULL" : "SET NOT NULL"};` });
        break;
      case "setDefault": {
        const d = c.defaultValue.trim();
        if (made) made.forEach((x) => x.name === c.column && (x.defaultValue = c.defaultValue));
        else items.push({ sql: `ALTER TABLE ${st(c.table)} ALTER COLUMN ${qi(c.column)} ${d ? `SET DEFAULT ${d}` : "DROP DEFAULT"};` });
        break;
      }
      case "addForeignKey":
        fks.push({ table: c.table, name: c.name, columns: [...c.columns], refTable: c.refTable, refColumns: [...c.refColumns] });
        break;
      case "dropForeignKey": {
        const at = fks.findIndex((f) => f.table === c.table && f.name === c.name);
        if (at >= 0) fks.splice(at, 1);
        else items.push({ sql: `ALTER TABLE ${st(c.table)} DROP CONSTRAINT ${qi(c.name)};` });
        break;
      }
    }
  }
  const out = items.map((i) => {
    if ("sql" in i) return i.sql;
    const cols = created.get(i.create) ?? [];
    const lines = cols.map((d) => {
      const def = d.defaultValue.trim();
      return `  ${qi(d.name)} ${d.type}${def ? ` DEFAULT ${def}` : ""}${!d.nullable || d.pk ? " NOT NULL" : ""}`;
    });
    const pk = cols.filter((d) => d.pk).map((d) => d.name);
    if (pk.length) lines.push(`  PRIMARY KEY (${list(pk)})`);
    return `CREATE TABLE ${st(i.create)} (\n${lines.join(",\n")}\n);`;
  });
  for (const f of fks)
    out.push(`ALTER TABLE ${st(f.table)} ADD CONSTRAINT ${qi(f.name)} FOREIGN KEY (${list(f.columns)}) REFERENCES ${st(f.refTable)} (${list(f.refColumns)});`);
  return out.join("\n\n");
}
