// The designer's edge: dragged to widen or narrow it, double-clicked for its
// usual width; the width is kept for the next windows.
import { useState } from "react";
import { clampWidth, storedWidth, USUAL_WIDTH, WIDTH_KEY } from "./designerWidth";

function read(): number {
  try {
    return storedWidth(window.localStorage.getItem(WIDTH_KEY));
  } catch {
    return USUAL_WIDTH;
  }
}

function keep(w: number): void {
  try {
    window.localStorage.setItem(WIDTH_KEY, String(w));
  } catch {
    // a storage that refuses leaves the width for this window only
  }
}

export function useDesignerWidth(): [number, (w: number) => void] {
  const [width, setWidth] = useState(read);
  return [width, setWidth];
}

export function DesignerEdge({ width, setWidth }: { width: number; setWidth: (w: number) => void }) {
  const start = (e: React.PointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    const el = e.currentTarget;
    el.setPointerCapture(e.pointerId);
    const x0 = e.clientX;
    const rtl = getComputedStyle(el).direction === "rtl";
    let last = width;
    const move = (m: PointerEvent) => {
      last = clampWidth(width + (rtl ? x0 - m.clientX : m.clientX - x0), window.innerWidth);
      setWidth(last);
    };
    const up = () => {
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      el.removeEventListener("pointercancel", up);
      keep(last);
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
    el.addEventListener("pointercancel", up);
  };
  return (
    <div className="report-designer-edge" role="separator" aria-orientation="vertical" aria-label="Resize the designer"
      title="Drag to widen or narrow the designer (double-click: its usual width)" onPointerDown={start}
      onDoubleClick={() => { setWidth(USUAL_WIDTH); keep(USUAL_WIDTH); }} />
  );
}
