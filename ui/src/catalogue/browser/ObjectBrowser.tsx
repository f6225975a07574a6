// The Object Browser panel: the active connection's database as a tree of
// nodes, groups, objects and detail lists, with its menus, keys and toolbar.
// Only the rows in view are drawn.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { ChevronDown, ChevronRight, ChevronsDownUp, ChevronsUpDown, Database, Eye, EyeOff, Folder, Loader2, RefreshCw, Search, X } from "lucide-react";
import { call } from "../../commands/client";
import type { Connection } from "../../connection/model";
import { getDictionary } from "../../completion/store";
import { useShell } from "../../shell/shellStore";
import { openContextMenu, type MenuEntry } from "../../shell/services/contextMenu";
import { notify, showError } from "../../shell/services/messages";
import { pref } from "../../shell/services/prefs";
import { useWorkspace } from "../../shell/services/windowManager";
import { usePreferenceVersion } from "../../shell/main/usePreferences";
import type { ObjectGroup } from "../handler";
import { objectActions } from "../install";
import { GROUP_LABELS, OBJECT_TYPES, PER_SCHEMA, actionCaption, actionsOf, createEntries, creatableCaption, isGroupId, type GroupId } from "../objectTypes";
import { listQuery } from "../properties/listQueries";
import type { ListRow } from "../properties/lists";
import { openProperties } from "../properties/open";
import { browserServices, connectionOnDatabase } from "./services";
import { buildRows, groupCaption, NODE, USER_OBJECTS, type Row } from "./rows";
import { renewFor, toggleOpen, useBrowser } from "./store";
import { clickSelection, DRAG_HINT, dropText, insertNames, insertSelects, isTypeAheadKey, labelOf, listKey, objectKey, treeListsOf, typeAhead, type Named } from "./tree";

const ROW_HEIGHT = 22;
const INDENT = 14;

type ObjectRow = Extract<Row, { kind: "object" }>;

interface Answer {
  results: { columns?: string[]; rows?: (string | null)[][] }[];
}

const SCHEMA_CREATES: GroupId[] = ["tables", "views", "materializedViews", "indexes", "sequences", "functions", "procedures", "types", "triggers", "constraints", "operators"];
const NODE_CREATES: Record<string, GroupId[]> = { databases: ["databases"], database: ["databases", "schemas", "extensions", "languages"], schemas: ["schemas"], schema: SCHEMA_CREATES };

export function ObjectBrowser() {
  const connection = useWorkspace((s) => s.connection);
  const counter = useShell((s) => s.connectCounter);
  const groups = useShell((s) => s.objectGroups) as ObjectGroup[];
  const prefVersion = usePreferenceVersion();
  const s = useBrowser();
  const scope = connection ? `${connection.id}:${counter}` : "";
  useLayoutEffect(() => renewFor(scope), [scope]);

  // the current database and schema, read once per connection
  useEffect(() => {
    if (!connection || useBrowser.getState().currentDb != null) return;
    void call<Answer>("execute_query", { connection, sql: "select current_database(), coalesce(current_schema(), '')", binds: {}, maxRows: 1 })
      .then((a) => {
        const row = a.results[0]?.rows?.[0];
        if (useBrowser.getState().scope === scope) useBrowser.setState({ currentDb: row?.[0] ?? connection.database ?? "", currentSchema: row?.[1] ?? "" });
      })
      .catch(() => useBrowser.getState().scope === scope && useBrowser.setState({ currentDb: connection.database ?? "", currentSchema: "public" })); // handled: the profile's database and public stand in
  }, [scope, s.currentDb]);

  // the first connect opens the way to the current schema
  useEffect(() => {
    if (!connection || s.currentSchema == null || s.open.size) return;
    useBrowser.setState({ open: new Set([NODE.databases, NODE.database(s.currentDb ?? ""), NODE.schemas, NODE.schema(s.currentSchema)]) });
  }, [scope, s.currentSchema]);

  // a reload of the groups reads every open detail list again
  useEffect(() => {
    const st = useBrowser.getState();
    for (const key of Object.keys(st.lists)) if (st.open.has(key)) void reloadList(key);
  }, [groups]);

  const cid = connection?.id ?? null;
  const hideEmpty = s.hideEmpty ?? pref("objectBrowser.hideEmptyGroups", cid) === true;
  const showCounts = pref("objectBrowser.showCounts", cid) !== false;
  const showInvalid = pref("objectBrowser.showInvalid", cid) !== false;
  const showDisabled = pref("objectBrowser.showDisabled", cid) !== false;
  const showComments = pref("objectBrowser.showComments", cid) === true;
  const rows = useMemo(
    () =>
      buildRows({
        groups, open: s.open, selected: new Set(s.selected), rereading: new Set(s.rereading),
        filter: { search: s.searchOpen ? s.search : "", showSystem: pref("objectBrowser.showSystemObjects", cid) === true, hideEmpty },
        showCounts, showAllDatabases: connection?.showAllDatabases === true,
        currentDb: s.currentDb ?? connection?.database ?? "", currentSchema: s.currentSchema ?? "", otherSchemas: s.otherSchemas, otherDatabases: s.otherDatabases, lists: s.lists,
      }),
    [groups, s.open, s.selected, s.rereading, s.search, s.searchOpen, hideEmpty, s.currentDb, s.currentSchema, s.otherSchemas, s.otherDatabases, s.lists, connection, prefVersion],
  );

  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({ count: rows.length, getScrollElement: () => scroller.current, estimateSize: () => ROW_HEIGHT, overscan: 10 });
  const typed = useRef({ prefix: "", at: 0 });
  const [drag, setDrag] = useState<{ x: number; y: number; text: string; hint: string } | null>(null);

  if (!connection) return <div className="tazlo-panel-empty">Connect to a database to browse objects.</div>;
  const c = connection;
  if (s.loading && !groups.length) return <div className="tazlo-panel-empty">Loading database objects...</div>;

  const currentSchema = s.currentSchema ?? "";
  const named = (r: { item: { name: string }; schema: string | null }): Named => ({ name: r.item.name, schema: r.schema });

  const objectRowsOf = (gk: string) => rows.filter((r): r is ObjectRow => r.kind === "object" && r.groupKey === gk);

  const perform = (action: string, r: { groupId: string; item: { name: string; label?: string }; schema: string | null }, extra?: string, selected?: ObjectRow[]) =>
    void objectActions().perform({
      action, group: r.groupId, name: r.item.name, extra: extra ?? r.item.label ?? null, schema: r.schema,
      selected: selected && selected.length > 1 ? selected.map((x) => x.item) : undefined,
    });

  const expandGroup = (r: Extract<Row, { kind: "group" }>) => {
    const on = toggleOpen(r.key);
    // each opening of a group of the current schema reads it again
    if (on && !r.schema && !r.database) void browserServices.refreshGroup(c, r.group.id);
  };

  const expandNode = (r: Extract<Row, { kind: "node" }>) => {
    const on = toggleOpen(r.key);
    if (on && r.node === "database" && !r.current && !useBrowser.getState().otherDatabases[r.name]) void loadDatabase(c, r.name);
    if (on && r.node === "schema" && !r.current && !useBrowser.getState().otherSchemas[r.name]) void loadSchema(c, r.name);
  };

  const expandList = (r: Extract<Row, { kind: "list" }>) => {
    const on = toggleOpen(r.key);
    if (r.list.id === USER_OBJECTS.id) {
      if (on && !useBrowser.getState().otherSchemas[r.item.name]) void loadSchema(c, r.item.name);
      return;
    }
    if (on && !useBrowser.getState().lists[r.key]) void reloadList(r.key);
  };

  const clickObject = (r: ObjectRow, e: React.MouseEvent) => {
    const st = useBrowser.getState();
    const next = clickSelection({ selected: st.selected, anchor: st.anchor }, r.key, objectRowsOf(r.groupKey).map((x) => x.key), { ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey });
    useBrowser.setState(next);
    if (r.expandable && !e.ctrlKey && !e.metaKey && !e.shiftKey) toggleOpen(r.key);
  };

  const doubleClickObject = (r: ObjectRow) => {
    const action = String(pref("objectBrowser.doubleClickAction", cid) ?? "expand");
    if (action === "expand" || !isGroupId(r.groupId)) return;
    // another database's objects offer what runs there: its rows and its code
    if (r.database) {
      if (action === "query" && OBJECT_TYPES[r.groupId].queryable) browserServices.queryOnDatabase(c, r.database, r.item);
      else if (action === "openInSql" && OBJECT_TYPES[r.groupId].ddlType) void browserServices.codeOnDatabase(c, r.database, r.groupId, r.item);
      return;
    }
    if (!actionsOf(r.groupId, { otherSchema: !!r.schema }).includes(action)) return;
    perform(action, r);
  };

  const selectedRows = (r: ObjectRow): ObjectRow[] => {
    const st = useBrowser.getState();
    if (!st.selected.includes(r.key)) {
      useBrowser.setState({ selected: [r.key], anchor: r.key });
      return [r];
    }
    const keys = new Set(st.selected);
    return objectRowsOf(r.groupKey).filter((x) => keys.has(x.key));
  };

  const otherDatabaseMenu = (database: string, e: React.MouseEvent, header: string, object?: ObjectRow) => {
    e.preventDefault();
    const entries: MenuEntry[] = [
      { kind: "item", label: header, disabled: true, action: () => {} },
      { kind: "separator" },
      { kind: "item", label: actionCaption("connectDatabase", "databases"), action: () => void browserServices.setDefaultDatabase(c, database) },
      { kind: "item", label: "Refresh", action: () => void loadDatabase(c, database) },
    ];
    if (object && isGroupId(object.groupId) && OBJECT_TYPES[object.groupId].queryable)
      entries.push({ kind: "item", label: actionCaption("query", object.groupId), action: () => browserServices.queryOnDatabase(c, database, object.item) });
    if (object && isGroupId(object.groupId) && OBJECT_TYPES[object.groupId].ddlType)
      entries.push({ kind: "item", label: "Open Code in SQL Window", action: () => void browserServices.codeOnDatabase(c, database, object.groupId as GroupId, object.item) });
    openContextMenu(e.clientX, e.clientY, entries);
  };

  const objectMenu = (r: ObjectRow, e: React.MouseEvent) => {
    e.preventDefault();
    if (r.database) return otherDatabaseMenu(r.database, e, `${r.database}: ${labelOf(r.item)}`, r);
    if (!isGroupId(r.groupId)) return;
    const group = r.groupId;
    const chosen = selectedRows(r);
    const several = chosen.length > 1;
    const label = GROUP_LABELS[group];
    const header = several ? `${chosen.length} ${label.toLowerCase()} selected` : `${PER_SCHEMA.has(group) ? `${r.schema ?? currentSchema}.` : ""}${labelOf(r.item)}`;
    const entries: MenuEntry[] = [
      { kind: "item", label: header, disabled: true, action: () => {} },
      { kind: "separator" },
      { kind: "item", label: several ? "Insert Names into SQL Window" : "Insert Name into SQL Window", action: () => browserServices.insertIntoSql(insertNames(chosen.map(named))) },
    ];
    if (OBJECT_TYPES[group].queryable)
      entries.push({ kind: "item", label: "Insert SELECT into SQL Window", action: () => browserServices.insertIntoSql(insertSelects(chosen.map(named))) });
    entries.push({ kind: "separator" });
    const allowed = new Set(actionsOf(group, { otherSchema: !!r.schema, count: chosen.length }));
    for (const action of actionsOf(group, { otherSchema: !!r.schema })) {
      const caption = actionCaption(action, group);
      const off = !allowed.has(action);
      const disabled = off ? { disabled: true, title: "Select one object for this action" } : {};
      if (action === "new") {
        const news = createEntries(group, r.item.name);
        if (news.length)
          entries.push({ kind: "submenu", label: caption, disabled: off, items: news.map((n) => ({ kind: "item" as const, label: `${n.caption}…`, action: () => perform("new", r, n.id) })) });
      } else if (action === "generateStatement" && group === "tables" && !several) {
        entries.push({ kind: "submenu", label: caption, items: ["SELECT", "INSERT", "UPDATE", "DELETE"].map((k) => ({ kind: "item" as const, label: k, action: () => perform(action, r, k) })) });
      } else entries.push({ kind: "item", label: caption, danger: action === "drop", ...disabled, action: () => perform(action, r, undefined, chosen) });
    }
    openContextMenu(e.clientX, e.clientY, entries);
  };

  const createMenu = (ids: GroupId[], schema: string | null): MenuEntry => ({
    kind: "submenu",
    label: "Create New",
    items: ids.map((g) => ({ kind: "item" as const, label: `${creatableCaption(g)}…`, action: () => void objectActions().perform({ action: "new", group: g, name: "", extra: g, schema }) })),
  });

  const groupMenu = (r: Extract<Row, { kind: "group" }>, e: React.MouseEvent) => {
    e.preventDefault();
    if (r.database) return otherDatabaseMenu(r.database, e, `${r.database}: ${r.group.label}`);
    const id = r.group.id;
    const entries: MenuEntry[] = [{ kind: "item", label: r.group.label, disabled: true, action: () => {} }, { kind: "separator" }];
    const news = createEntries(id);
    if (news.length && isGroupId(id)) entries.push(createMenu([id], r.schema));
    if (id === "tables" && !r.schema) entries.push({ kind: "item", label: "Import Data into New Table...", action: () => void objectActions().perform({ action: "importNewTable", group: id, name: "" }) });
    if (id === "tables") entries.push({ kind: "item", label: "Export Tables...", action: () => void objectActions().perform({ action: "exportTables", group: id, name: "", schema: r.schema }) });
    entries.push({
      kind: "item", label: "Refresh",
      action: () => (r.schema ? void loadSchema(c, r.schema) : void browserServices.refreshGroup(c, id)),
    });
    openContextMenu(e.clientX, e.clientY, entries);
  };

  const nodeMenu = (r: Extract<Row, { kind: "node" }>, e: React.MouseEvent) => {
    e.preventDefault();
    const entries: MenuEntry[] = [{ kind: "item", label: r.node === "databases" ? "Databases" : r.node === "schemas" ? "Schemas" : r.name, disabled: true, action: () => {} }, { kind: "separator" }];
    entries.push(createMenu(NODE_CREATES[r.node], r.node === "schema" && !r.current ? r.name : null));
    entries.push({ kind: "item", label: "Refresh", action: () => void refreshNode(c, r) });
    if (r.node === "database" || r.node === "schema") {
      const group: GroupId = r.node === "database" ? "databases" : "schemas";
      const skip = new Set(["new", "refresh", ...(group === "schemas" ? ["properties"] : [])]);
      if (group === "databases" && r.current) skip.add("connectDatabase");
      if (group === "databases" && !r.current) for (const a of ["backup", "restore", "maintenance"]) skip.add(a);
      const actions = actionsOf(group).filter((a) => !skip.has(a));
      if (actions.length) entries.push({ kind: "separator" });
      for (const action of actions)
        entries.push({
          kind: "item", label: actionCaption(action, group), danger: action === "drop",
          action: () => (action === "connectDatabase" ? void browserServices.setDefaultDatabase(c, r.name) : void objectActions().perform({ action, group, name: r.name })),
        });
    }
    openContextMenu(e.clientX, e.clientY, entries);
  };

  const entryMenu = (r: Extract<Row, { kind: "entry" }>, e: React.MouseEvent) => {
    e.preventDefault();
    const ref = r.list.rowObject?.(r.row, { group: r.groupId, name: r.item.name, schema: r.schema, signature: null });
    // another database's lists are read there and only shown
    if (!ref || r.database) return;
    const entries: MenuEntry[] = [{ kind: "item", label: r.name, disabled: true, action: () => {} }, { kind: "separator" }];
    if (isGroupId(ref.group) && OBJECT_TYPES[ref.group].ddlType)
      entries.push({ kind: "item", label: "Open Code in SQL Window", action: () => void objectActions().perform({ action: "openInSql", group: ref.group, name: ref.name, schema: ref.schema, table: ref.signature }) });
    entries.push({ kind: "item", label: "Properties", action: () => void openProperties(c, ref, (t) => notify.info(t)) });
    openContextMenu(e.clientX, e.clientY, entries);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.ctrlKey || e.altKey || e.metaKey || !isTypeAheadKey(e.key)) return;
    const st = useBrowser.getState();
    const anchorRow = rows.find((r) => r.key === st.anchor) as ObjectRow | undefined;
    if (!anchorRow) return;
    const list = objectRowsOf(anchorRow.groupKey);
    const found = typeAhead(typed.current, e.key, performance.now(), list.map((x) => labelOf(x.item)), list.findIndex((x) => x.key === st.anchor));
    typed.current = found.next;
    if (found.index < 0) return;
    e.preventDefault();
    const target = list[found.index];
    useBrowser.setState({ selected: [target.key], anchor: target.key });
    virtual.scrollToIndex(rows.indexOf(target), { align: "auto" });
  };

  // dragging an object: 6 pixels of movement start it, a drop on a writable SQL editor inserts
  const pressObject = (r: ObjectRow, e: React.MouseEvent) => {
    if (e.button !== 0) return;
    const x0 = e.clientX;
    const y0 = e.clientY;
    const action = String(pref("objectBrowser.dragAction", cid) ?? "name");
    let started = false;
    const move = (ev: MouseEvent) => {
      if (!started && Math.abs(ev.clientX - x0) + Math.abs(ev.clientY - y0) < 6) return;
      started = true;
      const over = browserServices.editorAt(ev.clientX, ev.clientY);
      setDrag({ x: ev.clientX, y: ev.clientY, text: labelOf(r.item), hint: over ? DRAG_HINT[action] ?? "insert name" : "drop on a SQL editor" });
    };
    const up = (ev: MouseEvent) => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      setDrag(null);
      if (!started) return;
      const columns = r.schema ? null : columnsOf(c, r.item.name);
      browserServices.dropOnEditor(ev.clientX, ev.clientY, dropText(action, r.groupId, named(r), columns));
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };

  const tooltip = (r: ObjectRow) => {
    const lines = [labelOf(r.item)];
    if (r.item.invalid) lines.push("Invalid (STATUS = INVALID): recompile it");
    if (r.item.disabled) lines.push("Disabled");
    if (showComments && !r.schema) {
      const text = getDictionary(c.id).comments.get(r.item.name);
      if (text) lines.push(text);
    }
    return lines.join("\n");
  };

  const chevron = (expandable: boolean, expanded: boolean) =>
    expandable ? expanded ? <ChevronDown size={12} aria-hidden /> : <ChevronRight size={12} aria-hidden /> : <span className="tazlo-ob-spacer" />;

  const renderRow = (r: Row) => {
    const pad = { paddingLeft: 4 + r.depth * INDENT };
    switch (r.kind) {
      case "node":
        return (
          <div className="tazlo-ob-row tazlo-ob-node" data-node={r.node} data-node-name={r.name || undefined} role="treeitem" aria-expanded={r.expanded} style={pad} title={r.title}
            onClick={() => expandNode(r)} onContextMenu={(e) => nodeMenu(r, e)}>
            {chevron(true, r.expanded)}
            {r.node === "database" || r.node === "databases" ? <Database size={13} aria-hidden /> : <Folder size={13} aria-hidden />}
            <span className="tazlo-ob-label">{r.label}</span>
            {r.note ? <span className="tazlo-ob-note">{r.note}</span> : null}
            {r.count != null && showCounts ? <span className="tazlo-object-count">({r.count})</span> : null}
          </div>
        );
      case "group":
        return (
          <div className="tazlo-ob-row" data-group={r.group.id} data-schema={r.schema ?? (r.database ? `${r.database}##` : undefined)} role="treeitem" aria-expanded={r.expanded} style={pad}>
            <button type="button" className="tazlo-object-group" disabled={r.busy} onClick={() => expandGroup(r)} onContextMenu={(e) => groupMenu(r, e)}>
              {chevron(true, r.expanded)}
              <Folder size={13} aria-hidden /> {groupCaption(r, showCounts)}
              {r.busy ? <Loader2 size={12} className="tazlo-spin" aria-label="Reading again" /> : null}
            </button>
          </div>
        );
      case "object":
        return (
          <div className="tazlo-ob-row" data-group={r.groupId} data-schema={r.schema ?? (r.database ? `${r.database}##` : undefined)} role="none" style={pad}>
            <div
              role="treeitem"
              aria-selected={r.selected}
              aria-expanded={r.expandable ? r.expanded : undefined}
              className={`tazlo-object-item${r.item.disabled && showDisabled ? " tazlo-object-disabled" : ""}${r.item.invalid && showInvalid ? " tazlo-object-invalid" : ""}${r.selected ? " tazlo-selected" : ""}`}
              data-name={r.item.name}
              title={tooltip(r)}
              onMouseDown={(e) => pressObject(r, e)}
              onClick={(e) => clickObject(r, e)}
              onDoubleClick={() => doubleClickObject(r)}
              onContextMenu={(e) => objectMenu(r, e)}
            >
              {chevron(r.expandable, r.expanded)}
              <span className="tazlo-ob-label">{labelOf(r.item)}</span>
            </div>
          </div>
        );
      case "list":
        return (
          <div className="tazlo-ob-row tazlo-ob-list" data-tree-list={r.list.id} role="treeitem" aria-expanded={r.expanded} style={pad} onClick={() => expandList(r)}
            title={r.list.id === USER_OBJECTS.id ? `The objects of ${r.item.name} you can see` : undefined}>
            {chevron(true, r.expanded)}
            <span className="tazlo-ob-label">{r.list.caption}</span>
          </div>
        );
      case "entry": {
        const ref = r.list.rowObject?.(r.row, { group: r.groupId, name: r.item.name, schema: r.schema, signature: null }) ?? null;
        return (
          <div className={`tazlo-ob-row tazlo-ob-entry${r.grey && showDisabled ? " tazlo-object-disabled" : ""}${r.invalid && showInvalid ? " tazlo-object-invalid" : ""}`} data-entry={r.name} role="treeitem" style={pad}
            onDoubleClick={() => ref && !r.database && void openProperties(c, ref, (t) => notify.info(t))} onContextMenu={(e) => entryMenu(r, e)}>
            <span className="tazlo-ob-spacer" />
            <span className="tazlo-ob-label">{r.name}</span>
            {r.detail ? <span className="tazlo-ob-detail">{r.detail}</span> : null}
          </div>
        );
      }
      case "note":
        return (
          <div className="tazlo-ob-row tazlo-ob-empty" role="none" style={pad}>
            {r.text}
          </div>
        );
    }
  };

  const expandAll = () => {
    const open = new Set(useBrowser.getState().open);
    for (const k of [NODE.databases, NODE.database(s.currentDb ?? ""), NODE.schemas, NODE.schema(currentSchema)]) open.add(k);
    for (const r of buildRows({
      groups, open, selected: new Set(), rereading: new Set(), filter: { search: s.searchOpen ? s.search : "", showSystem: pref("objectBrowser.showSystemObjects", cid) === true, hideEmpty },
      showCounts, showAllDatabases: false, currentDb: s.currentDb ?? "", currentSchema, otherSchemas: s.otherSchemas, lists: s.lists,
    }))
      if (r.kind === "group") open.add(r.key);
    useBrowser.setState({ open });
  };

  return (
    <div className="tazlo-object-browser" data-testid="object-browser">
      <div className="tazlo-ob-toolbar" role="toolbar" aria-label="Object Browser">
        <button type="button" title="Expand all" aria-label="Expand all" onClick={expandAll}><ChevronsUpDown size={14} /></button>
        <button type="button" title="Collapse all" aria-label="Collapse all" onClick={() => useBrowser.setState({ open: new Set() })}><ChevronsDownUp size={14} /></button>
        <button type="button" title="Search" aria-label="Search" aria-pressed={s.searchOpen} onClick={() => useBrowser.setState({ searchOpen: !s.searchOpen })}><Search size={14} /></button>
        <button type="button" title={hideEmpty ? "Show empty groups" : "Hide empty groups"} aria-label={hideEmpty ? "Show empty groups" : "Hide empty groups"} onClick={() => useBrowser.setState({ hideEmpty: !hideEmpty })}>
          {hideEmpty ? <Eye size={14} /> : <EyeOff size={14} />}
        </button>
        <button type="button" title="Refresh" aria-label="Refresh" onClick={() => void browserServices.refreshAll(c)}><RefreshCw size={14} className={s.loading ? "tazlo-spin" : undefined} /></button>
      </div>
      {s.searchOpen ? (
        <div className="tazlo-ob-search">
          <input autoFocus type="search" placeholder="Search objects" aria-label="Search objects" value={s.search} onChange={(e) => useBrowser.setState({ search: e.target.value })}
            onKeyDown={(e) => e.key === "Escape" && useBrowser.setState({ search: "", searchOpen: false })} />
          <button type="button" title="Clear search" aria-label="Clear search" onClick={() => useBrowser.setState({ search: "" })}><X size={12} /></button>
        </div>
      ) : null}
      <div className="tazlo-ob-scroll" ref={scroller} role="tree" aria-label="Objects" tabIndex={0} onKeyDown={onKeyDown}>
        <div style={{ height: virtual.getTotalSize(), position: "relative" }}>
          {/* rows are placed by top rather than a transform: a moved transformed row was repainted only on hover */}
          {virtual.getVirtualItems().map((v) => (
            <div key={rows[v.index].key} className="tazlo-ob-slot" style={{ position: "absolute", top: v.start, left: 0, right: 0, height: ROW_HEIGHT }}>
              {renderRow(rows[v.index])}
            </div>
          ))}
        </div>
      </div>
      {drag ? (
        <div className="tazlo-ob-ghost" style={{ left: drag.x + 12, top: drag.y + 8 }}>
          {drag.text} <span className="tazlo-ob-detail">{drag.hint}</span>
        </div>
      ) : null}
    </div>
  );
}

/** Columns of a table of the current schema, as the data dictionary knows them. */
function columnsOf(c: Connection, table: string): string[] | null {
  const out: string[] = [];
  for (const key of getDictionary(c.id).columnInfo.keys()) if (key.startsWith(`${table}.`)) out.push(key.slice(table.length + 1));
  return out.length ? out : null;
}

/** Another database's tree, read on a copy of the profile that names it. */
async function loadDatabase(c: Connection, database: string): Promise<void> {
  const scope = useBrowser.getState().scope;
  const put = (v: { loading: boolean; groups: ObjectGroup[]; error?: string }) =>
    useBrowser.getState().scope === scope && useBrowser.setState((s) => ({ otherDatabases: { ...s.otherDatabases, [database]: v } }));
  put({ loading: true, groups: [] });
  try {
    const groups = await call<ObjectGroup[]>("get_object_explorer", { connection: connectionOnDatabase(c, database) });
    put({ loading: false, groups: groups.filter((g) => pref(`objectBrowser.types.${g.id}`, c.id) !== false) });
    const st = useBrowser.getState();
    for (const key of Object.keys(st.lists)) if (key.startsWith(`${database}##`) && st.open.has(key)) void reloadList(key);
  } catch (e) {
    put({ loading: false, groups: [], error: (e instanceof Error ? e.message : String(e)).split("\n")[0] });
  }
}

async function loadSchema(c: Connection, schema: string): Promise<void> {
  const scope = useBrowser.getState().scope;
  useBrowser.setState((s) => ({ otherSchemas: { ...s.otherSchemas, [schema]: { loading: true, groups: [] } } }));
  try {
    const groups = await call<ObjectGroup[]>("get_schema_object_explorer", { connection: c, owner: schema });
    const shown = groups.filter((g) => pref(`objectBrowser.types.${g.id}`, c.id) !== false);
    if (useBrowser.getState().scope === scope) useBrowser.setState((s) => ({ otherSchemas: { ...s.otherSchemas, [schema]: { loading: false, groups: shown } } }));
  } catch (e) {
    showError(e);
    if (useBrowser.getState().scope === scope) useBrowser.setState((s) => ({ otherSchemas: { ...s.otherSchemas, [schema]: { loading: false, groups: [], error: String(e) } } }));
  }
}

/** Reads one open detail list (by its key) again. */
async function reloadList(key: string): Promise<void> {
  const c = useWorkspace.getState().connection;
  const st = useBrowser.getState();
  if (!c) return;
  // key: [{database}##][{schema}@@]{group}::{object label}::{list id}
  const dbAt = key.indexOf("##");
  const database = dbAt > 0 && st.otherDatabases[key.slice(0, dbAt)] ? key.slice(0, dbAt) : null;
  const inner = database ? key.slice(dbAt + 2) : key;
  const last = inner.lastIndexOf("::");
  const listId = inner.slice(last + 2);
  const objectPart = inner.slice(0, last);
  const at = database ? -1 : objectPart.indexOf("@@");
  const schema = at >= 0 ? objectPart.slice(0, at) : null;
  const rest = at >= 0 ? objectPart.slice(at + 2) : objectPart;
  const sep = rest.indexOf("::");
  const groupId = rest.slice(0, sep);
  const label = rest.slice(sep + 2);
  const groups = database ? st.otherDatabases[database]?.groups ?? [] : schema ? st.otherSchemas[schema]?.groups ?? [] : (useShell.getState().objectGroups as ObjectGroup[]);
  const item = groups.find((g) => g.id === groupId)?.objects.find((o) => labelOf(o) === label);
  const list = treeListsOf(groupId).find((l) => l.id === listId);
  if (!item || !list || objectKey(schema, groupId, item) !== objectPart || listKey(objectPart, listId) !== inner) return;
  useBrowser.setState((s) => ({ lists: { ...s.lists, [key]: { loading: true, columns: [], rows: [] } } }));
  try {
    const signature = groupId === "functions" || groupId === "procedures" ? item.label?.slice(item.name.length + 1, -1) ?? null : null;
    const sql = listQuery(list.query, { group: groupId, name: item.name, schema, signature });
    // another database's lists are read on its own connection
    const connection = database ? connectionOnDatabase(c, database) : c;
    const a = await call<Answer>("execute_query", { connection, sql, binds: {}, maxRows: 5000 });
    const last2 = a.results[a.results.length - 1];
    const columns = (last2?.columns ?? []).map((k) => k.toUpperCase());
    const rows: ListRow[] = (last2?.rows ?? []).map((r) => Object.fromEntries(columns.map((k, i) => [k, r[i] == null || r[i] === "NULL" ? "" : String(r[i])])));
    useBrowser.setState((s) => ({ lists: { ...s.lists, [key]: { loading: false, columns, rows } } }));
  } catch (e) {
    const text = (e instanceof Error ? e.message : String(e)).split("\n")[0];
    useBrowser.setState((s) => ({ lists: { ...s.lists, [key]: { loading: false, columns: [], rows: [], error: text } } }));
  }
}

async function refreshNode(c: Connection, r: Extract<Row, { kind: "node" }>): Promise<void> {
  if (r.node === "databases") return browserServices.refreshGroup(c, "databases");
  if (r.node === "schemas") return browserServices.refreshGroup(c, "schemas");
  if (r.node === "schema" && !r.current) return loadSchema(c, r.name);
  if (r.node === "database" && !r.current) return loadDatabase(c, r.name);
  return browserServices.refreshAll(c);
}
