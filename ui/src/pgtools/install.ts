// The Backup/Restore window joins the shell: its window kind, its help topic
// and the Tools commands that open it or psql.
import { registerCommandOwner } from "../shell/services/commands";
import { registerWindowKind } from "../shell/main/WindowArea";
import { windowHelpTopics } from "../shell/services/extensions";
import { notify, setStatus, showError } from "../shell/services/messages";
import { activeConnection, addWindow, useWorkspace } from "../shell/services/windowManager";
import { appPgDeps } from "./deps";
import { openPsql } from "./flows";
import { objectActionStart, windowTitle, type PgToolStart } from "./logic";
import { HELP_TOPIC, PgToolWindow } from "./PgToolWindow";

/** Opens a new Backup/Restore window; answers its id. */
export function openPgToolWindow(start: PgToolStart, status?: string): string {
  const n = useWorkspace.getState().nextSqlWorksheetIndex;
  useWorkspace.setState({ nextSqlWorksheetIndex: n + 1 });
  const full: PgToolStart = { operation: start.operation ?? "backup", tables: start.tables ?? [], schemas: start.schemas ?? [] };
  const id = addWindow({ id: `pgtool-${n}`, kind: "pgTool", title: windowTitle(full), start: { ...full } });
  if (status) setStatus(status);
  return id;
}

/** The Object Browser's backup and restore actions. */
export function openFromObjectAction(
  action: "backup" | "restore",
  group: string,
  names: string[],
  schema?: string | null,
  currentSchema?: string | null,
): string {
  const { start, status } = objectActionStart(action, group, names, schema, currentSchema);
  return openPgToolWindow(start, status);
}

/** Adds a window kind's help topic in front of the topics other areas gave. */
export function addWindowHelpTopic(kind: string, topic: string): void {
  windowHelpTopics.register(kind, topic, `the ${kind} window`);
}

let installed = false;

export function installPgTools(): void {
  if (installed) return;
  installed = true;
  registerWindowKind("pgTool", PgToolWindow);
  addWindowHelpTopic("pgTool", HELP_TOPIC);
  registerCommandOwner(["tools.backup", "tools.restore"], (id) => {
    if (!activeConnection()) {
      notify.warning("Please connect to a database first.");
      return;
    }
    const operation = id === "tools.restore" ? "restore" : "backup";
    openPgToolWindow({ operation }, operation === "restore" ? "Restore" : "Backup");
  });
  registerCommandOwner("tools.psql", async () => {
    const connection = activeConnection();
    if (!connection) {
      notify.warning("Please connect to a database first.");
      return;
    }
    const deps = { ...appPgDeps(), error: showError };
    await openPsql(deps, connection, setStatus);
  });
}
