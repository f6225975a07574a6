// State of a grid that belongs to the result it shows. A grid's elements are
// kept from one result to the next (a new result in the place of the last
// would otherwise build and lay out the whole grid again), so its state starts
// afresh when the result changes, and a write meant for the result before (an
// answer that came late) is dropped.
import { useCallback, useRef, useState } from "react";

export type Update<T> = T | ((before: T) => T);

interface Held<T> {
  owner: unknown;
  value: T;
}

function initial<T>(init: T | (() => T)): T {
  return typeof init === "function" ? (init as () => T)() : init;
}

/** `useState` of one owner (a result, a result's pane): read afresh from `init` once the owner changes. */
export function useResultState<T>(owner: unknown, init: T | (() => T)): [T, (next: Update<T>) => void] {
  const [held, setHeld] = useState<Held<T>>(() => ({ owner, value: initial(init) }));
  // the first value of a new owner, until it is written: the same one on every render
  const fresh = useRef<Held<T> | null>(null);
  const shown = useRef(owner);
  shown.current = owner;
  let value: T;
  if (held.owner === owner) value = held.value;
  else {
    if (!fresh.current || fresh.current.owner !== owner) fresh.current = { owner, value: initial(init) };
    value = fresh.current.value;
  }
  const set = useCallback((next: Update<T>) => {
    setHeld((h) => {
      if (shown.current !== owner) return h;
      // an owner not yet written was drawn from its fresh value
      const before = h.owner === owner ? h.value : fresh.current!.value;
      return { owner, value: typeof next === "function" ? (next as (b: T) => T)(before) : next };
    });
  }, [owner]);
  return [value, set];
}

/** A ref of one owner: a new object when the owner changes. */
export function useResultRef<T>(owner: unknown, init: () => T): { current: T } {
  return useResultState(owner, () => ({ current: init() }))[0];
}
