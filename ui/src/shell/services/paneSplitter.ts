// A horizontal bar that shares a window's height between its top and a pane
// below: dragged with the mouse, or moved a step with the arrow keys.
import type React from "react";

/** Starts a drag on the bar: `set` gets the pane's share of `box` in percent while the mouse moves. */
export function dragPaneShare(e: React.MouseEvent<HTMLElement>, box: DOMRect | undefined, set: (share: number) => void): void {
  if (!box || e.button !== 0) return;
  e.preventDefault(); // no text selection while dragging; the keys still move it
  e.currentTarget.focus();
  const move = (ev: MouseEvent) => set(((box.bottom - ev.clientY) / box.height) * 100);
  const up = () => {
    window.removeEventListener("mousemove", move);
    window.removeEventListener("mouseup", up);
  };
  window.addEventListener("mousemove", move);
  window.addEventListener("mouseup", up);
}

/** Up and Down move the bar by 24 pixels of a window `height` high; answers whether the key was one of them. */
export function stepPaneShare(e: React.KeyboardEvent, share: number, height: number, set: (share: number) => void): boolean {
  const step = (24 / (height || 1)) * 100;
  if (e.key === "ArrowUp") set(share + step);
  else if (e.key === "ArrowDown") set(share - step);
  else return false;
  e.preventDefault();
  return true;
}

/** Calls `move` for every pointer move until the button is released (a splitter's drag). */
export function followPointer(move: (ev: PointerEvent) => void): void {
  const up = () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
}
