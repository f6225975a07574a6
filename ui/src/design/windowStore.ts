// One state object per design window, kept in the window-state store so that
// it outlives re-rendering and goes when the window closes.
import { useCallback } from "react";
import { getWindowValue, setWindowValue, useWindowValue } from "../shell/services/windowState";

export function useDesignState<T extends object>(windowId: string, key: string, initial: () => T) {
  const [state] = useWindowValue<T>(windowId, key, initial);
  const update = useCallback(
    (patch: Partial<T> | ((s: T) => Partial<T>)) => {
      const now = getWindowValue<T>(windowId, key, initial);
      setWindowValue(windowId, key, { ...now, ...(typeof patch === "function" ? patch(now) : patch) });
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [windowId, key],
  );
  const read = useCallback(() => getWindowValue<T>(windowId, key, initial), [windowId, key]); // eslint-disable-line react-hooks/exhaustive-deps
  return [state, update, read] as const;
}
