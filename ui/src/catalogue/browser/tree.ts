// The Object Browser's tree as rows: where each group goes, what the filter
// keeps, the keys, selection, type-ahead and the texts it inserts.
import type { ObjectGroup, ObjectItem } from "../handler";
import { selectAllQuery } from "../objectTypes";
import { plainOrQuoted } from "../quoting";
import { LISTS, type ListRow } from "../properties/lists";
import type { PageRef } from "../properties/model";

export const SERVER_WIDE = ["users", "roles", "tablespaces"];
export const DATABASE_WIDE = ["extensions", "languages", "eventTriggers", "foreignDataWrappers", "foreignServers", "publications", "subscriptions", "pgAgentJobs"];
const NODES = new Set(["databases", "schemas"]);

export type Placement = "server" | "database" | "node" | "schema";
export function placementOf(groupId: string): Placement {
  if (SERVER_WIDE.includes(groupId)) return "server";
  if (DATABASE_WIDE.includes(groupId)) return "database";
  if (NODES.has(groupId)) return "node";
  return "schema";
}

const SYSTEM = /^(SYS_IL|SYS_LOB|SYS_NC|SYS_IOT|SYS_EXPORT_|SYS_IMPORT_|ISEQ\$\$_|MLOG\$_|RUPD\$_|DR\$|BIN\$)/;

export interface FilterOptions {
  search: string;
  showSystem: boolean;
  hideEmpty: boolean;
}

export const labelOf = (o: ObjectItem) => o.label ?? o.name;

/** What the filter keeps of a group: all of it when its label matches, else the matching objects; null hides it. */
export function filterGroup(g: ObjectGroup, f: FilterOptions): ObjectGroup | null {
  let objects = f.showSystem ? g.objects : g.objects.filter((o) => !SYSTEM.test(o.name));
  const s = f.search.trim().toLowerCase();
  if (s && !g.label.toLowerCase().includes(s)) {
    objects = objects.filter((o) => labelOf(o).toLowerCase().includes(s));
    if (!objects.length) return null;
  }
  if (f.hideEmpty && !objects.length) return null;
  return objects === g.objects ? g : { ...g, objects };
}

// ---- keys ----

export const schemaPrefix = (schema: string | null) => (schema ? `${schema}@@` : "");
export const groupKey = (schema: string | null, groupId: string) => `${schemaPrefix(schema)}${groupId}`;
export const objectKey = (schema: string | null, groupId: string, o: ObjectItem) => `${schemaPrefix(schema)}${groupId}::${labelOf(o)}`;
export const listKey = (object: string, listId: string) => `${object}::${listId}`;

// ---- detail lists in the tree ----

export interface TreeList {
  id: string;
  caption: string;
  /** The key of its query. */
  query: string;
  nameKey?: string;
  detail?(r: ListRow): string;
  rowObject?(r: ListRow, o: PageRef): PageRef | null;
}

const NOT_IN_TREE = new Set([
  "inheritedColumns", "routineTriggers", "typeUsage", "roleObjects", "roleObjectPrivileges", "tablespaceObjects",
  "extensionObjects", "languageRoutines", "jobRuns",
]);
const TREE_GROUPS: Record<string, string[]> = { privileges: ["tables", "views"] };
const DETAILS: Record<string, (r: ListRow) => string> = {
  columns: (r) => `${r.DATA_TYPE ?? ""}${r.NULLABLE === "N" ? " not null" : ""}`,
  foreignKeys: (r) => `${r.COLUMNS ?? ""} → ${r.REFERENCED_TABLE ?? ""}`,
  referencedBy: (r) => `${(r.TYPE ?? "").toLowerCase()}${r.TABLE_NAME ? ` on ${r.TABLE_NAME}` : ""}`,
};
const GROUP_OF_TYPE: Record<string, string> = { TABLE: "tables", VIEW: "views", "MATERIALIZED VIEW": "materializedViews", SEQUENCE: "sequences", INDEX: "indexes", CONSTRAINT: "constraints" };

const REFERENCED_BY: TreeList = {
  id: "referencedBy", caption: "Referenced By", query: "referencedBy", nameKey: "NAME", detail: DETAILS.referencedBy,
  rowObject: (r) => {
    const group = GROUP_OF_TYPE[r.TYPE ?? ""];
    return group ? { group, name: r.NAME, schema: r.OWNER || null, signature: r.TABLE_NAME || null } : null;
  },
};

/** The detail lists an object of a group expands into, in definition order. */
export function treeListsOf(group: string): TreeList[] {
  const out: TreeList[] = [];
  for (const l of LISTS) {
    if (l.source || NOT_IN_TREE.has(l.id)) continue;
    if (!(TREE_GROUPS[l.id] ?? l.groups).includes(group)) continue;
    out.push({ id: l.id, caption: l.caption, query: l.queryOf?.[group] ?? l.id, nameKey: l.nameKey, detail: DETAILS[l.id], rowObject: l.rowObject });
    // the lists that only the tree shows follow the foreign keys (tables) or the triggers (views)
    if ((l.id === "foreignKeys" && group === "tables") || (l.id === "triggers" && group === "views")) out.push(REFERENCED_BY);
  }
  return out;
}

/** The name of a list row: its name column, else the first column that is not the schema. */
export function rowName(list: TreeList, r: ListRow, columns: string[]): string {
  const key = list.nameKey ?? columns.find((c) => c !== "OWNER") ?? columns[0];
  return (key && r[key]) || "(unnamed)";
}

// ---- selection ----

export interface Selection {
  selected: string[];
  anchor: string | null;
}

/**
 * A click on an object: alone, Ctrl toggles within the anchor's group,
 * Shift takes the range from the anchor within the same group.
 */
export function clickSelection(sel: Selection, key: string, groupKeys: string[], mods: { ctrl?: boolean; shift?: boolean }): Selection {
  const sameGroup = !!sel.anchor && groupKeys.includes(sel.anchor) && sel.selected.every((k) => groupKeys.includes(k));
  if (mods.shift && sameGroup) {
    const a = groupKeys.indexOf(sel.anchor!);
    const b = groupKeys.indexOf(key);
    return { selected: groupKeys.slice(Math.min(a, b), Math.max(a, b) + 1), anchor: sel.anchor };
  }
  if (mods.ctrl && sameGroup) {
    const selected = sel.selected.includes(key) ? sel.selected.filter((k) => k !== key) : [...sel.selected, key];
    return { selected, anchor: key };
  }
  return { selected: [key], anchor: key };
}

// ---- type-ahead ----

export const TYPE_AHEAD_MS = 700;
export const isTypeAheadKey = (ch: string) => /^[A-Za-z0-9_$#]$/.test(ch);

export interface TypeAhead {
  prefix: string;
  at: number;
}

/**
 * A key typed into a group: extends the prefix within 700 ms; the same
 * letter again cycles through the objects starting with it.
 */
export function typeAhead(prev: TypeAhead, ch: string, now: number, labels: string[], current: number): { next: TypeAhead; index: number } {
  const prefix = now - prev.at <= TYPE_AHEAD_MS ? prev.prefix + ch : ch;
  const next = { prefix, at: now };
  const lower = labels.map((l) => l.toLowerCase());
  const p = prefix.toLowerCase();
  if (p.length > 1 && [...p].every((c) => c === p[0])) {
    for (let i = 1; i <= lower.length; i++) {
      const j = (Math.max(current, -1) + i) % lower.length;
      if (lower[j].startsWith(p[0])) return { next, index: j };
    }
    return { next, index: -1 };
  }
  return { next, index: lower.findIndex((l) => l.startsWith(p)) };
}

// ---- texts put into SQL ----

export interface Named {
  name: string;
  /** Another schema's; null for the current one. */
  schema: string | null;
}

const plainName = (o: Named) => (o.schema ? `${plainOrQuoted(o.schema)}.${plainOrQuoted(o.name)}` : plainOrQuoted(o.name));

export const insertNames = (items: Named[]) => items.map(plainName).join(", ");
export const insertSelects = (items: Named[]) => items.map((o) => `${selectAllQuery({ name: o.name, schema: o.schema })};`).join("\n");

const RELATION_GROUPS = new Set(["tables", "views", "materializedViews"]);

/** What a drop of an object on an editor inserts. */
export function dropText(action: string, group: string, o: Named, columns: string[] | null): string {
  const name = plainName(o);
  if (!RELATION_GROUPS.has(group)) return name;
  const cols = !o.schema && columns?.length ? columns.map(plainOrQuoted).join(", ") : null;
  if (action === "columns") return cols ?? name;
  if (action === "select") return `SELECT ${cols ?? "*"}\nFROM ${name};`;
  return name;
}

export const DRAG_HINT: Record<string, string> = { name: "insert name", select: "insert SELECT", columns: "insert columns" };
