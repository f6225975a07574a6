// Reset Grid Layout: the window's result grids go back to their plain column
// layout, and the layouts remembered for their queries are forgotten.
import { layoutKey } from "../grid/layouts";
import { layoutStore, patchTab, resultsOf } from "../grid/results";
import { freshView } from "../grid/types";
import type { WindowDeps } from "./session/deps";

export async function resetGridLayout(deps: WindowDeps, id: string): Promise<void> {
  const tabs = resultsOf(id).tabs.filter((t) => t.kind === "query");
  if (!tabs.length) return deps.setStatus("There is no result grid in this window");
  const store = layoutStore();
  await store.load();
  store.forget(tabs.map((t) => layoutKey(t.sql, t.columns)));
  for (const t of tabs) {
    const plain = freshView(t.columns.length);
    // rows stay as they are: sort and filters change data, not layout
    patchTab(id, t.resultId, {
      view: { ...t.view, order: plain.order, hidden: [], widths: {}, frozenLeft: 0, frozenRight: 0, totals: {}, formats: {}, groupBy: [], collapsedGroups: [], colorRules: [], split: false },
    });
  }
  deps.setStatus(`Grid layout reset for ${tabs.length} result${tabs.length === 1 ? "" : "s"}`);
}
