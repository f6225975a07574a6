// F5, Ctrl+R and Meta+R would reload the page and lose every window's state.

export function isReloadKey(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey">): boolean {
  if (e.key === "F5" && !e.ctrlKey && !e.metaKey && !e.altKey) return true;
  return (e.ctrlKey || e.metaKey) && !e.altKey && (e.key === "r" || e.key === "R");
}

export function installReloadBlock(target: Window = window): () => void {
  const onKey = (e: KeyboardEvent) => {
    // Only the browser's default (the reload) is cancelled: the key still
    // reaches the shell's key handling, where F5 runs the statement.
    if (isReloadKey(e)) e.preventDefault();
  };
  target.addEventListener("keydown", onKey, true);
  return () => target.removeEventListener("keydown", onKey, true);
}
