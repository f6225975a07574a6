// Optimize with AI joins the SQL windows: the command, the output tab and
// what the tab's buttons reach of the shell.
import { createElement } from "react";
import { Channel, call } from "../../commands/client";
import { connectionName } from "../../connection/model";
import { openPreferences } from "../../preferences/dialog/PreferencesDialog";
import { choose } from "../../shell/services/dialogs";
import { copyText } from "../../shell/services/desktop";
import { activateWindow, onWindowClosed, openSqlWindow } from "../../shell/services/windowManager";
import type { OptimizerPaneProps } from "../../worksheet/ai";
import type { EditorPort } from "../../worksheet/editor/port";
import type { WindowDeps } from "../../worksheet/session/deps";
import { appDeps } from "../../worksheet/windowDeps";
import { startDownload } from "../download";
import { openDownloadPage } from "../DownloadDialog";
import { prefs } from "../../shell/services/prefs";
import type { ActionDeps } from "./actions";
import { OptimizerPane } from "./OptimizerPane";
import { optimizerReady } from "./ready";
import { clearRun, startRun, stopRun, useRuns, type OptimizerDeps } from "./run";

export function readyCheck(name: string, action: string): Promise<boolean> {
  return optimizerReady(
    {
      status: () => call("ai_status", { modelPath: String(prefs().get("ai.optimizer.modelPath") ?? ""), role: "optimizer" }),
      choose,
      download: () => void startDownload("optimizer"),
      preferences: () => openPreferences("completion.ai"),
    },
    name,
    action,
  );
}

export function optimizerDeps(win: WindowDeps): OptimizerDeps {
  return {
    win,
    channel: (on) => {
      const ch = new Channel<{ kind: string; text?: string }>(on);
      return { arg: ch, close: () => ch.close() };
    },
    ready: readyCheck,
  };
}

function actionDeps(win: WindowDeps, port: () => EditorPort | null): ActionDeps {
  return {
    win,
    port,
    activate: (id) => void activateWindow(id),
    openWindow: (sql, title) => void openSqlWindow({ text: sql, title }),
    copy: (t) => copyText(t),
    connectionName: (r) => connectionName(r.connection),
  };
}

function Pane({ windowId, onGoTo, port }: OptimizerPaneProps) {
  const win = appDeps();
  const od = optimizerDeps(win);
  return createElement(OptimizerPane, {
    windowId,
    onGoTo,
    optimizer: od,
    actions: actionDeps(win, port),
    again: () => void startRun(od, windowId, port()),
    stop: () => stopRun(od),
    openDownload: () => openDownloadPage("optimizer"),
  });
}

export const optimizerService = {
  optimize(windowId: string, port: EditorPort | null, deps: WindowDeps): null {
    void startRun(optimizerDeps(deps), windowId, port);
    return null;
  },
  optimizerPane: Pane,
  useOptimizerRun: (windowId: string) => useRuns((s) => !!s.runs[windowId]),
};

let watching = false;
export function installOptimizer(): void {
  if (watching) return;
  watching = true;
  onWindowClosed((id) => clearRun({ win: appDeps() }, id));
}
