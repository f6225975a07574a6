// The Export/Import Tables window joins the shell: its window kind and help
// topic, the Tools commands and the Object Browser's Export Tables action.
import { registerObjectWindow } from "../catalogue/install";
import { registerCommandOwner } from "../shell/routing/commandRouting";
import { registerWindowKind } from "../shell/main/WindowArea";
import { extendShell, shellExtensions } from "../shell/services/extensions";
import { notify, setStatus } from "../shell/services/messages";
import { activeConnection, addWindow, useWorkspace } from "../shell/services/windowManager";
import { addWindowHelpTopic } from "../pgtools/install";
import { HELP_TOPIC, windowTitle, type TransferStart } from "./logic";
import { runningScripts, stopScripts } from "./script";
import { TransferWindow } from "./TransferWindow";

/** Opens a new Export/Import Tables window; answers its id. */
export function openTransferWindow(start: TransferStart, status?: string): string {
  const n = useWorkspace.getState().nextSqlWorksheetIndex;
  useWorkspace.setState({ nextSqlWorksheetIndex: n + 1 });
  const id = addWindow({ id: `transfer-${n}`, kind: "tableTransfer", title: windowTitle(start), start: { ...start } });
  if (status) setStatus(status);
  return id;
}

/** The object action on tables: the chosen ones, or every table of the schema. */
export function exportTablesStart(names: string[], schema?: string | null): { start: TransferStart; status: string } {
  const tables = names.filter(Boolean);
  if (tables.length)
    return {
      start: { operation: "export", mode: "tables", owner: schema ?? undefined, tables },
      status: tables.length === 1 ? `Export ${tables[0]}` : `Export ${tables.length} tables`,
    };
  return { start: { operation: "export", mode: "schemas", owner: schema ?? undefined }, status: `Export the tables of ${schema || "your schema"}` };
}

/** Imports that are running, of this window and of others that installed theirs first. */
function chainImportHooks(): void {
  const ext = shellExtensions();
  const beforeList = ext.runningImports;
  const beforeStop = ext.stopImports;
  extendShell({
    runningImports: (id) => [...(beforeList?.(id) ?? []), ...runningScripts(id)],
    stopImports: async (id) => {
      await Promise.all([beforeStop?.(id), stopScripts(id)]);
    },
  });
}

let installed = false;

export function installTransfer(): void {
  if (installed) return;
  installed = true;
  registerWindowKind("tableTransfer", TransferWindow);
  addWindowHelpTopic("tableTransfer", HELP_TOPIC);
  chainImportHooks();
  registerCommandOwner(["tools.exportTables", "tools.importTables"], (id) => {
    if (!activeConnection()) {
      notify.warning("Please connect to a database first.");
      return;
    }
    const operation = id === "tools.importTables" ? "import" : "export";
    openTransferWindow({ operation }, operation === "import" ? "Import Tables" : "Export Tables");
  });
  registerObjectWindow("exportTables", (_c, r) => {
    const names = r.selected?.length ? r.selected.map((i) => i.name) : [r.name];
    const { start, status } = exportTablesStart(r.group === "tables" ? names : [], r.schema ?? null);
    openTransferWindow(start, status);
  });
}
