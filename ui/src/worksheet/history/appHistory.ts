// The application's one history store, on the settings folder's document.
import { loadAppDocument, saveAppDocument } from "../../files/documents";
import { prefs } from "../../shell/services/prefs";
import { HistoryStore, type HistoryDeps } from "./historyStore";

let store: HistoryStore | null = null;

export function appHistoryDeps(): HistoryDeps {
  return {
    pref: (k, cid) => prefs().get(k, cid ?? undefined),
    load: (dir) => loadAppDocument("sql-history.json", dir),
    save: (content, dir) => saveAppDocument("sql-history.json", content, dir),
    now: () => Date.now(),
  };
}

export function sqlHistory(): HistoryStore {
  if (!store) {
    const s = new HistoryStore(appHistoryDeps());
    store = s;
    void s.load().then(() => prefs().subscribe(() => s.prefsChanged()));
  }
  return store;
}

/** Tests put their own store in place. */
export function setSqlHistory(s: HistoryStore | null): void {
  store = s;
}
