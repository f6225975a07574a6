// Dialogs can be moved by their title area: a capturing pointer-down handler
// on the document shifts the dialog with a translation kept on the element.

const SKIP_DIALOG = ".tazlo-grid-popup, .tazlo-notes-popup, .tazlo-properties-window, .tazlo-floating-window";
const TITLE_AREA =
  ".tazlo-dialog-header, .tazlo-properties-header, .tazlo-preferences-header, .tazlo-recall-header, .tazlo-manual-header, .tazlo-cm-header, [data-drag-area], h1, h2, h3";
const CONTROL =
  "button, input, select, textarea, a, label, summary, [contenteditable=''], [contenteditable='true'], [role=tab], [role=option], [role=slider], [role=separator], .monaco-editor, pre, code";

const offsets = new WeakMap<HTMLElement, { x: number; y: number }>();

/** Whether a pointer-down on `target` inside `dialog` starts a drag. */
export function startsDrag(target: Element, dialog: HTMLElement): boolean {
  if (target.closest(CONTROL)) return false;
  if (target === dialog) return true;
  const title = target.closest(TITLE_AREA);
  if (title && dialog.contains(title)) return true;
  // the dialog's direct body or footer element
  const parent = target.parentElement;
  if (parent === dialog && /(body|footer)/.test(target.className?.toString?.() ?? "")) return true;
  return false;
}

/** Clamps a translation so the dialog stays reachable inside the window. */
export function clampOffset(
  rect: { left: number; top: number; width: number },
  base: { x: number; y: number },
  next: { x: number; y: number },
  view: { width: number; height: number },
): { x: number; y: number } {
  // the rectangle's position without any translation
  const left0 = rect.left - base.x;
  const top0 = rect.top - base.y;
  const minX = 80 - rect.width - left0;
  const maxX = view.width - 80 - left0;
  const minY = -top0;
  const maxY = view.height - 40 - top0;
  return { x: Math.min(Math.max(next.x, minX), maxX), y: Math.min(Math.max(next.y, minY), maxY) };
}

export function installMovableDialogs(doc: Document = document): () => void {
  const onDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    const target = e.target as Element | null;
    if (!target?.closest) return;
    const dialog = target.closest<HTMLElement>("[role=dialog]");
    if (!dialog || dialog.matches(SKIP_DIALOG) || !startsDrag(target, dialog)) return;
    const start = { x: e.clientX, y: e.clientY };
    const base = offsets.get(dialog) ?? { x: 0, y: 0 };
    let moving = false;
    const onMove = (m: PointerEvent) => {
      const dx = m.clientX - start.x;
      const dy = m.clientY - start.y;
      if (!moving && Math.abs(dx) + Math.abs(dy) < 3) return;
      if (!moving) {
        moving = true;
        doc.body.classList.add("moving");
      }
      const view = { width: doc.defaultView?.innerWidth ?? 0, height: doc.defaultView?.innerHeight ?? 0 };
      const cur = offsets.get(dialog) ?? base;
      const r = dialog.getBoundingClientRect();
      const next = clampOffset({ left: r.left, top: r.top, width: r.width }, cur, { x: base.x + dx, y: base.y + dy }, view);
      offsets.set(dialog, next);
      dialog.style.translate = `${next.x}px ${next.y}px`;
    };
    const onUp = () => {
      doc.removeEventListener("pointermove", onMove, true);
      doc.removeEventListener("pointerup", onUp, true);
      doc.body.classList.remove("moving");
    };
    doc.addEventListener("pointermove", onMove, true);
    doc.addEventListener("pointerup", onUp, true);
  };
  doc.addEventListener("pointerdown", onDown, true);
  return () => doc.removeEventListener("pointerdown", onDown, true);
}
