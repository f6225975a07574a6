// A tooltip that shows once the pointer has rested on an item for a while:
// moving on before then starts the wait again, leaving the item, pressing a
// button or scrolling hides it.
import { useCallback, useEffect, useRef, useState } from "react";

export interface RestingAt<K> {
  key: K;
  /** The pointer, in client coordinates, when it came to rest. */
  x: number;
  y: number;
}

export function useRestTip<K>(delayMs: number, enabled: boolean) {
  const [shown, setShown] = useState<RestingAt<K> | null>(null);
  const shownRef = useRef<RestingAt<K> | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const stop = useCallback(() => {
    if (timer.current !== undefined) clearTimeout(timer.current);
    timer.current = undefined;
  }, []);
  const show = useCallback((v: RestingAt<K> | null) => {
    shownRef.current = v;
    setShown(v);
  }, []);
  const hide = useCallback(() => {
    stop();
    if (shownRef.current) show(null);
  }, [stop, show]);
  useEffect(() => stop, [stop]);
  useEffect(() => {
    if (!enabled) hide();
  }, [enabled, hide]);

  const handlers = (key: K) => ({
    onPointerMove: (e: React.PointerEvent) => {
      if (!enabled || e.pointerType === "touch") return;
      if (shownRef.current && shownRef.current.key === key) return;
      if (shownRef.current) show(null);
      stop();
      const at = { key, x: e.clientX, y: e.clientY };
      timer.current = setTimeout(() => {
        timer.current = undefined;
        show(at);
      }, delayMs);
    },
    onPointerLeave: hide,
    onPointerDown: hide,
  });

  return { shown, handlers, hide };
}
