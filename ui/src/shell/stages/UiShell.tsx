// The application stage: owns the active connection, the title, global
// keys, command routing, the crash-report offer, the exit routine and the
// native window's close request and dropped files.
import { useCallback, useEffect, useRef } from "react";
import { call } from "../../commands/client";
import { currentWindow } from "../../platform/window";
import type { Connection } from "../../connection/model";
import { connectionLabel, sameIdentity } from "../../connection/model";
import { ConnectionManager } from "../../connection/ConnectionManager";
import * as connectionApi from "../../connection/api";
import { anyDialogOpen, choose, dialogsReady, showMessage } from "../services/dialogs";
import { shellExtensions, windowHelpTopics } from "../services/extensions";
import { installHelpKey } from "../services/helpTopics";
import { notify, setStatus, showError } from "../services/messages";
import { onCloseRequested, onDragDrop, destroyWindow } from "../services/nativeWindow";
import { prefs } from "../services/prefs";
import {
  activateWindow,
  activeConnection,
  activeWindow,
  listWindows,
  openSqlWindow,
  removeWindow,
  setWindowText,
  isMainWindow,
  updateWindow,
  useWorkspace,
  type WindowRecord,
} from "../services/windowManager";
import { useShell } from "../shellStore";
import { windowTitle } from "../title";
import { offerCrashReport } from "../crashOffer";
import { handleDrop } from "../droppedFiles";
import { reconnectAtStart, switchConnection, logOff } from "../connectionFlow";
import { onNativeCloseRequest, requestExit } from "../exit/exitRoutine";
import { installCommandContext, runCommand, type RouteContext } from "../services/commands";
import { exitDeps, flowDeps, killDeps } from "../shellDeps";
import { killSession } from "../sessionKill";
import { MainWindow } from "../main/MainWindow";
import { useModalFocus } from "../services/modalFocus";
import { installWindowKeyListener } from "../../commands/keyListener";
import { classificationOf } from "../main/classification";
import { commandCaption } from "../routing/commandCaption";
import { useAutoUpdateCheck } from "../../help/updateFlow";
import { HomePage, connectSaved } from "../../welcome/HomePage";
import { installProtection, productionGuard, unlockAfterServerRefusal } from "../protectionInstall";

const classification = (connectionId: string) =>
  shellExtensions().classification?.(connectionId) ?? classificationOf((k, c) => prefs().get(k, c), connectionId);

let crashOffered = false;


function routeContext(): RouteContext {
  const ext = shellExtensions();
  return {
    label: (id) => commandCaption(id, ext.commandLabel),
    setStatus,
    notify: (t) => notify.info(t),
    warn: (t) => notify.warning(t),
    showError,
    pref: (k) => prefs().get(k),
    setPref: (values) => void prefs().set(values, "user"),
    activeWindow,
    activeConnection,
    openSqlWindow: () => {
      const id = openSqlWindow({});
      return listWindows().find((w) => w.id === id)!;
    },
    openConnectionManager: (purpose) => useShell.setState({ openDialog: { kind: "connectionManager", purpose } }),
    logOff: () => logOff(flowDeps()),
    exit: () => requestExit(exitDeps(), {}),
    aiFeatureOff: ext.aiFeatureOff,
    debuggingWindow: ext.debuggingWindow,
    killSession: async () => {
      const c = activeConnection();
      if (c) await killSession(killDeps(), c);
    },
  };
}

// Commands may come before the shell is drawn (the crash offer, the Home page).
installCommandContext(routeContext);

/** A handle for the end-to-end tests, installed only when a driver runs the page. */
function installAutomationHandle(): () => void {
  if (!(navigator as Navigator & { webdriver?: boolean }).webdriver) return () => {};
  const host = {
    openWindow: (o: { sql?: string; title?: string; filePath?: string }) =>
      openSqlWindow({ text: o?.sql, title: o?.title, filePath: o?.filePath }),
    windows: () => listWindows().map((w) => ({ id: w.id, title: w.title, filePath: w.filePath ?? null, kind: w.kind })),
    activateWindow: (id: string) => activateWindow(id),
    closeWindow: (id: string) => removeWindow(id),
    setStatus: (t: string) => setStatus(t),
    runCommand: (id: string) => runCommand(id),
    /** Windows report their session state (transaction, edits, running). */
    reportWindowState: (id: string, patch: Partial<WindowRecord>) => updateWindow(id, patch),
    setWindowText: (id: string, text: string) => setWindowText(id, text),
    setWindowTitle: (id: string, title: string) => updateWindow(id, { title }),
    isMainWindow,
    openProgramUnit: (ref: { owner: string; name: string; type: string; signature?: string | null }, options?: { line?: number; readOnly?: boolean; reuse?: boolean }) =>
      shellExtensions().openProgramUnit?.(ref, options),
    /** The production guard: whether a statement may run on a connection. */
    guard: productionGuard,
    unlockAfterRefusal: unlockAfterServerRefusal,
  };
  const w = window as unknown as { __tazloShell?: typeof host };
  w.__tazloShell = host;
  return () => {
    if (w.__tazloShell === host) delete w.__tazloShell;
  };
}

export function UiShell({ initialConnection }: { initialConnection: Connection | null }) {
  const connection = useWorkspace((s) => s.connection);
  const openDialog = useShell((s) => s.openDialog);
  const unlocked = useShell((s) => {
    const at = connection ? s.unlocked.get(connection.id) : undefined;
    return !!at && !!connection && sameIdentity(at, connection);
  });
  const started = useRef(false);
  useAutoUpdateCheck();

  // connection at start: the one from the connection stage, or reconnect
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const deps = flowDeps();
    if (initialConnection) void switchConnection(deps, initialConnection);
    else
      void reconnectAtStart(deps, {
        lastUsedId: connectionApi.lastUsedConnectionId,
        load: connectionApi.loadConnections,
        connect: connectionApi.connectToDatabase,
      });
    if (!crashOffered) {
      crashOffered = true;
      void dialogsReady().then(() =>
        offerCrashReport({
          pref: (k) => prefs().get(k),
          call: (cmd, args) => call(cmd, args ?? {}),
          choose,
          ext: shellExtensions(),
          unavailable: (text) =>
            void showMessage({
              kind: "info",
              title: "Report a Problem",
              message: `The crash entry of the last run:\n\n${text}`,
            }),
        }),
      );
    }
  }, [initialConnection]);

  // window title
  useEffect(() => {
    const apply = () => {
      const c = useWorkspace.getState().connection;
      const cls = c ? classification(c.id) : null;
      const title = windowTitle(c, (k) => prefs().get(k, c?.id), cls?.label);
      if (document.title !== title) {
        document.title = title;
        currentWindow()
          .setTitle(title)
          .catch(() => {}); // the title is cosmetic
      }
    };
    apply();
    const offWs = useWorkspace.subscribe(apply);
    const offPrefs = prefs().subscribe(apply);
    return () => {
      offWs();
      offPrefs();
    };
  }, []);

  // global keys, F1, window host, close request, dropped files
  useEffect(() => {
    const ext = shellExtensions();
    const offKeys = installWindowKeyListener({
      run: (id) => {
        if (anyDialogOpen() || ext.overlayOpen?.()) return;
        void runCommand(id);
      },
    });
    const offHelp = installHelpKey(() => {
      const w = activeWindow();
      return w ? (windowHelpTopics.get(w.kind) ?? ext.windowHelpTopic?.(w.kind)) : undefined;
    });
    const offHost = installAutomationHandle();
    const offProtection = installProtection();
    const offs: (() => void)[] = [];
    let disposed = false;
    // A listener that arrives after the clean-up goes at once: a forgotten
    // close-request listener would keep the shell from closing the window.
    const keep = (off: () => void) => (disposed ? off() : offs.push(off));
    void onCloseRequested(() => {
      void onNativeCloseRequest(exitDeps()).then((mayClose) => {
        if (mayClose) void destroyWindow().catch(() => window.close()); // handled: the page closes itself when the window cannot be destroyed
      });
    }).then(keep);
    void onDragDrop((paths) =>
      void handleDrop({ pref: (k) => prefs().get(k), openSqlFile: ext.openSqlFile, setStatus, showError }, paths),
    ).then(keep);
    return () => {
      disposed = true;
      offKeys();
      offHelp();
      offHost();
      offProtection();
      offs.forEach((f) => f());
    };
  }, []);

  const run = useCallback((id: string) => void runCommand(id), []);

  const closeManager = () => useShell.setState({ openDialog: null });
  const onManagerConnected = async (c: Connection): Promise<boolean> => {
    const purpose = useShell.getState().openDialog?.purpose ?? "switch";
    if (purpose === "window") {
      const others = useWorkspace.getState().otherConnections;
      if (c.id !== useWorkspace.getState().connection?.id && !others.some((o) => o.id === c.id))
        useWorkspace.setState({ otherConnections: [...others, c] });
      const id = openSqlWindow({});
      updateWindow(id, { connectionId: c.id, connectionLabel: connectionLabel(c), followsActive: false });
      closeManager();
      return true;
    }
    // a switch the user called off leaves the manager open, with the profile as edited
    if (!(await switchConnection(flowDeps(), c))) return false;
    closeManager();
    return true;
  };

  return (
    <div className="tazlo-app" data-stage="app">
      <MainWindow
        connection={connection}
        runCommand={run}
        unlocked={unlocked}
        homePage={<HomePage run={run} rail connect={(id) => connectSaved(id, (c) => switchConnection(flowDeps(), c))} />}
        startPage={<HomePage run={run} connect={(id) => connectSaved(id, (c) => switchConnection(flowDeps(), c))} />}
      />
      {openDialog?.kind === "connectionManager" && (
        <ManagerDialog purpose={openDialog.purpose} onConnected={onManagerConnected} onClose={closeManager} />
      )}
    </div>
  );
}

/** Whether the workspace works on this profile: the active connection, another one, or a window's own. */
function connectionInUse(id: string): boolean {
  const ws = useWorkspace.getState();
  return ws.connection?.id === id || ws.otherConnections.some((o) => o.id === id) || ws.windows.some((w) => w.connectionId === id);
}

/** The Connection Manager over the main window, as a modal dialog. */
function ManagerDialog({
  purpose,
  onConnected,
  onClose,
}: {
  purpose?: string;
  onConnected(c: Connection): Promise<boolean>;
  onClose(): void;
}) {
  const overlay = useRef<HTMLDivElement>(null);
  // through the manager's own Close, which asks about unsaved edits and cancels a connect
  const close = () => overlay.current?.querySelector<HTMLButtonElement>("[data-action=close]")?.click();
  useModalFocus(overlay, close);
  return (
    <div
      ref={overlay}
      className="tazlo-overlay tazlo-dialog-overlay"
      onKeyDown={(e) => {
        if (e.key === "Escape" && !(document.activeElement instanceof HTMLTextAreaElement) && !anyDialogOpen()) {
          e.stopPropagation();
          close();
        }
      }}
    >
      <div className="tazlo-dialog tazlo-cm-dialog" role="dialog" aria-modal="true" aria-label="Connection Manager" style={{ width: 940, height: 600 }}>
        <ConnectionManager
          onConnected={onConnected}
          onClose={onClose}
          inUse={connectionInUse}
          connectText={purpose === "window" ? "Open SQL Window" : "Connect"}
        />
      </div>
    </div>
  );
}
