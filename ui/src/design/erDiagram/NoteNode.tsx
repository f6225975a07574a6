// A note on the ER diagram: a text area that neither drags nor zooms the canvas.
import { NodeResizer, type NodeProps } from "@xyflow/react";
import type { Note } from "./changes";
import { noteTyped } from "./noteEvents";

export function NoteNode({ id, data, selected }: NodeProps & { data: { note: Note } }) {
  return (
    <div className="tazlo-erd-note">
      <NodeResizer isVisible={!!selected} minWidth={120} minHeight={60} />
      <textarea className="nodrag nowheel nopan" aria-label="Note" placeholder="A note…" defaultValue={data.note.text}
        onChange={(e) => noteTyped(id, e.target.value)} />
    </div>
  );
}
