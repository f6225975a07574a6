// The real services behind the dependency objects of the flows.
import { call } from "../commands/client";
import { currentWindow } from "../platform/window";
import type { Connection } from "../connection/model";
import { choose, confirm, pickFromList } from "./services/dialogs";
import { shellExtensions } from "./services/extensions";
import { notify, setStatus, showError } from "./services/messages";
import { prefs } from "./services/prefs";
import {
  listWindows,
  markDisconnected,
  removeWindow,
  updateWindow,
  useWorkspace,
} from "./services/windowManager";
import { removeUnlock, useShell } from "./shellStore";
import { requestExit, type ExitDeps } from "./exit/exitRoutine";
import type { FlowDeps } from "./connectionFlow";
import type { KillDeps } from "./sessionKill";
import { classificationOf } from "./main/classification";
import { revealPanel } from "./docking/dockStore";

const errorText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

export function exitDeps(): ExitDeps {
  return {
    pref: (k, c) => prefs().get(k, c),
    confirm,
    choose,
    ext: shellExtensions(),
    call: (cmd, args) => call(cmd, args),
    windows: listWindows,
    activeConnection: () => useWorkspace.getState().connection,
    otherConnections: () => useWorkspace.getState().otherConnections,
    markDisconnected,
    removeWindow,
    showError: (t) => showError(t),
    // destroy: `close` would come back as a close request
    closeNativeWindow: () => currentWindow().destroy(),
    closePageWindow: () => window.close(),
  };
}

/** The exit routine with an update to install (the update check calls it). */
export function exitForUpdate(update: { install(): Promise<void>; restart(): Promise<void> }): Promise<boolean> {
  return requestExit(exitDeps(), { update });
}

export function flowDeps(): FlowDeps {
  return {
    pref: (k, c) => prefs().get(k, c),
    confirm,
    choose,
    call: (cmd, args) => call(cmd, args),
    ext: {
      ...shellExtensions(),
      revealPanel: (panel: string) => (shellExtensions().revealPanel ?? ((p: string) => revealPanel(p as never)))(panel),
      classification: (id: string) =>
        shellExtensions().classification?.(id) ?? classificationOf((k, c) => prefs().get(k, c), id),
    },
    setStatus,
    notify: (t) => notify.warning(t),
    showError: (e) => showError(errorText(e)),
    windows: listWindows,
    active: () => useWorkspace.getState().connection,
    others: () => useWorkspace.getState().otherConnections,
    setActive: (c: Connection | null) => useWorkspace.setState({ connection: c }),
    setOthers: (list) => useWorkspace.setState({ otherConnections: list }),
    updateWindows: (ids, patch) => ids.forEach((id) => updateWindow(id, patch)),
    markDisconnected,
    lastLoggedOffId: () => useShell.getState().lastLoggedOffId,
    setLastLoggedOff: (id) => useShell.setState({ lastLoggedOffId: id }),
    setObjectGroups: (groups) => useShell.setState({ objectGroups: groups }),
    bumpConnectCounter: () => useShell.setState((s) => ({ connectCounter: s.connectCounter + 1 })),
    removeUnlock,
  };
}

export function killDeps(): KillDeps {
  return {
    call: (cmd, args) => call(cmd, args),
    pick: pickFromList,
    confirm,
    setStatus,
    notify: (t) => notify.info(t),
    showError: (e) => showError(errorText(e)),
    ext: shellExtensions(),
  };
}
