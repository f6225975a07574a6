// The Query Builder window: tables as boxes, ticked columns, joins dragged or
// taken from foreign keys, a grid of fields, the SELECT and a preview.
import { useCallback, useEffect, useMemo, useRef } from "react";
import {
  Background, BackgroundVariant, ConnectionMode, Controls, MarkerType, ReactFlow, ReactFlowProvider,
  applyNodeChanges, useReactFlow, type Connection as FlowConnection, type Edge, type Node, type NodeChange,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import "../design.css";
import { call } from "../../commands/client";
import { splitStatements } from "../../code/splitter";
import type { WindowViewProps } from "../../shell/main/WindowArea";
import { openContextMenu, type MenuEntry } from "../../shell/services/contextMenu";
import { pickFromList } from "../../shell/services/dialogs";
import { openHelpTopic } from "../../shell/services/helpTopics";
import { notify, showError } from "../../shell/services/messages";
import { openSqlWindow } from "../../shell/services/windowManager";
import { boxSize } from "../boxes";
import { readColumns, readKeys, readPickerTables, type KeyRecord, type PickerEntry } from "../catalogReaders";
import { ErrorBanner } from "../ErrorBanner";
import { errorText, readSchemaList, withPrivilegeHint } from "../schemaList";
import { TablePicker } from "../TablePicker";
import { useDesignState } from "../windowStore";
import { useState } from "react";
import { QbTableNode, type QbNodeData } from "./QbTableNode";
import { QbBottomPane } from "./QbBottomPane";
import {
  addPair, addTables, generateSql, joinProblem, joinProblems, JOIN_LABELS, newField, removeTable, renameAlias, typeClass,
  type Join, type JoinType, type Query,
} from "./queryModel";

export const PREVIEW_ROWS = 100;

export interface Preview {
  sql: string;
  columns: string[];
  rows: (string | null)[][];
  more: boolean;
}

export interface QbState {
  schemas: string[] | null;
  owner: string;
  currentSchema: string;
  connectionId: string | null;
  keys: Record<string, KeyRecord[]>;
  query: Query;
  nodes: Node[];
  tab: "columns" | "sql" | "results";
  preview: Preview | null;
  bottomHeight: number | null;
  seeded: boolean;
  progress: string;
  banner: string | null;
}

const emptyQuery = (): Query => ({ tables: [], joins: [], fields: [], distinct: false, limit: null });
export const initialQbState = (): QbState => ({
  schemas: null, owner: "", currentSchema: "", connectionId: null, keys: {}, query: emptyQuery(), nodes: [], tab: "columns",
  preview: null, bottomHeight: null, seeded: false, progress: "", banner: null,
});

const nodeTypes = { qbTable: QbTableNode };
const uuid = () => (crypto.randomUUID ? crypto.randomUUID() : `j-${Date.now()}-${Math.random()}`);

export function QueryBuilderWindow(props: WindowViewProps) {
  return (
    <ReactFlowProvider>
      <QueryBuilder {...props} />
    </ReactFlowProvider>
  );
}

function QueryBuilder({ window: win, connection, visible }: WindowViewProps) {
  const [s, update, read] = useDesignState<QbState>(win.id, "qb", initialQbState);
  const flow = useReactFlow();
  const [picker, setPicker] = useState<PickerEntry[] | null>(null);
  const split = useRef<HTMLDivElement>(null);
  const busy = !!s.progress;
  const start = (win.start ?? {}) as { owner?: string; tables?: string[] };
  const sql = useMemo(() => generateSql(s.query, s.currentSchema), [s.query, s.currentSchema]);
  const setQuery = (fn: (q: Query) => Query) => update((st) => ({ query: fn(st.query) }));

  const add = useCallback(async (names: string[], owner = read().owner) => {
    if (!connection || !owner || !names.length) return;
    update({ banner: null });
    try {
      let keys = read().keys[owner];
      if (!keys) {
        update({ progress: `Reading the keys of ${owner}…` });
        keys = await readKeys(call, connection, owner);
        update((st) => ({ keys: { ...st.keys, [owner]: keys! } }));
      }
      const distinct = [...new Set(names)];
      update({ progress: `Reading the columns of ${distinct.length} ${distinct.length === 1 ? "table" : "tables"}…` });
      const columns = await readColumns(call, connection, owner, distinct, keys);
      const st = read();
      const { query, added } = addTables(st.query, owner, names, columns, keys, uuid);
      let x = st.nodes.length ? Math.max(...st.nodes.map((n) => n.position.x + (n.measured?.width ?? 220))) + 80 : 0;
      const fresh: Node[] = added.map((t) => {
        const size = boxSize(t.alias, t.columns, "all");
        const n: Node = { id: t.alias, type: "qbTable", position: { x, y: 0 }, width: size.width, height: size.height, selected: false, data: {} };
        x += size.width + 20;
        return n;
      });
      update({ query, nodes: [...st.nodes.map((n) => ({ ...n, selected: false })), ...fresh] });
      requestAnimationFrame(() => requestAnimationFrame(() => void flow.fitView({ padding: 0.15, maxZoom: 1, duration: 300 })));
    } catch (e) {
      update({ banner: withPrivilegeHint(e) });
    } finally {
      update({ progress: "" });
    }
  }, [connection, read, update, flow]);

  useEffect(() => {
    if (!connection || !visible) return;
    const st = read();
    if (st.connectionId === connection.id && st.schemas) return;
    if (st.connectionId && st.connectionId !== connection.id) update({ query: emptyQuery(), nodes: [], preview: null, keys: {} });
    update({ connectionId: connection.id });
    void (async () => {
      try {
        const list = await readSchemaList(call, connection);
        const owner = read().owner || start.owner || list.currentSchema;
        update({ schemas: list.schemas, currentSchema: list.currentSchema, owner });
        if (start.tables?.length && !read().seeded) {
          update({ seeded: true });
          await add(start.tables, owner);
        }
      } catch (e) {
        update({ banner: withPrivilegeHint(e) });
      }
    })();
  }, [connection?.id, visible]); // eslint-disable-line react-hooks/exhaustive-deps

  const toggle = useCallback((alias: string, column: string, on: boolean) => {
    const id = `${alias}.${column}`;
    setQuery((q) => ({ ...q, fields: on ? (q.fields.some((f) => f.id === id) ? q.fields : [...q.fields, newField(alias, column)]) : q.fields.filter((f) => f.id !== id) }));
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const remove = useCallback((alias: string) => {
    update((st) => ({ query: removeTable(st.query, alias), nodes: st.nodes.filter((n) => n.id !== alias) }));
  }, [update]);

  const rename = useCallback((alias: string, to: string): string | null => {
    const st = read();
    const r = renameAlias(st.query, alias, to);
    if (r === null) return null;
    if (typeof r === "string") {
      notify.warning(r);
      return r;
    }
    update({ query: r, nodes: st.nodes.map((n) => (n.id === alias ? { ...n, id: to.trim() } : n)) });
    return null;
  }, [read, update]);

  const nodes: Node<QbNodeData>[] = useMemo(() => s.nodes.flatMap((n) => {
    const table = s.query.tables.find((t) => t.alias === n.id);
    if (!table) return [];
    const shown = new Set(s.query.fields.filter((f) => f.table === n.id).map((f) => f.column));
    return [{ ...n, data: { table, shown, onToggle: toggle, onRemove: remove, onAlias: rename } }];
  }), [s.nodes, s.query, toggle, remove, rename]);

  const edges: Edge[] = useMemo(() => {
    const pos = new Map(s.nodes.map((n) => [n.id, n.position.x]));
    return s.query.joins.flatMap((j) => j.pairs.map((p, i) => {
      const forward = (pos.get(j.left) ?? 0) <= (pos.get(j.right) ?? 0);
      const arrow = { type: MarkerType.ArrowClosed, width: 14, height: 14 };
      return {
        id: `${j.id}#${i}`, source: j.left, target: j.right, type: "smoothstep",
        sourceHandle: `${p.left}|${forward ? "r" : "l"}`, targetHandle: `${p.right}|${forward ? "l" : "r"}`,
        label: j.type === "INNER" ? undefined : j.type,
        className: `tazlo-erd-edge tazlo-qb-join ${j.type.toLowerCase()}`,
        markerEnd: j.type === "LEFT" || j.type === "FULL" ? arrow : undefined,
        markerStart: j.type === "RIGHT" || j.type === "FULL" ? arrow : undefined,
        data: { join: j.id, pair: i },
      } as Edge;
    }));
  }, [s.query.joins, s.nodes]);

  const onNodesChange = useCallback((changes: NodeChange[]) => {
    const gone = changes.filter((c) => c.type === "remove").map((c) => (c as { id: string }).id);
    update((st) => {
      let query = st.query;
      for (const a of gone) query = removeTable(query, a);
      return { nodes: applyNodeChanges(changes, st.nodes), query };
    });
  }, [update]);

  const onConnect = (c: FlowConnection) => {
    const st = read();
    const from = { alias: c.source ?? "", column: (c.sourceHandle ?? "").split("|")[0] };
    const to = { alias: c.target ?? "", column: (c.targetHandle ?? "").split("|")[0] };
    if (!from.alias || !to.alias || from.alias === to.alias || !from.column || !to.column) return showError("Drop on a column of another table.");
    const type = (alias: string, column: string) => st.query.tables.find((t) => t.alias === alias)?.columns.find((x) => x.name === column)?.type ?? "";
    const problem = joinProblem({ label: `${from.alias}.${from.column}`, type: type(from.alias, from.column) }, { label: `${to.alias}.${to.column}`, type: type(to.alias, to.column) });
    if (problem) return showError(problem);
    setQuery((q) => addPair(q, from, to, uuid));
  };

  const changeColumns = async (j: Join, index: number) => {
    const st = read();
    const lt = st.query.tables.find((t) => t.alias === j.left);
    const rt = st.query.tables.find((t) => t.alias === j.right);
    if (!lt || !rt) return;
    const pair = j.pairs[index];
    const leftCol = await pickFromList({
      title: `Column of ${j.left}`, placeholder: `Now ${j.left}.${pair.left}`,
      items: lt.columns.filter((c) => typeClass(c.type) !== "other").map((c) => ({ id: c.name, label: c.name, detail: c.type })),
    });
    if (!leftCol) return;
    const lc = lt.columns.find((c) => c.name === leftCol)!;
    const fits = rt.columns.filter((c) => !joinProblem({ label: "", type: lc.type }, { label: "", type: c.type }));
    if (!fits.length) return notify.warning(`${j.right} has no column that can be joined to ${j.left}.${leftCol} (${lc.type}).`);
    const rightCol = await pickFromList({ title: `Column of ${j.right} to join to ${j.left}.${leftCol}`, items: fits.map((c) => ({ id: c.name, label: c.name, detail: c.type })) });
    if (!rightCol) return;
    setQuery((q) => ({ ...q, joins: q.joins.map((x) => (x.id === j.id ? { ...x, pairs: x.pairs.map((p, i) => (i === index ? { left: leftCol, right: rightCol } : p)) } : x)) }));
  };

  const joinMenu = (e: React.MouseEvent, edge: Edge) => {
    e.preventDefault();
    const j = read().query.joins.find((x) => x.id === edge.data?.join);
    if (!j) return;
    const index = Number(edge.data?.pair ?? 0);
    const p = j.pairs[index];
    const pairText = `${j.left}.${p.left} = ${j.right}.${p.right}`;
    const types: JoinType[] = ["INNER", "LEFT", "RIGHT", "FULL"];
    const items: MenuEntry[] = types.map((t) => ({
      kind: "item", label: `${t === j.type ? "● " : ""}${JOIN_LABELS[t]}${t === "LEFT" ? ` (all of ${j.left})` : t === "RIGHT" ? ` (all of ${j.right})` : ""}`,
      action: () => setQuery((q) => ({ ...q, joins: q.joins.map((x) => (x.id === j.id ? { ...x, type: t } : x)) })),
    }));
    items.push({ kind: "separator" },
      { kind: "item", label: `Change columns of ${pairText}…`, action: () => void changeColumns(j, index).catch(showError) },
      { kind: "item", label: `Remove ${pairText}`, danger: true, action: () => setQuery((q) => ({
        ...q, joins: q.joins.flatMap((x) => (x.id !== j.id ? [x] : x.pairs.length > 1 ? [{ ...x, pairs: x.pairs.filter((_, i) => i !== index) }] : [])),
      })) });
    openContextMenu(e.clientX, e.clientY, items);
  };

  const runPreview = async () => {
    const st = read();
    if (!connection || !sql) return;
    const problems = joinProblems(st.query);
    if (problems.length) return update({ banner: `${problems.join("\n")}\n\nClick the join line › Change columns… or Remove.` });
    update({ banner: null, tab: "results", progress: "Running the query…" });
    try {
      // a condition can end the statement early: the preview runs exactly one
      if (splitStatements(sql).length > 1) throw "The preview runs one statement: a condition of the query holds a semicolon.";
      const answer = await call<{ results: { columns: string[]; rows: (string | null)[][]; nulls?: number[][] }[] }>("execute_query", { connection, sql, binds: {}, maxRows: PREVIEW_ROWS + 1, readOnly: true });
      const r = answer.results?.[0];
      const rows = (r?.rows ?? []).map((row, i) => row.map((v, j) => (r?.nulls?.[i]?.includes(j) ? null : v)));
      update({ preview: { sql, columns: r?.columns ?? [], rows: rows.slice(0, PREVIEW_ROWS), more: rows.length > PREVIEW_ROWS } });
    } catch (e) {
      update({ preview: null, banner: errorText(e) });
    } finally {
      update({ progress: "" });
    }
  };

  const openPicker = async () => {
    if (!connection || !s.owner) return;
    update({ progress: `Reading the tables and views of ${s.owner}…`, banner: null });
    try {
      setPicker(await readPickerTables(call, connection, s.owner, true));
    } catch (e) {
      update({ banner: withPrivilegeHint(e) });
    } finally {
      update({ progress: "" });
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(sql);
      notify.info("Query copied.");
    } catch (e) {
      showError(e);
    }
  };

  if (!connection) return <div className="tazlo-design-window" data-help="query-builder"><div className="tazlo-panel-empty">Connect to a database to build a query.</div></div>;
  const q = s.query;
  return (
    <div className="tazlo-design-window" data-help="query-builder" data-testid="query-builder">
      <div className="tazlo-design-toolbar" role="toolbar">
        <label className="tazlo-design-field" title="Schema of the tables to add">Schema{" "}
          <select value={s.owner} disabled={busy} onChange={(e) => update({ owner: e.target.value })}>
            {!s.owner && <option value="">Choose…</option>}
            {(s.schemas ?? []).map((n) => <option key={n} value={n}>{n}</option>)}
          </select>
        </label>
        <button type="button" className="tazlo-button tazlo-button-primary" disabled={busy || !s.owner} title="Choose tables and views to add to the query" onClick={() => void openPicker()}>Add Tables…</button>
        <label className="tazlo-design-field"><input type="checkbox" checked={q.distinct} onChange={(e) => setQuery((x) => ({ ...x, distinct: e.target.checked }))} /> Distinct</label>
        <label className="tazlo-design-field" title="FETCH FIRST n ROWS ONLY (empty: all rows)">First rows{" "}
          <input type="number" min={1} placeholder="All" className="tazlo-input tazlo-qb-limit" value={q.limit ?? ""}
            onChange={(e) => {
              const v = e.target.value.trim();
              const n = Number(v);
              setQuery((x) => ({ ...x, limit: v === "" || !Number.isFinite(n) ? null : Math.max(1, n) }));
            }} />
        </label>
        <span className="tazlo-design-progress" role="status">{s.progress}</span>
        <span className="tazlo-design-spacer" />
        <button type="button" className="tazlo-button tazlo-button-primary" disabled={!sql || busy} title={`Run the query and show its first ${PREVIEW_ROWS} rows`} onClick={() => void runPreview()}>Run</button>
        <button type="button" className="tazlo-button" disabled={!sql} title="Open the query in a new SQL Window" onClick={() => openSqlWindow({ title: "Query", text: `${sql};\n` })}>Open in SQL Window</button>
        <button type="button" className="tazlo-button" disabled={!sql} title="Copy the query" onClick={() => void copy()}>Copy</button>
        <button type="button" className="tazlo-button" disabled={!q.tables.length} title="Remove every table and column" onClick={() => update({ query: { ...emptyQuery(), distinct: q.distinct, limit: q.limit }, nodes: [], preview: null })}>Clear</button>
        <button type="button" className="tazlo-button" title="Help (F1)" onClick={() => openHelpTopic("query-builder")}>Help</button>
      </div>
      <ErrorBanner message={s.banner} onClose={() => update({ banner: null })} />
      <div ref={split} className="tazlo-qb-split">
        <div className="tazlo-design-canvas">
          <ReactFlow nodes={nodes} edges={edges} nodeTypes={nodeTypes} onNodesChange={onNodesChange} onConnect={onConnect}
            minZoom={0.2} maxZoom={2} connectionMode={ConnectionMode.Loose} connectionRadius={6} deleteKeyCode="Delete"
            onEdgeClick={joinMenu} onEdgeContextMenu={joinMenu} fitView fitViewOptions={{ maxZoom: 1, duration: 300 }} proOptions={{ hideAttribution: true }}>
            <Background variant={BackgroundVariant.Dots} gap={20} size={1} />
            <Controls showInteractive={false} />
          </ReactFlow>
          {!q.tables.length && <div className="tazlo-design-empty">Click Add Tables… to start, or right-click a table or view in the Object Browser › Query Builder.</div>}
        </div>
        <QbBottomPane state={s} sql={sql} update={update} split={split} />
      </div>
      {picker && (
        <TablePicker entries={picker} present={new Set()} title="Add tables and views" offerRelated={false} again
          onClose={() => setPicker(null)} onAdd={(names) => void add(names)} />
      )}
    </div>
  );
}
