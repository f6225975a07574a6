// The result tabs of every window that shows rows, by window id: one store
// the SQL window, the grid and the other windows read and write.
import { create } from "zustand";
import { freshView, heldRows, type QueryResult, type ResultTab, type ResultView } from "./types";

export interface WindowResults {
  tabs: ResultTab[];
  activeId: number | null;
}

export interface ResultsState {
  windows: Record<string, WindowResults>;
}

/** A tab as a run makes it: the store gives it its view. */
export type NewTab = Omit<ResultTab, "view" | "resultId" | "executedAt"> & { resultId?: number; executedAt?: number };

/** A new tab with its rows as a page carries them (and as a snapshot keeps them). */
export type PageTab = Omit<NewTab, "rows" | "iso" | "nulls" | "partial"> & Pick<QueryResult, "rows" | "iso" | "nulls" | "partial">;

export function tabOfPage(t: PageTab): NewTab {
  return { ...t, ...heldRows(t) };
}

/** A new tab's view, and what follows once the tab is in. */
export interface MadeView {
  view: ResultView;
  after?(tab: ResultTab): void;
}

/** How new tabs get their view (the grid sets this). */
export type ViewPolicy = (windowId: string, tab: NewTab, before: ResultTab | undefined) => MadeView | Promise<MadeView>;

const EMPTY: WindowResults = { tabs: [], activeId: null };
let counter = 1;

export class ResultStore {
  readonly use = create<ResultsState>(() => ({ windows: {} }));
  /** Ids of new tabs; a SQL window store hands out its own, shared with its messages. */
  nextId: () => number = () => counter++;
  views: ViewPolicy = (_, tab) => ({ view: freshView(tab.columns.length) });
  now: () => number = () => Date.now();

  /** The windows whose changes wait for `release`, with their tabs as changed meanwhile. */
  private held = new Map<string, WindowResults>();

  of(windowId: string): WindowResults {
    return this.held.get(windowId) ?? this.use.getState().windows[windowId] ?? EMPTY;
  }

  tab(windowId: string, resultId: number): ResultTab | undefined {
    return this.of(windowId).tabs.find((t) => t.resultId === resultId);
  }

  update(windowId: string, f: (w: WindowResults) => WindowResults): void {
    if (this.held.has(windowId)) this.held.set(windowId, f(this.of(windowId)));
    else this.use.setState((s) => ({ windows: { ...s.windows, [windowId]: f(s.windows[windowId] ?? EMPTY) } }));
  }

  /**
   * A window's changes are read at once but told to its listeners only at
   * `release`: a quick run's results and its end are then drawn in one go.
   */
  hold(windowId: string): void {
    if (!this.held.has(windowId)) this.held.set(windowId, this.of(windowId));
  }

  release(windowId: string): void {
    const w = this.held.get(windowId);
    if (!w) return;
    this.held.delete(windowId);
    if (w !== (this.use.getState().windows[windowId] ?? EMPTY)) this.use.setState((s) => ({ windows: { ...s.windows, [windowId]: w } }));
  }

  patchTab(windowId: string, resultId: number, patch: Partial<ResultTab>): void {
    this.update(windowId, (w) => ({ ...w, tabs: w.tabs.map((t) => (t.resultId === resultId ? { ...t, ...patch } : t)) }));
  }

  /**
   * Adds a tab at the end with its view; `before` is the earlier result of the
   * same statement, whose view the new one takes over.
   */
  async open(windowId: string, tab: NewTab, options: { before?: ResultTab; activate?: boolean } = {}): Promise<ResultTab> {
    const resultId = tab.resultId ?? this.nextId();
    const executedAt = tab.executedAt ?? this.now();
    const { view, after } = await this.views(windowId, tab, options.before);
    const made: ResultTab = { ...tab, resultId, executedAt, view };
    this.update(windowId, (w) => ({ tabs: [...w.tabs, made], activeId: options.activate ? resultId : w.activeId }));
    after?.(made);
    return made;
  }

  /** Keeps the tabs `keep` says yes to (a current one that went leaves the last tab shown). */
  retain(windowId: string, keep: (t: ResultTab) => boolean): void {
    if (this.of(windowId).tabs.every(keep)) return;
    this.update(windowId, (w) => ({ ...w, tabs: w.tabs.filter(keep) }));
  }

  setActive(windowId: string, resultId: number | null): void {
    this.update(windowId, (w) => ({ ...w, activeId: resultId }));
  }

  /** Replaces the list in one step (moves, closes). */
  setTabs(windowId: string, tabs: ResultTab[], activeId?: number | null): void {
    this.update(windowId, (w) => ({ tabs, activeId: activeId === undefined ? w.activeId : activeId }));
  }

  remove(windowId: string): void {
    this.held.delete(windowId);
    if (!(windowId in this.use.getState().windows)) return;
    this.use.setState((s) => {
      const { [windowId]: _, ...rest } = s.windows;
      return { windows: rest };
    });
  }

  reset(): void {
    this.held.clear();
    this.use.setState({ windows: {} });
  }
}

/** The application's results. */
export const results = new ResultStore();
export const useResults = results.use;
