// Connection points of rows that scroll inside a box: a row scrolled out
// keeps its points at the top of the rows area or at the box's bottom edge.
import { useCallback, useEffect, useRef, useState } from "react";
import { useUpdateNodeInternals } from "@xyflow/react";
import { BOX } from "./boxes";

/** The vertical place (in box pixels) of the points of row `index`. */
export function handleTop(index: number, scrollTop: number, areaHeight: number): number {
  const mid = index * BOX.row + BOX.row / 2 - scrollTop;
  if (mid < 0) return BOX.title;
  if (mid > areaHeight) return BOX.title + areaHeight;
  return BOX.title + mid;
}

/**
 * Scroll state of a box's rows (`areaHeight`: the rows area as the box is
 * sized). The canvas re-measures the points at most once per frame, and only
 * after they moved: the first measure is the canvas's own.
 */
export function useRowScroll(nodeId: string, areaHeight: number) {
  const update = useUpdateNodeInternals();
  const area = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: Math.max(0, areaHeight) });
  const first = useRef(true);
  const frame = useRef(0);
  const measure = useCallback(() => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const el = area.current;
      if (!el) return;
      setView((v) => (v.top === el.scrollTop && v.height === el.clientHeight ? v : { top: el.scrollTop, height: el.clientHeight }));
    });
  }, []);
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    measure();
    return () => {
      ro.disconnect();
      if (frame.current) cancelAnimationFrame(frame.current);
    };
  }, [measure]);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    update(nodeId);
  }, [view, nodeId, update]);
  return { area, view, onScroll: measure };
}
