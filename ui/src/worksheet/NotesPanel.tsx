// The notes of a SQL window: rich text kept in the file's notes trailer.
// Shown as sanitised HTML; what the user types is sanitised again on the way in.
import { useEffect, useRef } from "react";
import { X } from "lucide-react";
import { sanitizeNotes } from "./script/notes";
import { sqlWindows, useSqlField } from "./store";
import { editorPortOf } from "./editor/ports";

export function NotesPanel({ id }: { id: string }) {
  const open = useSqlField(id, "notesOpen") ?? false;
  const notes = useSqlField(id, "notes") ?? "";
  const box = useRef<HTMLDivElement>(null);
  const own = useRef<string | null>(null);
  useEffect(() => {
    const el = box.current;
    // a change from outside (open, reload, recovery) replaces the content; one's own typing does not
    if (el && own.current !== notes) el.innerHTML = sanitizeNotes(notes);
  }, [notes, open]);
  useEffect(() => {
    if (open) box.current?.focus();
  }, [open]);
  if (!open) return null;
  const changed = () => {
    const el = box.current;
    const r = sqlWindows.get(id);
    if (!el || !r) return;
    const html = sanitizeNotes(el.innerHTML);
    own.current = html;
    const text = editorPortOf(id)?.getText();
    const textChanged = text === undefined ? r.modified && r.notes === r.savedNotes : text !== r.savedText.replace(/\r\n?/g, "\n");
    sqlWindows.patch(id, { notes: html, modified: html !== r.savedNotes || textChanged });
  };
  return (
    <div className="tazlo-notes-panel" data-window-id={id}>
      <div className="tazlo-notes-head">
        <span>Notes (saved with the file)</span>
        <button type="button" className="tazlo-icon-button" aria-label="Close notes" title="Close notes" onClick={() => sqlWindows.patch(id, { notesOpen: false })}>
          <X size={12} />
        </button>
      </div>
      <div
        ref={box}
        className="tazlo-notes-body"
        role="textbox"
        aria-multiline="true"
        aria-label="Notes"
        contentEditable
        suppressContentEditableWarning
        spellCheck
        onInput={changed}
      />
    </div>
  );
}
