// The exit routine: settle windows, ask once about open transactions, close
// every open connection's sessions, then close the window. Only one routine
// runs at a time; a second request joins the one under way.
import type { Connection } from "../../connection/model";
import { connectionName } from "../../connection/model";
import type { WindowRecord } from "../services/windowManager";
import {
  resolveTransactions,
  settleDataEditors,
  settleReports,
  stopImports,
  type SettleDeps,
} from "./settle";

export interface ExitDeps extends SettleDeps {
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
  windows(): WindowRecord[];
  activeConnection(): Connection | null;
  otherConnections(): Connection[];
  markDisconnected(windowIds: string[]): void;
  removeWindow(id: string): void;
  showError(text: string): void;
  closeNativeWindow(): Promise<void>;
  closePageWindow(): void;
}

export interface ExitOptions {
  /** An update is installed and the application restarted instead of a plain exit. */
  update?: { install(): Promise<void>; restart(): Promise<void> };
}

let exiting = false;
let underWay: Promise<boolean> | null = null;

/** Set once the routine has finished its checks; the close request looks at it. */
export function isExiting(): boolean {
  return exiting;
}

export function setExiting(value: boolean): void {
  exiting = value;
}

/** For tests: forget a routine left hanging. */
export function resetExitState(): void {
  exiting = false;
  underWay = null;
}

function text(e: unknown): string {
  return typeof e === "string" ? e : e instanceof Error ? e.message : String(e);
}

/**
 * Runs the exit routine, or joins the one already under way. Answers true
 * when the window is being closed, false when the user stopped it.
 */
export function requestExit(deps: ExitDeps, options: ExitOptions = {}): Promise<boolean> {
  if (underWay) return underWay;
  underWay = runExit(deps, options).finally(() => {
    underWay = null;
  });
  return underWay;
}

async function runExit(deps: ExitDeps, options: ExitOptions): Promise<boolean> {
  const { update } = options;
  // 1. confirm
  if (!update && deps.pref("general.confirm.exit") !== false) {
    const ok = await deps.confirm({
      message: "Are you sure you want to exit Tazlo IDE?",
      confirmText: "Exit",
      cancelText: "Cancel",
      messageType: "confirm",
      dontShowAgainKey: "general.confirm.exit",
    });
    if (!ok) return false;
  }
  // 2. program units and test windows
  if (deps.ext.settleProgramUnits && !(await deps.ext.settleProgramUnits("exit", { close: false }))) return false;
  // 3. reports and dashboards
  if (!(await settleReports(deps, deps.windows()))) return false;
  // 4. unsaved SQL windows
  let discarded: string[] = [];
  const sqlAnswer = await settleSqlWindows(deps);
  if (!sqlAnswer.ok) return false;
  discarded = sqlAnswer.discarded;
  // 5. data editors
  if (!(await settleDataEditors(deps, deps.windows()))) return false;
  // 6. connections
  const active = deps.activeConnection();
  const connections = [...(active ? [active] : []), ...deps.otherConnections().filter((c) => c.id !== active?.id)];
  if (connections.length > 0) {
    if (active && !(await stopImports(deps, active.id, "exit"))) return false;
    const answer = await resolveTransactions(deps, deps.windows(), "exit", active?.id);
    if (answer === null) return false;
    const commit = answer === "commit";
    // Every connection is closed with the chosen answer, even after one
    // fails, so no other connection's work is silently rolled back.
    const failures: { connection: Connection; error: string }[] = [];
    for (const c of connections) {
      try {
        await deps.call("close_connection_sessions", { connectionId: c.id, commit });
      } catch (e) {
        failures.push({ connection: c, error: text(e) });
      }
    }
    const failed = new Set(failures.map((f) => f.connection.id));
    deps.markDisconnected(
      deps
        .windows()
        .filter((w) => {
          const id = w.followsActive ? active?.id : w.connectionId;
          return id != null && connections.some((c) => c.id === id) && !failed.has(id);
        })
        .map((w) => w.id),
    );
    if (failures.length > 0) {
      const errors =
        failures.length === 1
          ? failures[0].error
          : failures.map((f) => `${connectionName(f.connection)}: ${f.error}`).join("\n\n");
      const go = await deps.confirm({
        message: `The changes could not be committed:\n\n${errors}\n\nIf the connection was lost, the database has already rolled them back. Exit anyway?`,
        confirmText: "Exit",
        cancelText: "Cancel",
        messageType: "warning",
      });
      if (!go) return false;
    }
  }
  // 7. windows answered "Don't save": close those without a file, revert the others
  for (const id of discarded) {
    const w = deps.windows().find((x) => x.id === id);
    if (!w) continue;
    if (!w.filePath) deps.removeWindow(id);
    else deps.ext.revertWindow?.(id);
  }
  // 8. recovery data and session marker
  await endRun(deps);
  setExiting(true);
  // 9. update
  if (update) {
    try {
      await update.install();
      await update.restart();
      return true;
    } catch (e) {
      setExiting(false);
      deps.showError(`The update could not be installed: ${text(e)}`);
      return false;
    }
  }
  // 10. close
  try {
    await deps.closeNativeWindow();
  } catch {
    deps.closePageWindow();
  }
  return true;
}

async function settleSqlWindows(deps: ExitDeps): Promise<{ ok: boolean; discarded: string[] }> {
  const modified = deps.windows().filter((w) => w.kind === "sql" && w.modified);
  if (deps.ext.settleSqlWindows) return deps.ext.settleSqlWindows(deps.windows(), "exit");
  // Unasked windows are not discarded: the recovery data keeps them.
  if (modified.length === 0 || deps.pref("general.confirm.modified") === false) return { ok: true, discarded: [] };
  // Without the SQL area there is nothing that can save: discard or keep.
  const discarded: string[] = [];
  for (const w of modified) {
    const answer = await deps.choose({
      message: `${w.title} has unsaved changes.`,
      messageType: "warning",
      choices: [
        { id: "discard", label: "Don't save" },
        { id: "cancel", label: "Cancel", variant: "primary" },
      ],
    });
    if (answer !== "discard") return { ok: false, discarded: [] };
    discarded.push(w.id);
  }
  return { ok: true, discarded };
}

/** Writes the recovery data and removes the session marker (failures logged). */
export async function endRun(deps: Pick<ExitDeps, "ext">): Promise<void> {
  try {
    await deps.ext.writeRecovery?.();
  } catch (e) {
    console.error("[Tazlo IDE] Recovery data could not be written", e);
  }
  try {
    await deps.ext.removeSessionMarker?.();
  } catch (e) {
    console.error("[Tazlo IDE] Session marker could not be removed", e);
  }
}

/**
 * The system ends the program (SIGTERM): nobody can be asked. What is unsaved
 * goes into the recovery data, and the session marker stays only then, so the
 * next start offers it back; a run with nothing unsaved ends as a normal one.
 */
export async function endForSystem(deps: Pick<ExitDeps, "ext" | "windows">): Promise<void> {
  setExiting(true);
  const unsaved = deps.windows().some((w) => w.modified);
  try {
    await deps.ext.writeRecovery?.();
  } catch (e) {
    console.error("[Tazlo IDE] Recovery data could not be written", e);
  }
  if (unsaved) return;
  try {
    await deps.ext.removeSessionMarker?.();
  } catch (e) {
    console.error("[Tazlo IDE] Session marker could not be removed", e);
  }
}

/**
 * The native close request: while no exit has finished its checks, the
 * request runs the exit routine instead; afterwards the window may close.
 * Answers whether the window may close now.
 */
export async function onNativeCloseRequest(deps: ExitDeps): Promise<boolean> {
  if (!isExiting()) {
    void requestExit(deps);
    return false;
  }
  await endRun(deps);
  return true;
}
