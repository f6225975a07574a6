// SQL windows join the shell: the window kind, the keep-alive timer, the
// clean-up of closed windows and sessions found again after a reconnect.
import "./worksheet.css";
import { registerWindowKind } from "../shell/main/WindowArea";
import { prefs } from "../shell/services/prefs";
import { listWindows, onWindowClosed, updateWindow, useWorkspace } from "../shell/services/windowManager";
import type { WindowDeps } from "./session/deps";
import { monaco } from "../editor/monaco";
import { keepAliveTimer } from "./session/keepAlive";
import { connectionChanged, recordPatch } from "./session/follow";
import { SqlWindow } from "./SqlWindow";
import { formatSql, formatterOptions, recaseSql } from "../code/formatter";
import { setFormatter, type FormatAnswer } from "./editor/format";
import { sqlWindows } from "./store";
import { outputDefaults } from "./state";
import { appDeps } from "./windowDeps";
import { installFileHandling } from "./filing/appFiles";
import { installCompareFiles } from "./filing/compareFiles";
import { installCompletion } from "../completion/install";
import { gridViews } from "../grid/results";

let installed = false;

export function installSqlWindows(): void {
  if (installed) return;
  installed = true;
  registerWindowKind("sql", SqlWindow);
  installFileHandling();
  installCompareFiles();
  installCompletion();
  sqlWindows.results.views = gridViews();
  sqlWindows.defaults = () => outputDefaults((k) => prefs().get(k));
  setFormatter({
    format: (text, profile) => {
      const r = formatSql(text, profile);
      if (r.ok) return { ok: true, text: r.text, keptLines: r.keptLines };
      return { ok: false, line: r.failure === "refused" ? r.line : undefined } satisfies FormatAnswer;
    },
    recase: (text, profile) => ({ ok: true, text: recaseSql(text, formatterOptions(profile, (k) => prefs().get(k, null))) }),
  });
  const deps = appDeps();
  onWindowClosed((id) => {
    // after the window's view has gone: it still reads its record and model on the way out
    setTimeout(() => {
      sqlWindows.remove(id);
      monaco.editor.getModel(monaco.Uri.parse(`tazlo://worksheet/${encodeURIComponent(id)}.sql`))?.dispose();
    }, 0);
  });
  // the shell's window records follow the windows' sessions and edits, shown or not
  sqlWindows.subscribe(() => syncRecords(deps));
  const timer = keepAliveTimer(deps, () => useWorkspace.getState().connection?.id ?? null);
  timer.update();
  prefs().subscribe(() => timer.update());
  // a window's connection: none, another one, or one opened again
  const seen = new Map<string, string | null>();
  const follow = () => {
    timer.update();
    for (const w of listWindows()) {
      if (w.kind !== "sql" || !sqlWindows.get(w.id)) continue;
      const now = deps.connectionOf(w.id)?.id ?? null;
      const had = seen.get(w.id);
      seen.set(w.id, now);
      if (had === now) continue;
      connectionChanged(deps, w.id, had, now);
    }
    for (const id of [...seen.keys()]) if (!sqlWindows.get(id) && !listWindows().some((w) => w.id === id)) seen.delete(id);
  };
  useWorkspace.subscribe(follow);
  sqlWindows.subscribe(() => {
    // a window's record appears when it is first drawn
    if (sqlWindows.list().some((r) => !seen.has(r.id))) follow();
  });
}

function syncRecords(deps: WindowDeps): void {
  for (const w of listWindows()) {
    if (w.kind !== "sql") continue;
    const patch = recordPatch(deps, w.id);
    if (!patch) continue;
    const cur = w as unknown as Record<string, unknown>;
    if (Object.entries(patch).some(([k, v]) => (cur[k] ?? null) !== (v ?? null))) updateWindow(w.id, patch);
  }
}

