// The history's commands: Recall Statements, cycling through the history in
// the editor and paging through a window's executed statements.
import { saveFileDialog, defaultFolder, copyText } from "../../shell/services/desktop";
import { choose, confirm, prompt } from "../../shell/services/dialogs";
import { formatSql } from "../../code/formatter/format";
import { setStatus, showError } from "../../shell/services/messages";
import { prefs } from "../../shell/services/prefs";
import { activeWindow, openSqlWindow } from "../../shell/services/windowManager";
import { connectionOfRecord } from "../windowDeps";
import { writeSourceFile } from "../../files/sourceFiles";
import type { EditorPort } from "../editor/port";
import { sqlWindows } from "../store";
import { sqlHistory } from "./appHistory";
import { databaseKey, historyCsv, historyScript, type HistoryEntry } from "./historyStore";
import { backToDraft, cycleHistory, insertRecalled, keepExecuted, pageExecuted, recalledWhat, replaceRecalled } from "./recall";
import { openRecallDialog } from "./RecallDialog";
import "./history.css";

export const HISTORY_WINDOW_COMMANDS = new Set([
  "editor.previousSql", "editor.nextSql", "editor.previousExecuted", "editor.nextExecuted", "editor.showHistory",
  "editor.backToMyCode", "editor.keepExecuted",
]);

function pagingTarget(id: string, port: EditorPort, view?: { viewState(): unknown; restoreView(s: unknown): void }) {
  return {
    executed: sqlWindows.get(id)?.executedSql ?? [],
    page: sqlWindows.get(id)?.executedPage,
    setPage: (p: { index: number; total: number; at: number; status: string } | null) => sqlWindows.patch(id, { executedPage: p }),
    text: () => port.getText(),
    setText: (t: string) => {
      port.replaceRange({ start: 0, end: port.getText().length }, t);
      port.setSelection({ start: 0, end: 0 });
    },
    viewState: view?.viewState,
    restoreView: view?.restoreView,
  };
}

/** A history command in a SQL window; false when the id is not one. */
export function runHistoryCommand(id: string, cmd: string, port: EditorPort | null, view?: { viewState(): unknown; restoreView(s: unknown): void }): boolean {
  if (!HISTORY_WINDOW_COMMANDS.has(cmd)) return false;
  if (cmd === "editor.showHistory") {
    sqlWindows.patch(id, { outputVisible: true, outputCollapsed: false, outputTab: "history" });
    return true;
  }
  if (!port) return true;
  if (cmd === "editor.previousSql" || cmd === "editor.nextSql") {
    const w = activeWindow();
    const conn = w?.id === id ? connectionOfRecord(w) : null;
    const history = sqlHistory();
    void history.load().then(() => {
      setStatus(cycleHistory(id, port, history.ofConnection(conn?.id), cmd === "editor.previousSql" ? -1 : 1));
      port.focus();
    });
    return true;
  }
  const t = pagingTarget(id, port, view);
  let text: string | null = null;
  if (cmd === "editor.previousExecuted") text = pageExecuted(id, t, -1);
  else if (cmd === "editor.nextExecuted") text = pageExecuted(id, t, 1);
  else if (cmd === "editor.backToMyCode") text = backToDraft(id, t);
  else keepExecuted(id, t);
  if (text) setStatus(text);
  port.focus();
  return true;
}

/** Finds the editor view of a window, if it is drawn. */
export type PortOf = (windowId: string) => EditorPort | null;

export function openRecall(portOf: PortOf): void {
  const w = activeWindow();
  const sql = w && w.kind === "sql" ? w : null;
  const conn = sql ? connectionOfRecord(sql) : null;
  const rec = sql ? sqlWindows.get(sql.id) : undefined;
  const history = sqlHistory();
  openRecallDialog(
    history,
    { windowId: sql?.id ?? null, windowTitle: sql?.title, connectionId: conn?.id ?? null, database: conn ? databaseKey(conn) : null, schema: rec?.schema || conn?.username || null },
    {
      pref: (k) => prefs().get(k),
      setStatus,
      copy: (t) => copyText(t),
      confirm: (message, ok) => confirm({ message, confirmText: ok, cancelText: "Cancel", messageType: "warning" }),
      choose: (message, choices) => choose({ message, choices, messageType: "warning" }),
      prompt: (title, placeholder, value) => prompt({ title, placeholder, value }),
      setPref: (key, value) => void prefs().set({ [key]: value }),
      format: (text) => {
        const r = formatSql(text);
        return r.ok ? r.text : null;
      },
      recall: async (text, action, n) => {
        const port = sql ? portOf(sql.id) : null;
        if (action === "newWindow" || !sql || !port) {
          openSqlWindow({ text });
        } else if (action === "insert") {
          insertRecalled(port, text);
        } else {
          const cur = port.getText();
          const r = sqlWindows.get(sql.id);
          if (cur.trim() && cur.trim() !== text.trim() && (r?.modified || !r?.filePath)) {
            const unsaved = r?.modified ? " Its changes are not saved." : "";
            const ok = await confirm({
              message: `Replace the text of ${sql.title} with the recalled statement?${unsaved}\n\nEdit › Undo (Ctrl+Z) brings the text back.`,
              confirmText: "Replace",
              cancelText: "Cancel",
            });
            if (!ok) return false;
          }
          replaceRecalled(port, text);
        }
        setStatus(`${recalledWhat(n)} recalled (not executed)`);
        return true;
      },
      exportEntries: async (kind, entries: HistoryEntry[]) => {
        const name = kind === "csv" ? "sql-history.csv" : "sql-history.sql";
        const path = await saveFileDialog({ title: "Export recall history", defaultPath: defaultFolder("exports", name) ?? name });
        if (!path) return;
        try {
          if (kind === "csv") await writeSourceFile(path, historyCsv(entries), "utf8bom", "crlf");
          else await writeSourceFile(path, historyScript(entries), "utf8", "crlf");
          setStatus(`${entries.length} statement${entries.length === 1 ? "" : "s"} exported to ${path}`);
        } catch (e) {
          showError(`The history could not be exported: ${e instanceof Error ? e.message : String(e)}`);
        }
      },
    },
  );
}
