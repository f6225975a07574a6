// Keys the grid answers itself while it has the focus; a window's keymap
// leaves them to it.
const PLAIN = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PageUp", "PageDown", "Home", "End", "Tab", "Escape", "F3", "ContextMenu"]);
const WITH_CTRL = new Set(["a", "c", "f", "insert"]);

export function gridOwnsKey(e: KeyboardEvent): boolean {
  const target = e.target as Element | null;
  if (!target || typeof target.closest !== "function" || !target.closest(".tg-root")) return false;
  // Inputs of the grid (find bar, query by example) keep their own keys.
  if (target.closest("input, select, textarea")) return !(e.ctrlKey || e.metaKey) || WITH_CTRL.has(e.key.toLowerCase());
  if (e.ctrlKey || e.metaKey) return WITH_CTRL.has(e.key.toLowerCase()) || e.key.startsWith("Arrow") || e.key === "Home" || e.key === "End";
  if (e.key === "Enter") return !e.ctrlKey;
  return PLAIN.has(e.key) || (e.key === "F10" && e.shiftKey);
}
