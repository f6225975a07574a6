// The ER Diagram window: tables of one schema as boxes with their columns,
// foreign keys as lines, laid out left to right; design mode, files and images.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  Background, BackgroundVariant, ConnectionMode, Controls, MarkerType, MiniMap, ReactFlow, ReactFlowProvider,
  applyNodeChanges, useReactFlow, type Connection as FlowConnection, type Edge, type Node, type NodeChange,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import "../design.css";
import { call } from "../../commands/client";
import type { Connection } from "../../connection/model";
import type { WindowViewProps } from "../../shell/main/WindowArea";
import { openContextMenu, type MenuEntry } from "../../shell/services/contextMenu";
import { openHelpTopic } from "../../shell/services/helpTopics";
import { notify, showError } from "../../shell/services/messages";
import { openSqlWindow } from "../../shell/services/windowManager";
import { openProperties } from "../../catalogue/properties/open";
import { quoteIdentifier } from "../../code/identifiers";
import { boxSize, layout, relationships, type DisplayMode } from "../boxes";
import { readColumns, readKeys, readPickerTables, relatedTables, type ColumnRecord, type KeyRecord, type PickerEntry } from "../catalogReaders";
import { ErrorBanner } from "../ErrorBanner";
import { readSchemaList, withPrivilegeHint } from "../schemaList";
import { TablePicker } from "../TablePicker";
import { useDesignState } from "../windowStore";
import { TableNode, type TableNodeData } from "./TableNode";
import { NoteNode } from "./NoteNode";
import { onNoteTyped } from "./noteEvents";
import { ErToolbarEnd, DesignButtons, type ErActions } from "./ErToolbar";
import { applyChanges, foreignKeyName, type Change, type Note } from "./changes";

export type ErNode = Node<TableNodeData, "erTable"> | Node<{ note: Note }, "erNote">;

export interface ErState {
  schemas: string[] | null;
  currentSchema: string;
  owner: string;
  keys: { owner: string; list: KeyRecord[] } | null;
  columns: Record<string, ColumnRecord[]>;
  nodes: ErNode[];
  mode: DisplayMode;
  connectionId: string | null;
  design: boolean;
  changes: Change[];
  notes: Note[];
  seeded: boolean;
  pendingChanges: Change[] | null;
  progress: string;
  banner: string | null;
}

export const initialErState = (): ErState => ({
  schemas: null, currentSchema: "", owner: "", keys: null, columns: {}, nodes: [], mode: "all", connectionId: null,
  design: false, changes: [], notes: [], seeded: false, pendingChanges: null, progress: "", banner: null,
});

const nodeTypes = { erTable: TableNode, erNote: NoteNode };

export const isTable = (n: ErNode): n is Node<TableNodeData, "erTable"> => n.type === "erTable";

export function ErDiagramWindow(props: WindowViewProps) {
  return (
    <ReactFlowProvider>
      <ErDiagram {...props} />
    </ReactFlowProvider>
  );
}

function sizeOf(n: Node): { width: number; height: number } {
  return { width: n.width ?? n.measured?.width ?? 240, height: n.height ?? n.measured?.height ?? 120 };
}

function ErDiagram({ window: win, connection, visible }: WindowViewProps) {
  const [s, update, read] = useDesignState<ErState>(win.id, "erd", initialErState);
  const flow = useReactFlow();
  const canvas = useRef<HTMLDivElement>(null);
  const [picker, setPicker] = useState<PickerEntry[] | null>(null);
  const busy = !!s.progress;
  const tables = s.nodes.filter(isTable);
  const start = (win.start ?? {}) as { owner?: string; tables?: string[] };

  const fitSoon = useCallback((ids?: string[]) => {
    requestAnimationFrame(() => requestAnimationFrame(() =>
      void flow.fitView({ padding: 0.1, maxZoom: 1, duration: 300, nodes: ids?.map((id) => ({ id })) })));
  }, [flow]);

  const fail = (e: unknown) => update({ banner: withPrivilegeHint(e) });

  /** Adds tables (with their related ones), laid out; positions of a file win. */
  const addTables = useCallback(async (names: string[], o: { related?: boolean; owner?: string; positions?: Map<string, { x: number; y: number; width?: number; height?: number }>; reread?: boolean } = {}) => {
    const st = read();
    const owner = o.owner ?? st.owner;
    if (!connection || !owner) return;
    update({ banner: null });
    try {
      let keys = st.keys?.owner === owner && !o.reread ? st.keys.list : null;
      if (!keys) {
        update({ progress: `Reading the keys of ${owner}…` });
        keys = await readKeys(call, connection, owner);
      }
      const wanted = new Set(names);
      if (o.related) for (const n of names) for (const r of relatedTables(n, keys, owner)) wanted.add(r);
      const fresh = owner !== st.owner || !!o.reread;
      const before = fresh ? [] : read().nodes;
      const onDiagram = new Set(before.filter(isTable).map((n) => n.id));
      const todo = [...wanted].filter((n) => !onDiagram.has(n));
      if (!todo.length) {
        update({ keys: { owner, list: keys } });
        notify.info("Those tables are already on the diagram.");
        return;
      }
      update({ progress: `Reading the columns of ${todo.length} ${todo.length === 1 ? "table" : "tables"}…` });
      const read_ = await readColumns(call, connection, owner, todo, keys);
      const now = read();
      const columns = { ...(fresh ? {} : now.columns) };
      for (const t of todo) columns[t] = read_.get(t) ?? [];
      const mode = now.mode;
      const sized = todo.map((name) => ({ name, ...boxSize(name, columns[name], mode) }));
      const at = layout(sized, relationships(keys, owner, new Set(todo)));
      // notes stay when the diagram starts again
      const existing = fresh ? now.nodes.filter((n) => !isTable(n)) : now.nodes;
      const boxes = existing.filter(isTable);
      const shift = boxes.length ? Math.max(...boxes.map((n) => n.position.x + (n.measured?.width ?? n.width ?? 240))) + 120 : 0;
      const requested = new Set(names);
      const added: ErNode[] = sized.map((b) => {
        const fixed = o.positions?.get(b.name);
        const p = fixed ?? at.get(b.name)!;
        return {
          id: b.name, type: "erTable", position: fixed ? { x: fixed.x, y: fixed.y } : { x: p.x + shift, y: p.y },
          width: b.width, height: b.height, selected: requested.has(b.name),
          data: { name: b.name, columns: columns[b.name], mode, design: now.design, isNew: false },
        };
      });
      const kept = existing.map((n) => ({ ...n, selected: false }));
      update({ keys: { owner, list: keys }, columns, owner, nodes: [...kept, ...added] });
      fitSoon(boxes.length ? added.map((n) => n.id) : undefined);
    } catch (e) {
      fail(e);
    } finally {
      update({ progress: "" });
    }
  }, [connection, read, update, fitSoon]); // eslint-disable-line react-hooks/exhaustive-deps

  // connection rules: a new connection empties the diagram; the same one reads nothing again
  useEffect(() => {
    if (!connection || !visible) return;
    const st = read();
    if (st.connectionId === connection.id && st.schemas) return;
    if (st.connectionId && st.connectionId !== connection.id)
      update({ nodes: [], keys: null, columns: {}, owner: "", schemas: null, changes: [], pendingChanges: null });
    update({ connectionId: connection.id });
    void (async () => {
      try {
        const list = await readSchemaList(call, connection);
        const now = read();
        const owner = now.owner || start.owner || list.currentSchema;
        update({ schemas: list.schemas, currentSchema: list.currentSchema, owner });
        if (start.tables?.length && !now.seeded) {
          update({ seeded: true });
          await addTables(start.tables, { related: true, owner });
        }
      } catch (e) {
        fail(e);
      }
    })();
  }, [connection?.id, visible]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => onNoteTyped((id, text) => {
    const st = read();
    if (st.notes.some((n) => n.id === id)) update({ notes: st.notes.map((n) => (n.id === id ? { ...n, text } : n)) });
  }), [read, update]);

  // changes of an opened file wait for boxes and the schema's keys
  useEffect(() => {
    if (!s.pendingChanges || s.keys?.owner !== s.owner) return;
    if (!s.nodes.some(isTable) && s.pendingChanges.some((c) => c.kind !== "createTable")) return;
    const pending = s.pendingChanges;
    update({ pendingChanges: null });
    record(pending);
  }, [s.pendingChanges, s.keys, s.nodes.length]); // eslint-disable-line react-hooks/exhaustive-deps

  const rels = useMemo(() => (s.keys && s.keys.owner === s.owner ? relationships(s.keys.list, s.owner, new Set(tables.map((n) => n.id))) : []),
    [s.keys, s.owner, s.nodes]); // eslint-disable-line react-hooks/exhaustive-deps

  const edges: Edge[] = useMemo(() => {
    const byId = new Map(tables.map((n) => [n.id, n]));
    const shownName = (n: Node<TableNodeData>, col: string | undefined) =>
      col && (s.mode === "all" || (s.mode === "keys" && n.data.columns.some((c) => c.name === col && (c.pk || c.fk || c.unique)))) ? col : "";
    return rels.map((r) => {
      const from = byId.get(r.from)!;
      const to = byId.get(r.to)!;
      const self = r.from === r.to;
      const leftward = !self && from.position.x > to.position.x;
      const active = !!(from.selected || to.selected);
      return {
        id: r.id, source: r.from, target: r.to, type: "smoothstep", focusable: false,
        sourceHandle: `${shownName(from, r.fromColumns[0])}|${self ? "r" : leftward ? "l" : "r"}`,
        targetHandle: `${shownName(to, r.toColumns[0])}|${self ? "r" : leftward ? "r" : "l"}`,
        markerEnd: { type: MarkerType.ArrowClosed, width: 16, height: 16 },
        className: active ? "tazlo-erd-edge active" : "tazlo-erd-edge", animated: active, label: active ? r.id : undefined,
        data: { table: r.from },
      };
    });
  }, [rels, s.nodes, s.mode]); // eslint-disable-line react-hooks/exhaustive-deps

  const onNodesChange = useCallback((changes: NodeChange<ErNode>[]) => {
    const st = read();
    const next = applyNodeChanges(changes, st.nodes) as ErNode[];
    const moved = changes.some((c) => c.type === "position" || c.type === "dimensions" || c.type === "remove");
    update({ nodes: next, ...(moved ? { notes: notesOf(next, st.notes) } : {}) });
  }, [read, update]);

  const removeSelected = () => {
    const st = read();
    update({ nodes: st.nodes.filter((n) => !(n.selected && isTable(n))) });
  };

  const autoLayout = () => {
    const st = read();
    if (!st.keys || st.keys.owner !== st.owner) return;
    const boxes = st.nodes.filter(isTable).map((n) => ({ name: n.id, ...(n.width && n.height ? sizeOf(n) : boxSize(n.id, n.data.columns, st.mode)) }));
    const at = layout(boxes, relationships(st.keys.list, st.owner, new Set(boxes.map((b) => b.name))));
    update({ nodes: st.nodes.map((n) => (isTable(n) && at.has(n.id) ? { ...n, position: at.get(n.id)! } : n)) });
    fitSoon();
  };

  const setMode = (mode: DisplayMode) => {
    const st = read();
    update({
      mode,
      nodes: st.nodes.map((n) => (isTable(n) ? { ...n, height: boxSize(n.id, n.data.columns, mode).height, data: { ...n.data, mode } } : n)),
    });
  };

  const chooseSchema = (owner: string) => {
    update({ owner, nodes: read().nodes.filter((n) => !isTable(n)), columns: {}, changes: [], pendingChanges: null });
  };

  const openPicker = async () => {
    if (!connection || !s.owner) return;
    update({ progress: `Reading the tables of ${s.owner}…`, banner: null });
    try {
      setPicker(await readPickerTables(call, connection, s.owner));
    } catch (e) {
      fail(e);
    } finally {
      update({ progress: "" });
    }
  };

  const addRelated = (names: string[]) => {
    const st = read();
    if (!st.keys) return;
    const wanted = new Set<string>();
    for (const n of names) for (const r of relatedTables(n, st.keys.list, st.owner)) wanted.add(r);
    void addTables([...wanted]);
  };

  const queryData = (table: string) => {
    const text = `select *\n  from ${quoteIdentifier(s.owner)}.${quoteIdentifier(table)}`;
    openSqlWindow({ text, title: table, runAtOnce: true });
  };

  /** Applies design changes to the diagram and appends them to the list. */
  const record = (changes: Change[]) => {
    if (!changes.length) return;
    const st = read();
    const rect = canvas.current?.getBoundingClientRect();
    const centre = rect && rect.width ? flow.screenToFlowPosition({ x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 }) : { x: 300, y: 200 };
    const out = applyChanges(st, changes, centre);
    update(out);
  };

  const onConnect = (c: FlowConnection) => {
    const st = read();
    if (!st.design || !c.source || !c.target) return;
    const from = (c.sourceHandle ?? "").split("|")[0];
    const to = (c.targetHandle ?? "").split("|")[0];
    if (!from || !to) {
      notify.info("Drag from a column of the referencing table onto the column it references.");
      return;
    }
    const taken = new Set((st.keys?.list ?? []).map((k) => k.name));
    record([{ kind: "addForeignKey", table: c.source, name: foreignKeyName(c.source, [from], taken), columns: [from], refTable: c.target, refColumns: [to] }]);
  };

  const actions: ErActions = { win, connection, state: s, read, update, addTables, record, fail, canvas, fitSoon };

  const nodeMenu = (e: React.MouseEvent, node: ErNode) => {
    e.preventDefault();
    const st = read();
    if (!isTable(node)) {
      openContextMenu(e.clientX, e.clientY, [{ kind: "item", label: "Remove Note", action: () => update({ notes: read().notes.filter((n) => n.id !== node.id), nodes: read().nodes.filter((n) => n.id !== node.id) }) }]);
      return;
    }
    const selected = st.nodes.filter((n) => n.selected && isTable(n)).map((n) => n.id);
    const names = node.selected && selected.length > 1 ? selected : [node.id];
    const many = names.length > 1;
    const items: MenuEntry[] = [];
    if (st.design) items.push(...DesignButtons.boxMenu(actions, node.id), { kind: "separator" });
    items.push(
      { kind: "item", label: many ? `Add Tables Related to ${names.length} Tables` : "Add Related Tables", action: () => addRelated(names) },
      { kind: "item", label: many ? `Remove ${names.length} Tables` : "Remove from Diagram", action: () => update({ nodes: read().nodes.filter((n) => !names.includes(n.id)) }) },
      { kind: "separator" },
      { kind: "item", label: "Query Data", disabled: many, action: () => queryData(node.id) },
      { kind: "item", label: "Properties", disabled: many, action: () => void openProperties(connection, { group: "tables", name: node.id, schema: st.owner }, (t) => notify.info(t)) },
    );
    openContextMenu(e.clientX, e.clientY, items);
  };

  const edgeMenu = (e: React.MouseEvent, edge: Edge) => {
    e.preventDefault();
    if (!read().design) return;
    openContextMenu(e.clientX, e.clientY, [{ kind: "item", label: `Drop Foreign Key ${edge.id}`, action: () => record([{ kind: "dropForeignKey", table: String(edge.data?.table ?? edge.source), name: edge.id }]) }]);
  };

  if (!connection) return <div className="tazlo-design-window" data-help="er-diagram"><div className="tazlo-panel-empty">Connect to a database to draw an ER diagram.</div></div>;
  const anySelected = tables.some((n) => n.selected);
  const empty = !tables.length;
  return (
    <div className="tazlo-design-window" data-help="er-diagram" data-testid="er-diagram">
      <div className="tazlo-design-toolbar" role="toolbar">
        <label className="tazlo-design-field">Schema{" "}
          <select value={s.owner} disabled={busy} onChange={(e) => chooseSchema(e.target.value)}>
            {!s.owner && <option value="">Choose…</option>}
            {(s.schemas ?? []).map((n) => <option key={n} value={n}>{n}</option>)}
          </select>
        </label>
        <button type="button" className="tazlo-button tazlo-button-primary" disabled={busy || !s.owner} title="Choose tables to add to the diagram" onClick={() => void openPicker()}>Add Tables…</button>
        <button type="button" className="tazlo-button" disabled={busy || !anySelected} title="Add the tables the selected tables reference or are referenced by"
          onClick={() => addRelated(tables.filter((n) => n.selected).map((n) => n.id))}>Add Related</button>
        <button type="button" className="tazlo-button" disabled={empty} title="Remove the selected tables from the diagram (Delete)" onClick={removeSelected}>Remove</button>
        <button type="button" className="tazlo-button" disabled={empty} title="Arrange the tables again" onClick={autoLayout}>Auto Layout</button>
        <button type="button" className="tazlo-button" disabled={empty} title="Show the whole diagram" onClick={() => void flow.fitView({ padding: 0.1, maxZoom: 1, duration: 300 })}>Fit</button>
        <DesignButtons actions={actions} />
        <label className="tazlo-design-field">Columns shown{" "}
          <select value={s.mode} onChange={(e) => setMode(e.target.value as DisplayMode)}>
            <option value="all">All columns</option>
            <option value="keys">Key columns</option>
            <option value="names">Names only</option>
          </select>
        </label>
        <span className="tazlo-design-progress" role="status">{s.progress}</span>
        <span className="tazlo-design-spacer" />
        <ErToolbarEnd actions={actions} />
        <button type="button" className="tazlo-button" title="Help (F1)" onClick={() => openHelpTopic("er-diagram")}>Help</button>
      </div>
      <ErrorBanner message={s.banner} onClose={() => update({ banner: null })} />
      <div ref={canvas} className={"tazlo-design-canvas" + (s.design ? " designing" : "")}>
        <ReactFlow<ErNode, Edge>
          nodes={s.nodes} edges={edges} nodeTypes={nodeTypes} onNodesChange={onNodesChange}
          minZoom={0.1} maxZoom={2} connectionMode={ConnectionMode.Loose} onConnect={onConnect}
          nodesConnectable={s.design} deleteKeyCode={["Delete", "Backspace"]} onlyRenderVisibleElements
          onNodeContextMenu={nodeMenu} onEdgeContextMenu={edgeMenu}
          onNodeDoubleClick={(_e, n) => {
            if (!isTable(n)) return;
            if (read().design) DesignButtons.editTable(actions, n.id);
            else void openProperties(connection, { group: "tables", name: n.id, schema: read().owner }, (t) => notify.info(t));
          }}
          fitView fitViewOptions={{ maxZoom: 1, duration: 300 }} proOptions={{ hideAttribution: true }}
        >
          <Background variant={BackgroundVariant.Dots} gap={20} size={1} />
          <Controls showInteractive={false} />
          <MiniMap pannable zoomable />
        </ReactFlow>
        {empty && <div className="tazlo-design-empty">Click Add Tables… to start, or right-click a table in the Object Browser › Show in ER Diagram.</div>}
      </div>
      {picker && (
        <TablePicker entries={picker} present={new Set(tables.map((n) => n.id))} offerRelated again={false}
          onClose={() => setPicker(null)} onAdd={(names, related) => void addTables(names, { related })} />
      )}
    </div>
  );
}

/** Notes take the positions and sizes of their boxes. */
function notesOf(nodes: ErNode[], notes: Note[]): Note[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  return notes.filter((note) => byId.has(note.id)).map((note) => {
    const n = byId.get(note.id)!;
    return { ...note, x: n.position.x, y: n.position.y, width: n.width ?? n.measured?.width ?? 180, height: n.height ?? n.measured?.height ?? 90 };
  });
}

export { showError };
export type { Connection };
