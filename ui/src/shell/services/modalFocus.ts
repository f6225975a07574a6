// Modal dialogs hold the keyboard: the topmost one takes the focus when it
// opens, Tab and Shift+Tab go round inside it, keys pressed outside it never
// reach the page behind (which is inert meanwhile), Escape answers it, and
// the focus goes back where it was when it closes.
import { useEffect, useRef, type RefObject } from "react";

const TABBABLE =
  "a[href], button:not(:disabled), input:not(:disabled):not([type=hidden]), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex='-1'])";

interface Modal {
  overlay: HTMLElement;
  escape: () => void;
}

const stack: Modal[] = [];
const madeInert = new Set<Element>();

/** The elements Tab stops at inside `root`, in order. */
export function tabStops(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) => !el.closest("[inert]") && !el.closest("fieldset:disabled") && el.getClientRects().length > 0,
  );
}

/** Where Tab (or Shift+Tab) goes from `at` among `count` stops: round, never out. */
export function nextTabStop(count: number, at: number, back: boolean): number {
  if (count === 0) return -1;
  if (at < 0) return back ? count - 1 : 0;
  return back ? (at - 1 + count) % count : (at + 1) % count;
}

function refreshInert(): void {
  for (const el of madeInert) el.removeAttribute("inert");
  madeInert.clear();
  const top = stack[stack.length - 1];
  if (!top) return;
  // Everything beside the dialog's branch of the document, level by level.
  for (let node: Element = top.overlay; node.parentElement && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.hasAttribute("inert") || sibling.tagName === "SCRIPT" || sibling.tagName === "STYLE") continue;
      sibling.setAttribute("inert", "");
      madeInert.add(sibling);
    }
  }
}

function focusFirst(overlay: HTMLElement): void {
  const wanted = overlay.querySelector<HTMLElement>("[data-autofocus]:not(:disabled)");
  const target = wanted ?? tabStops(overlay)[0] ?? overlay.querySelector<HTMLElement>("[role=dialog]");
  if (target && !target.hasAttribute("tabindex") && !tabStops(overlay).includes(target)) target.tabIndex = -1;
  target?.focus();
}

function onKeyDown(e: KeyboardEvent): void {
  const top = stack[stack.length - 1];
  if (!top) return;
  const inside = e.target instanceof Node && top.overlay.contains(e.target);
  const keepsTab = e.target instanceof Element && e.target.closest("[data-shortcut-capture], .monaco-editor");
  if (e.key === "Tab" && !(inside && keepsTab)) {
    const stops = tabStops(top.overlay);
    e.preventDefault();
    e.stopPropagation();
    const at = stops.indexOf(document.activeElement as HTMLElement);
    stops[nextTabStop(stops.length, at, e.shiftKey)]?.focus();
    return;
  }
  if (inside) return;
  // The focus is outside the dialog (on the page's body, say): the key is the dialog's.
  e.preventDefault();
  e.stopPropagation();
  if (e.key === "Escape") top.escape();
  else focusFirst(top.overlay);
}

let listening = false;

function push(modal: Modal): void {
  stack.push(modal);
  if (!listening) {
    document.addEventListener("keydown", onKeyDown, true);
    listening = true;
  }
  refreshInert();
}

function pop(modal: Modal): void {
  const at = stack.indexOf(modal);
  if (at >= 0) stack.splice(at, 1);
  if (!stack.length && listening) {
    document.removeEventListener("keydown", onKeyDown, true);
    listening = false;
  }
  refreshInert();
}

/** True while a modal dialog holds the keyboard. */
export function modalOpen(): boolean {
  return stack.length > 0;
}

/**
 * Makes the element of `overlay` a modal dialog while the component is
 * mounted. `escape` is what Escape does when it is pressed with the focus
 * outside the dialog (inside, the dialog's own handler answers it).
 */
export function useModalFocus(overlay: RefObject<HTMLElement | null>, escape: () => void): void {
  const escapeRef = useRef(escape);
  escapeRef.current = escape;
  useEffect(() => {
    const el = overlay.current;
    if (!el) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const modal: Modal = { overlay: el, escape: () => escapeRef.current() };
    push(modal);
    if (!el.contains(document.activeElement)) focusFirst(el);
    return () => {
      const wasTop = stack[stack.length - 1] === modal;
      pop(modal);
      if (!wasTop) return;
      const next = stack[stack.length - 1];
      if (before && before.isConnected && (!next || next.overlay.contains(before))) before.focus();
      else if (next) focusFirst(next.overlay);
    };
  }, [overlay]);
}
