// The page draws the tooltips of `title` attributes itself (the shell keeps the
// web view's own away): one closes on any press or key, so it never stands over
// the menu it opened, and it is kept inside the window.

const SHOW_MS = 600;
const GAP = 4;
const MARGIN = 4;

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Where a tip of `size` goes for an anchor: below it, above when there is no room, always inside the view. */
export function placeTip(anchor: Box, size: { width: number; height: number }, view: { width: number; height: number }): { left: number; top: number } {
  const maxLeft = Math.max(MARGIN, view.width - size.width - MARGIN);
  const left = Math.min(Math.max(MARGIN, anchor.left), maxLeft);
  const below = anchor.top + anchor.height + GAP;
  const above = anchor.top - GAP - size.height;
  let top = below + size.height + MARGIN <= view.height || above < MARGIN ? below : above;
  top = Math.min(Math.max(MARGIN, top), Math.max(MARGIN, view.height - size.height - MARGIN));
  return { left, top };
}

let installed = false;

export function installTooltips(doc: Document = document): void {
  if (installed) return;
  installed = true;
  const win = doc.defaultView ?? window;
  let anchor: HTMLElement | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  // after a press the tip stays away until the pointer leaves the element
  let spent = false;
  let tip: HTMLDivElement | null = null;

  const hide = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    tip?.remove();
    tip = null;
  };
  const release = () => {
    hide();
    anchor = null;
    spent = false;
  };
  const show = () => {
    timer = null;
    const text = anchor?.getAttribute("title");
    if (!anchor || !anchor.isConnected || spent || !text) return;
    tip = doc.createElement("div");
    tip.className = "tazlo-tooltip";
    tip.setAttribute("role", "tooltip");
    tip.textContent = text;
    doc.body.appendChild(tip);
    const r = anchor.getBoundingClientRect();
    const at = placeTip({ left: r.left, top: r.top, width: r.width, height: r.height }, { width: tip.offsetWidth, height: tip.offsetHeight },
      { width: win.innerWidth, height: win.innerHeight });
    tip.style.left = `${at.left}px`;
    tip.style.top = `${at.top}px`;
  };

  doc.addEventListener("pointerover", (e) => {
    const el = e.target instanceof Element ? e.target.closest<HTMLElement>("[title]") : null;
    if (el === anchor) return;
    release();
    if (!el?.getAttribute("title")) return;
    anchor = el;
    timer = setTimeout(show, SHOW_MS);
  }, true);
  doc.addEventListener("pointerout", (e) => {
    if (!anchor) return;
    const to = e.relatedTarget;
    if (to instanceof Node && anchor.contains(to)) return;
    release();
  }, true);
  const press = () => {
    hide();
    if (anchor) spent = true;
  };
  doc.addEventListener("pointerdown", press, true);
  doc.addEventListener("keydown", press, true);
  doc.addEventListener("wheel", press, { capture: true, passive: true });
  win.addEventListener("blur", release);
}
