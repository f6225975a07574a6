// The Object Browser's own state: kept across remounts of the panel, renewed
// when the connection or its connect count changes.
import { create } from "zustand";
import type { LoadedList, OtherSchema } from "./rows";

export interface BrowserState {
  /** Connection id and connect count the state belongs to. */
  scope: string;
  open: Set<string>;
  searchOpen: boolean;
  search: string;
  /** null: the preference's value. */
  hideEmpty: boolean | null;
  selected: string[];
  anchor: string | null;
  otherSchemas: Record<string, OtherSchema>;
  otherDatabases: Record<string, OtherSchema>;
  lists: Record<string, LoadedList>;
  currentDb: string | null;
  currentSchema: string | null;
  /** The groups are being read (connect, refresh). */
  loading: boolean;
  /** Group ids being read again. */
  rereading: string[];
}

const fresh = (scope: string): BrowserState => ({
  scope, open: new Set(), searchOpen: false, search: "", hideEmpty: null, selected: [], anchor: null,
  otherSchemas: {}, otherDatabases: {}, lists: {}, currentDb: null, currentSchema: null, loading: false, rereading: [],
});

export const useBrowser = create<BrowserState>(() => fresh(""));

/** Starts over for a new connection (or a new connect of the same one); the loading marks stay. */
export function renewFor(scope: string): void {
  const s = useBrowser.getState();
  if (s.scope === scope) return;
  useBrowser.setState({ ...fresh(scope), loading: s.loading, rereading: s.rereading });
}

export function toggleOpen(key: string, on?: boolean): boolean {
  const open = new Set(useBrowser.getState().open);
  const next = on ?? !open.has(key);
  if (next) open.add(key);
  else open.delete(key);
  useBrowser.setState({ open });
  return next;
}

/** Runs a read of the groups with the panel showing that it loads. */
export async function whileLoading<T>(work: () => Promise<T>): Promise<T> {
  useBrowser.setState({ loading: true });
  try {
    return await work();
  } finally {
    useBrowser.setState({ loading: false });
  }
}

/** Runs a re-read of groups with their rows showing a spinner. */
export async function whileRereading<T>(ids: string[], work: () => Promise<T>): Promise<T> {
  useBrowser.setState((s) => ({ rereading: [...s.rereading, ...ids] }));
  try {
    return await work();
  } finally {
    useBrowser.setState((s) => {
      const left = [...s.rereading];
      for (const id of ids) left.splice(left.indexOf(id), 1);
      return { rereading: left };
    });
  }
}
