// The visible rows of the tree, in order, from the groups and the panel state.
import type { ObjectGroup, ObjectItem } from "../handler";
import type { ListRow } from "../properties/lists";
import { filterGroup, groupKey, listKey, objectKey, placementOf, rowName, treeListsOf, type FilterOptions, type TreeList } from "./tree";

export interface LoadedList {
  loading: boolean;
  columns: string[];
  rows: ListRow[];
  error?: string;
}

export interface OtherSchema {
  loading: boolean;
  groups: ObjectGroup[];
  error?: string;
}

export interface TreeInput {
  groups: ObjectGroup[];
  open: ReadonlySet<string>;
  selected: ReadonlySet<string>;
  rereading: ReadonlySet<string>;
  filter: FilterOptions;
  showCounts: boolean;
  showAllDatabases: boolean;
  currentDb: string;
  currentSchema: string;
  otherSchemas: Record<string, OtherSchema>;
  /** The trees of the other databases, by name. */
  otherDatabases?: Record<string, OtherSchema>;
  lists: Record<string, LoadedList>;
}

export type Row =
  | { kind: "node"; key: string; depth: number; node: "databases" | "database" | "schemas" | "schema"; name: string; label: string; note?: string; title?: string; count?: number; expanded: boolean; current: boolean }
  | { kind: "group"; key: string; depth: number; group: ObjectGroup; schema: string | null; count: number; expanded: boolean; busy: boolean; database?: string }
  | { kind: "object"; key: string; depth: number; groupId: string; groupKey: string; schema: string | null; item: ObjectItem; expandable: boolean; expanded: boolean; selected: boolean; database?: string }
  | { kind: "list"; key: string; depth: number; list: TreeList; groupId: string; schema: string | null; item: ObjectItem; expanded: boolean; database?: string }
  | { kind: "entry"; key: string; depth: number; list: TreeList; row: ListRow; name: string; detail: string; grey: boolean; invalid: boolean; groupId: string; schema: string | null; item: ObjectItem; database?: string }
  | { kind: "note"; key: string; depth: number; text: string };

/** A user's objects: the groups of the schema with that user's name. */
export const USER_OBJECTS: TreeList = { id: "userObjects", caption: "Objects", query: "" };

export const NODE = {
  databases: "node:databases",
  database: (name: string) => `node:db:${name}`,
  schemas: "node:schemas",
  schema: (name: string) => `node:schema:${name}`,
};

/** The tree's rows; only what is expanded is walked. */
export function buildRows(t: TreeInput): Row[] {
  const rows: Row[] = [];
  const byId = new Map(t.groups.map((g) => [g.id, g]));
  const filtering = !!t.filter.search.trim();

  const groupRows = (groups: ObjectGroup[], schema: string | null, depth: number, database?: string) => {
    const db = database ? `${database}##` : "";
    // rows naming objects are marked from the groups of their own database
    const named = database ? new Map(groups.map((g) => [g.id, g])) : byId;
    let shown = 0;
    for (const raw of groups) {
      const g = filterGroup(raw, t.filter);
      if (!g) continue;
      shown++;
      const key = db + groupKey(schema, g.id);
      const expanded = t.open.has(key);
      rows.push({ kind: "group", key, depth, group: g, schema, count: raw.objects.length, expanded, busy: !schema && !database && t.rereading.has(g.id), database });
      if (!expanded) continue;
      if (!g.objects.length) rows.push({ kind: "note", key: `${key}#none`, depth: depth + 1, text: "No objects" });
      // another database's objects show their detail lists, read there
      const lists = g.id === "users" && !schema && !database ? [...treeListsOf(g.id), USER_OBJECTS] : treeListsOf(g.id);
      for (const o of g.objects) {
        const ok = db + objectKey(schema, g.id, o);
        const open = lists.length > 0 && t.open.has(ok);
        rows.push({ kind: "object", key: ok, depth: depth + 1, groupId: g.id, groupKey: key, schema, item: o, expandable: lists.length > 0, expanded: open, selected: t.selected.has(ok), database });
        if (!open) continue;
        for (const list of lists) {
          if (list.id === USER_OBJECTS.id) {
            const lk = listKey(ok, list.id);
            const lopen = t.open.has(lk);
            rows.push({ kind: "list", key: lk, depth: depth + 2, list, groupId: g.id, schema, item: o, expanded: lopen });
            if (!lopen) continue;
            const other = t.otherSchemas[o.name];
            if (!other || other.loading) rows.push({ kind: "note", key: `${lk}#loading`, depth: depth + 3, text: "Loading..." });
            else if (!groupRows(other.groups, o.name, depth + 3)) rows.push({ kind: "note", key: `${lk}#none`, depth: depth + 3, text: filtering ? "No matching objects" : "No objects you can see" });
            continue;
          }
          const lk = listKey(ok, list.id);
          const lopen = t.open.has(lk);
          rows.push({ kind: "list", key: lk, depth: depth + 2, list, groupId: g.id, schema, item: o, expanded: lopen, database });
          if (!lopen) continue;
          const loaded = t.lists[lk];
          if (!loaded || loaded.loading) rows.push({ kind: "note", key: `${lk}#loading`, depth: depth + 3, text: "Loading..." });
          else if (loaded.error) rows.push({ kind: "note", key: `${lk}#error`, depth: depth + 3, text: loaded.error });
          else if (!loaded.rows.length) rows.push({ kind: "note", key: `${lk}#none`, depth: depth + 3, text: "None" });
          else
            loaded.rows.forEach((r, i) => {
              // a row naming an object is marked as that object is in its own group
              const ref = list.rowObject?.(r, { group: g.id, name: o.name, schema, signature: null });
              const found = ref && (!ref.schema || ref.schema === t.currentSchema || database) ? named.get(ref.group)?.objects.find((x) => x.name === ref.name) : undefined;
              rows.push({
                kind: "entry", key: `${lk}#${i}`, depth: depth + 3, list, row: r, name: rowName(list, r, loaded.columns),
                detail: list.detail?.(r) ?? "", grey: r.ENABLED === "N" || !!found?.disabled, invalid: !!found?.invalid, groupId: g.id, schema, item: o, database,
              });
            });
        }
      }
    }
    return shown;
  };

  const databases = byId.get("databases");
  const others = t.showAllDatabases ? (databases?.objects ?? []).filter((d) => d.name !== t.currentDb) : [];
  rows.push({ kind: "node", key: NODE.databases, depth: 0, node: "databases", name: "", label: "Databases", count: 1 + others.length, expanded: t.open.has(NODE.databases), current: false });
  if (t.open.has(NODE.databases)) {
    const dbKey = NODE.database(t.currentDb);
    rows.push({
      kind: "node", key: dbKey, depth: 1, node: "database", name: t.currentDb, label: t.currentDb, note: "default",
      title: `${t.currentDb} — the default database: the one this connection works in`, expanded: t.open.has(dbKey), current: true,
    });
    if (t.open.has(dbKey)) {
      const schemaNames = (byId.get("schemas")?.objects ?? []).map((s) => s.name).filter((n) => n !== t.currentSchema);
      rows.push({ kind: "node", key: NODE.schemas, depth: 2, node: "schemas", name: "", label: "Schemas", count: schemaNames.length + 1, expanded: t.open.has(NODE.schemas), current: false });
      if (t.open.has(NODE.schemas)) {
        const sk = NODE.schema(t.currentSchema);
        rows.push({ kind: "node", key: sk, depth: 3, node: "schema", name: t.currentSchema, label: t.currentSchema, note: "current", title: `${t.currentSchema} — the current schema (first in search_path)`, expanded: t.open.has(sk), current: true });
        if (t.open.has(sk)) {
          const shown = groupRows(t.groups.filter((g) => placementOf(g.id) === "schema"), null, 4);
          if (!shown) rows.push({ kind: "note", key: `${sk}#none`, depth: 4, text: filtering ? "No matching objects" : "No objects you can see" });
        }
        for (const name of schemaNames) {
          const k = NODE.schema(name);
          rows.push({ kind: "node", key: k, depth: 3, node: "schema", name, label: name, expanded: t.open.has(k), current: false });
          if (!t.open.has(k)) continue;
          const other = t.otherSchemas[name];
          if (!other || other.loading) {
            rows.push({ kind: "note", key: `${k}#loading`, depth: 4, text: "Loading..." });
            continue;
          }
          const shown = groupRows(other.groups, name, 4);
          if (!shown) rows.push({ kind: "note", key: `${k}#none`, depth: 4, text: filtering ? "No matching objects" : "No objects you can see" });
        }
      }
      groupRows(t.groups.filter((g) => placementOf(g.id) === "database"), null, 2);
    }
    for (const d of others) {
      const k = NODE.database(d.name);
      const open = t.open.has(k);
      rows.push({ kind: "node", key: k, depth: 1, node: "database", name: d.name, label: d.name, title: `${d.name} — right-click › Set as Default Database to work in it`, expanded: open, current: false });
      if (!open) continue;
      const other = t.otherDatabases?.[d.name];
      if (!other || other.loading) rows.push({ kind: "note", key: `${k}#loading`, depth: 2, text: "Loading..." });
      else if (other.error) rows.push({ kind: "note", key: `${k}#error`, depth: 2, text: `Could not open ${d.name}: ${other.error}` });
      else groupRows(other.groups.filter((g) => placementOf(g.id) === "schema" || placementOf(g.id) === "database"), null, 2, d.name);
    }
  }
  groupRows(t.groups.filter((g) => placementOf(g.id) === "server"), null, 0);
  return rows;
}

/** Group counts follow the preference; the label of a group row. */
export const groupCaption = (r: Extract<Row, { kind: "group" }>, showCounts: boolean) => (showCounts ? `${r.group.label} (${r.count})` : r.group.label);
