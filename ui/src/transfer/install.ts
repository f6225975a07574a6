// The Export/Import Tables window joins the shell: its window kind and help
// topic, the Tools commands and the Object Browser's Export Tables action.
import { Channel } from "../platform/core";
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { call } from "../commands/client";
import { objectActions, registerObjectWindow } from "../catalogue/install";
import { openFileDialog } from "../shell/services/desktop";
import { pref } from "../shell/services/prefs";
import { showError } from "../shell/services/messages";
import type { Connection } from "../connection/model";
import { ImportHost } from "./ImportDialogs";
import { importCsv, runningImports as runningCsv, stopImports as stopCsv, type ImportDeps } from "./imports";
import { registerCommandOwner } from "../shell/services/commands";
import { registerWindowKind } from "../shell/main/WindowArea";
import { importJobs, shellExtensions } from "../shell/services/extensions";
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
  importJobs.register("scripts", { running: runningScripts, stop: stopScripts }, "script imports");
  importJobs.register("csv", { running: runningCsv, stop: stopCsv }, "file imports");
}

function importDeps(): ImportDeps {
  return {
    call: (command, args) => call(command, args),
    pref: (key, id) => pref(key, id),
    openDialog: (o) => openFileDialog(o),
    guard: async (c, sql) => (shellExtensions().guard ? shellExtensions().guard!(c, sql, { windowTitle: "Import Data" }) : true),
    setStatus,
    error: showError,
    reloadTables: () => void objectActions().perform({ action: "refresh", group: "tables", name: "" }),
    now: () => Date.now(),
    channel: (onRecord) => new Channel(onRecord),
  };
}

async function tablesOfCurrentSchema(c: Connection): Promise<string[]> {
  const sql = "select c.relname from pg_class c where c.relnamespace = current_schema()::regnamespace and c.relkind in ('r', 'p', 'v', 'm', 'f') order by 1";
  const r = await call<{ results: { rows: (string | null)[][] }[] }>("execute_query", { connection: c, sql, binds: {}, maxRows: 100000 });
  return (r.results[0]?.rows ?? []).map((x) => x[0] ?? "");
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
  // Export Data… of one table or view: the export window on that object
  registerObjectWindow("exportData", (_c, r) => {
    if (r.group !== "tables" && r.group !== "views" && r.group !== "materializedViews") return false;
    const { start, status } = exportTablesStart([r.name], r.schema ?? null);
    openTransferWindow(start, status);
  });
  registerObjectWindow("importData", (c, r) => {
    if (r.group !== "tables") return false;
    void importCsv(importDeps(), c, { table: r.name });
  });
  registerObjectWindow("importNewTable", (c) => {
    void (async () => importCsv(importDeps(), c, { existingTables: await tablesOfCurrentSchema(c).catch(() => []) }))(); // handled: without the list no table is offered to append to
  });
  const host = document.createElement("div");
  host.id = "tazlo-csv-imports";
  document.body.insertBefore(host, document.body.firstChild);
  createRoot(host).render(createElement(ImportHost));
}
