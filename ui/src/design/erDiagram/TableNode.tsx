// A table box of the ER diagram: title bar, then its shown columns, which
// scroll; every row has a connection point on each edge.
import { memo } from "react";
import { Handle, NodeResizer, Position, type NodeProps } from "@xyflow/react";
import { KeyRound, Link } from "lucide-react";
import { BOX, shownColumns, type DisplayMode } from "../boxes";
import type { ColumnRecord } from "../catalogReaders";
import { handleTop, useRowScroll } from "../rowHandles";

export interface TableNodeData extends Record<string, unknown> {
  name: string;
  columns: ColumnRecord[];
  mode: DisplayMode;
  design: boolean;
  isNew: boolean;
}

function Points({ column, top, connectable }: { column: string; top: number; connectable: boolean }) {
  return (
    <>
      <Handle type="source" id={`${column}|l`} position={Position.Left} style={{ top }} isConnectable={connectable} className="tazlo-erd-point" />
      <Handle type="source" id={`${column}|r`} position={Position.Right} style={{ top }} isConnectable={connectable} className="tazlo-erd-point" />
    </>
  );
}

export const TableNode = memo(function TableNode({ id, data, selected, height }: NodeProps & { data: TableNodeData }) {
  const shown = shownColumns(data.columns, data.mode);
  const { area, view, onScroll } = useRowScroll(id, (height ?? 0) - BOX.title - 2);
  return (
    <div className={"tazlo-erd-box" + (selected ? " selected" : "")} data-table={data.name}>
      <NodeResizer isVisible={!!selected} minWidth={BOX.minWidth} minHeight={BOX.minHeight} />
      <div className="tazlo-erd-title" style={{ height: BOX.title }}>
        <span className="tazlo-erd-name">{data.name}</span>
        {data.isNew && <span className="tazlo-erd-new">new</span>}
      </div>
      <Points column="" top={BOX.title / 2} connectable={data.design} />
      {data.mode !== "names" && (
        <div ref={area} className="tazlo-erd-rows nowheel" onScroll={onScroll}>
          {shown.length ? shown.map((c) => (
            <div key={c.name} className={"tazlo-erd-row" + (c.state ? " " + c.state : "")} style={{ height: BOX.row - 1 }}>
              <span className="tazlo-erd-marks">
                {c.pk && <KeyRound size={11} aria-label="Primary key" />}
                {c.fk && <Link size={11} aria-label="Foreign key" />}
                {c.unique && !c.pk && <span title="Unique key">U</span>}
              </span>
              <span className="tazlo-erd-col">{c.name}</span>
              <span className="tazlo-erd-type">{c.type}{c.nullable ? "" : " NN"}</span>
            </div>
          )) : <div className="tazlo-erd-empty-row">{data.mode === "keys" ? "No key columns" : "No columns"}</div>}
        </div>
      )}
      {shown.map((c, i) => <Points key={c.name} column={c.name} top={handleTop(i, view.top, view.height)} connectable={data.design} />)}
    </div>
  );
});
