// The commands a SQL window answers, from menus, ribbon, palette, toolbar and keys.
import { commandById } from "../commands/registry";
import { assistant } from "./ai";
import { copyOrCut, highlightStatement, paste, statementAtCaret, toggleComment, flashStatement, type ClipboardAccess } from "./editor/commands";
import type { EditorPort } from "./editor/port";
import { runFormat, FORMAT_COMMANDS } from "./editor/format";
import { COMMAND_EXTRAS, COMMAND_TARGETS, cancelRun, runEntry, whatToRun } from "./run/runner";
import type { WindowDeps } from "./session/deps";
import * as ops from "./session/operations";
import { runHistoryCommand } from "./history/historyCommands";
import { statementsRan, transactionEnded } from "../completion/active";
import { objectBrowserAfterSql, objectBrowserAfterTransaction } from "../catalogue/browser/afterSql";
import { runExplain } from "./plan/explain";
import { marksOf } from "./editor/marks";
import { EDITOR_OBJECT_COMMANDS, editorObjectCommand } from "../catalogue/caret/editorActions";
import { useWorkspace } from "../shell/services/windowManager";
import { runExtraCommand, type ExtraContext } from "./editorCommands";
import { extraServices } from "./editorServices";
import { resetGridLayout } from "./gridLayoutReset";
import { convertToLookupForm, openLookupForm } from "./lookupForms";

export interface WindowCommandContext {
  deps: WindowDeps;
  id: string;
  port: () => EditorPort | null;
  clipboard: ClipboardAccess;
  /** Window-level views: split, compare, output, connection choice. */
  view: {
    toggleSplit(): void;
    compare(): void;
    toggleOutput(): void;
    chooseConnection(): void;
  };
  /** Copy, print and preference changes; the application's own when left out. */
  services?: Pick<ExtraContext, "setPrefs" | "duplicate" | "print">;
}

const CLIPBOARD_IDS: Record<string, "cut" | "copy" | "paste"> = {
  "edit.cut": "cut",
  "edit.copy": "copy",
  "edit.paste": "paste",
  "editor.cut": "cut",
  "editor.copy": "copy",
  "editor.paste": "paste",
};

const EDITOR_ACTIONS: Record<string, string> = {
  "edit.undo": "undo",
  "edit.redo": "redo",
  "edit.findReplace": "editor.action.startFindReplaceAction",
};

/** Runs one command in the window; false hands it back to the router. */
export async function runWindowCommand(ctx: WindowCommandContext, cmd: string): Promise<boolean> {
  const { deps, id } = ctx;
  const port = ctx.port();
  const target = COMMAND_TARGETS[cmd];
  if (target) {
    if (!port) return true;
    // A list asked for by the last keys would open over the run, and its
    // Enter would take the next key typed. An open one goes when the window
    // shows the run: drawn alone, it would hold up the run's first frame.
    let close = port.closeSuggestions();
    let off = () => {};
    const done = () => {
      const c = close;
      close = null;
      off();
      c?.();
    };
    if (close) off = deps.store.subscribeFields(id, ["executionState"], done);
    const req = whatToRun(target, port, (k) => deps.pref(k, deps.connectionOf(id)?.id), deps.setStatus);
    if (!req) return (done(), true);
    if (req.flash) flashStatement(port, req.flash);
    try {
      await runEntry(deps, id, { ...req, ...COMMAND_EXTRAS[cmd] }, deps.windowTitle(id));
    } finally {
      done();
    }
    statementsRan(deps.connectionOf(id), req.text, deps.store.get(id)?.transactionOpen === true);
    void objectBrowserAfterSql(deps.connectionOf(id), req.text, deps.store.get(id)?.transactionOpen === true);
    return true;
  }
  if (cmd === "session.cancel") {
    await cancelRun(deps, id);
    return true;
  }
  const clip = CLIPBOARD_IDS[cmd];
  if (clip) {
    if (!port) return true;
    if (clip === "paste") await paste(port, ctx.clipboard, deps.setStatus);
    else await copyOrCut(port, ctx.clipboard, clip === "cut", deps.setStatus);
    port.focus();
    return true;
  }
  if (EDITOR_ACTIONS[cmd]) {
    port?.runAction(EDITOR_ACTIONS[cmd]);
    port?.focus();
    return true;
  }
  if (FORMAT_COMMANDS.has(cmd)) {
    if (!port) deps.setStatus("Not formatted: there is no editor with text in this window yet");
    else deps.setStatus(runFormat(port, cmd, (k) => deps.pref(k, deps.connectionOf(id)?.id)));
    return true;
  }
  const monacoAction = commandById(cmd)?.monacoAction;
  if (monacoAction) {
    // focus first: an action that opens its own input (Go to Symbol) keeps the focus
    port?.focus();
    port?.runAction(monacoAction);
    return true;
  }
  if (runHistoryCommand(id, cmd, port)) return true;
  if (EDITOR_OBJECT_COMMANDS.has(cmd)) {
    if (!port) return true;
    const c = deps.connectionOf(id);
    const w = useWorkspace.getState().windows.find((x) => x.id === id);
    const ownLabel = !c && w && !w.followsActive && w.connectionId ? w.connectionLabel ?? null : null;
    await editorObjectCommand(cmd, { text: port.getText(), caret: port.getCaret(), connection: c, ownConnectionLabel: ownLabel });
    return true;
  }
  if (await runExtraCommand({ deps, id, port, run: (c) => runWindowCommand(ctx, c), ...(ctx.services ?? extraServices()) }, cmd)) return true;
  switch (cmd) {
    case "editor.lookupForm":
      await openLookupForm(deps, id, port);
      return true;
    case "editor.convertToLookupForm":
      await convertToLookupForm(deps, port, (ctx.services ?? extraServices()).setPrefs);
      return true;
    case "editor.resetGridPreferences":
      await resetGridLayout(deps, id);
      return true;
    case "edit.clear":
      if (port && !port.isReadOnly()) port.replaceRange({ start: 0, end: port.getText().length }, "");
      return true;
    case "editor.commit":
      await ops.endTransaction(deps, id, "commit");
      transactionEnded(deps.connectionOf(id), true);
      void objectBrowserAfterTransaction(deps.connectionOf(id), true);
      return true;
    case "editor.rollback":
      await ops.endTransaction(deps, id, "rollback");
      transactionEnded(deps.connectionOf(id), false);
      void objectBrowserAfterTransaction(deps.connectionOf(id), false);
      return true;
    case "editor.savepoint":
      await ops.createSavepoint(deps, id);
      return true;
    case "editor.rollbackToSavepoint":
      await ops.rollbackToSavepoint(deps, id);
      return true;
    case "editor.changeSchema":
      await ops.changeSchema(deps, id);
      return true;
    case "editor.newSession":
      await ops.newSession(deps, id);
      return true;
    case "editor.reconnect":
      await ops.reconnect(deps, id);
      return true;
    case "editor.attachSession":
      await ops.attachSession(deps, id);
      return true;
    case "editor.detachSession":
      await ops.detachSession(deps, id);
      return true;
    case "editor.toggleComment":
      if (port) toggleComment(port);
      return true;
    case "editor.highlightStatement":
      if (port) highlightStatement(port, deps.setStatus);
      return true;
    case "editor.selectStatement": {
      const s = port && statementAtCaret(port);
      if (s) port!.setSelection({ start: s.start, end: s.end });
      else deps.setStatus("There is no statement at the caret");
      return true;
    }
    case "editor.optimizeAi": {
      const text = assistant().optimize(id, port, deps);
      if (text) deps.setStatus(text);
      return true;
    }
    case "editor.toggleDbmsOutput": {
      const on = !deps.store.get(id)?.dbmsOutputEnabled;
      deps.store.patch(id, { dbmsOutputEnabled: on });
      deps.setStatus(on ? "Notices on for this SQL Window" : "Notices off for this SQL Window");
      return true;
    }
    case "editor.toggleReadOnly": {
      const on = !deps.store.get(id)?.readOnlyMode;
      deps.store.patch(id, { readOnlyMode: on });
      deps.setStatus(on ? "Read-only SQL Window: only queries run" : "The SQL Window runs every statement again");
      return true;
    }
    case "editor.splitView":
      ctx.view.toggleSplit();
      return true;
    case "editor.compare":
      ctx.view.compare();
      return true;
    case "editor.toggleOutput":
      ctx.view.toggleOutput();
      return true;
    case "editor.explainPlan":
    case "editor.explainAnalyze":
      await runExplain(deps, id, port, cmd === "editor.explainAnalyze");
      return true;
    case "editor.clearDbmsOutput":
      deps.store.patch(id, { dbmsOutput: [] });
      deps.setStatus("Notices cleared");
      return true;
    case "editor.showProblems":
      deps.store.patch(id, { outputVisible: true, outputCollapsed: false, outputTab: "problems" });
      return true;
    case "editor.toggleBookmark":
    case "editor.namedBookmark":
    case "editor.nextBookmark":
    case "editor.previousBookmark":
    case "editor.listBookmarks":
    case "editor.clearBookmarks":
    case "editor.navigateBack":
    case "editor.navigateForward":
      await markCommand(deps, id, cmd);
      return true;
    case "editor.showOutline":
      deps.store.patch(id, { outputVisible: true, outputCollapsed: false, outputTab: "outline" });
      return true;
    case "connection.windowConnection":
      ctx.view.chooseConnection();
      return true;
    default:
      if (cmd.startsWith("editor.")) {
        deps.setStatus(`${commandById(cmd)?.label ?? cmd}: no such command of a SQL Window`);
        return true;
      }
      return false;
  }
}

/** Bookmarks and the navigation history of the window's editor. */
async function markCommand(deps: WindowDeps, id: string, cmd: string): Promise<void> {
  const m = marksOf(id);
  if (!m) return;
  switch (cmd) {
    case "editor.toggleBookmark":
      return m.toggle();
    case "editor.namedBookmark": {
      const line = m.caretLine();
      const name = await deps.prompt({ title: "Set Named Bookmark", label: `Name of the bookmark on line ${line}`, value: m.list().find((b) => b.line === line)?.name ?? "" });
      if (name?.trim()) m.setNamed(name.trim(), line);
      return;
    }
    case "editor.nextBookmark":
    case "editor.previousBookmark":
      if (!m.next(cmd === "editor.nextBookmark" ? 1 : -1)) deps.setStatus("No bookmarks in this window");
      return;
    case "editor.listBookmarks": {
      const list = m.list();
      if (!list.length) return deps.setStatus("No bookmarks in this window");
      const picked = await deps.pick({
        title: "Bookmarks",
        items: list.map((b) => ({ id: String(b.line), label: b.name ? `${b.name}` : `Line ${b.line}`, description: b.name ? `line ${b.line}` : undefined })),
      });
      if (picked) m.goTo(Number(picked));
      return;
    }
    case "editor.clearBookmarks":
      return m.clear();
    case "editor.navigateBack":
    case "editor.navigateForward":
      if (!(cmd === "editor.navigateBack" ? m.back() : m.forward())) deps.setStatus(cmd === "editor.navigateBack" ? "Nothing to go back to" : "Nothing to go forward to");
      return;
  }
}
