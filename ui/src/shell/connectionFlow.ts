// Connecting, switching connections, Log Off and reconnecting at start.
import type { Connection } from "../connection/model";
import { connectionLabel, connectionName, sameIdentity } from "../connection/model";
import type { ConfirmOptions, ChoiceOptions } from "./services/dialogs";
import type { ShellExtensions } from "./services/extensions";
import type { WindowRecord } from "./services/windowManager";
import { resolveTransactions, settleDataEditors, stopImports } from "./exit/settle";

export interface FlowDeps {
  pref(key: string, connectionId?: string | null): unknown;
  confirm(options: ConfirmOptions): Promise<boolean>;
  choose(options: ChoiceOptions): Promise<string | null>;
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
  ext: ShellExtensions;
  setStatus(text: string): void;
  notify(text: string): void;
  showError(error: unknown): void;
  // workspace
  windows(): WindowRecord[];
  active(): Connection | null;
  others(): Connection[];
  setActive(c: Connection | null): void;
  setOthers(list: Connection[]): void;
  updateWindows(ids: string[], patch: Partial<WindowRecord>): void;
  markDisconnected(ids: string[]): void;
  // shell state
  lastLoggedOffId(): string | null;
  setLastLoggedOff(id: string | null): void;
  setObjectGroups(groups: unknown[]): void;
  bumpConnectCounter(): void;
  removeUnlock(id: string): void;
}

/** Windows that work on a connection: their own, or following the active one. */
export function windowsOn(deps: FlowDeps, connectionId: string): WindowRecord[] {
  const activeId = deps.active()?.id ?? null;
  return deps.windows().filter((w) => (w.followsActive ? activeId === connectionId : w.connectionId === connectionId));
}

/** The steps after a connection became active. */
export async function onConnection(deps: FlowDeps, c: Connection): Promise<void> {
  deps.ext.revealPanel?.("objects");
  // with background loading off, connecting waits for the data dictionary
  if (deps.ext.loadDataDictionary && deps.pref("metadata.background", c.id) === false && deps.pref("metadata.refresh.onConnect", c.id) !== false) {
    deps.setStatus("Loading the data dictionary...");
    await deps.ext.loadDataDictionary(c);
  }
  deps.setStatus(`Connected to ${connectionName(c)}`);
  if (deps.ext.loadObjectGroups) {
    try {
      deps.setObjectGroups(await deps.ext.loadObjectGroups(c));
    } catch (e) {
      deps.setObjectGroups([]);
      deps.showError(e);
    }
  }
  const cls = deps.ext.classification?.(c.id);
  if (cls?.protected && deps.pref("security.production.warnOnConnect", c.id) !== false) {
    let text = `You are connected to a ${cls.label} database (${c.username ?? ""}@${c.database ?? ""}).`;
    if (deps.pref("security.production.readOnly", c.id) === true)
      text += "\n\nWorksheets are read-only until you unlock the connection.";
    deps.notify(text);
  }
}

export async function logOff(deps: FlowDeps): Promise<boolean> {
  const c = deps.active();
  if (!c) {
    deps.setStatus("No active connection");
    return false;
  }
  if (deps.pref("general.confirm.disconnect") !== false) {
    const label = connectionLabel(c) || "the active connection";
    const ok = await deps.confirm({
      message: `Log off ${label}? The windows stay open; their database sessions are closed.`,
      confirmText: "Log Off",
      cancelText: "Cancel",
      messageType: "confirm",
      dontShowAgainKey: "general.confirm.disconnect",
    });
    if (!ok) return false;
  }
  const verb = "log off";
  if (!(await stopImports(deps, c.id, verb))) return false;
  if (deps.ext.settleProgramUnits && !(await deps.ext.settleProgramUnits(verb, { close: false }))) return false;
  const mine = windowsOn(deps, c.id);
  if (!(await settleDataEditors(deps, mine))) return false;
  const answer = await resolveTransactions(deps, mine, verb, c.id);
  if (answer === null) return false;
  try {
    await deps.call("close_connection_sessions", { connectionId: c.id, commit: answer === "commit" });
  } catch (e) {
    deps.showError(e);
    return false;
  }
  deps.ext.resetAdvancedSearch?.();
  const ids = mine.map((w) => w.id);
  deps.markDisconnected(ids);
  deps.updateWindows(ids, { dataEditorEdits: false });
  deps.setLastLoggedOff(c.id);
  deps.ext.forgetDataDictionary?.(c.id);
  deps.setActive(null);
  deps.setObjectGroups([]);
  deps.ext.revealPanel?.("objects");
  deps.removeUnlock(c.id);
  deps.setStatus(`Logged off from ${connectionName(c)}. The windows stay open; Log On to work with the database again.`);
  return true;
}

/**
 * Makes `next` the active connection. Answers false when the user kept
 * the current one (the status then says so).
 */
export async function switchConnection(deps: FlowDeps, next: Connection): Promise<boolean> {
  const verb = "switch the connection";
  const notSwitched = () => {
    deps.setStatus("Connection not switched");
    return false;
  };
  const current = deps.active();
  if (!current) {
    const last = deps.lastLoggedOffId();
    if (last && last !== next.id && deps.ext.settleProgramUnits) {
      if (!(await deps.ext.settleProgramUnits(verb, { close: true }))) return notSwitched();
    }
  }
  const identityChanged = !current || current.id !== next.id || !sameIdentity(current, next);
  if (current && identityChanged) {
    if (!(await stopImports(deps, current.id, verb))) return notSwitched();
    if (deps.ext.confirmObjectCodeOnSwitch && !(await deps.ext.confirmObjectCodeOnSwitch(current, next))) return notSwitched();
    if (deps.ext.settleProgramUnits && !(await deps.ext.settleProgramUnits(verb, { close: true }))) return notSwitched();
    const mine = windowsOn(deps, current.id);
    const answer = await resolveTransactions(deps, mine, verb, current.id);
    if (answer === null) {
      deps.setStatus("Connection not switched: the current sessions have uncommitted changes");
      return false;
    }
    try {
      await deps.call("close_connection_sessions", { connectionId: current.id, commit: answer === "commit" });
    } catch (e) {
      deps.showError(e);
    }
    deps.markDisconnected(mine.map((w) => w.id));
    // the old connection stays open while a window works on it with a connection of its own
    const stillUsed = deps.windows().some((w) => !w.followsActive && w.connectionId === current.id);
    const others = deps.others().filter((o) => o.id !== next.id && o.id !== current.id);
    deps.setOthers(stillUsed ? [...others, current] : others);
  } else {
    deps.setOthers(deps.others().filter((o) => o.id !== next.id));
  }
  deps.setActive(next);
  deps.setLastLoggedOff(null);
  const lost = deps
    .windows()
    .filter((w) => w.followsActive && w.lost)
    .map((w) => w.id);
  if (lost.length) deps.markDisconnected(lost);
  if (identityChanged && current) {
    deps.removeUnlock(next.id);
    deps.ext.reloadDataDictionary?.(next);
  }
  deps.bumpConnectCounter();
  await onConnection(deps, next);
  return true;
}

/** Connects the last used connection at start, when that is wanted. */
export async function reconnectAtStart(
  deps: FlowDeps,
  io: {
    lastUsedId(): string | null;
    load(): Promise<Connection[]>;
    connect(c: Connection): Promise<unknown>;
  },
): Promise<boolean> {
  if (deps.pref("general.startup.reconnect") !== true) return false;
  const id = io.lastUsedId();
  if (!id) return false;
  try {
    const list = await io.load();
    const c = list.find((x) => x.id === id);
    if (!c) return false;
    deps.setStatus(`Reconnecting to ${connectionName(c)}…`);
    deps.setStatus(`Connecting to ${connectionLabel(c) || connectionName(c)}…`);
    await io.connect(c);
    return switchConnection(deps, c);
  } catch (e) {
    deps.setStatus("Reconnect failed");
    deps.showError(e);
    return false;
  }
}
