// Typing in a note reaches its window's state through this small bus.
type Listener = (id: string, text: string) => void;
const listeners = new Set<Listener>();

export function onNoteTyped(fn: Listener): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

export function noteTyped(id: string, text: string): void {
  for (const l of listeners) l(id, text);
}
