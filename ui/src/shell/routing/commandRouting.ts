// Every command id from menus, ribbon, Home page, palette and keys goes
// through `routeCommand`. Commands of areas that are not there yet say so.
import type { Connection } from "../../connection/model";
import type { WindowRecord } from "../services/windowManager";
import { setLastCommand } from "../errorLog";
import { typedKeysArrived } from "../../platform/typedKeys";

export type Handler = (id: string) => unknown | Promise<unknown>;

/** Handlers of later areas, by command id. */
const owners = new Map<string, Handler>();
/** Handlers of open windows: answer true when they took the command. */
const windowHandlers = new Map<string, (id: string) => boolean | Promise<boolean>>();

export function registerCommandOwner(ids: string | string[], handler: Handler): () => void {
  const list = Array.isArray(ids) ? ids : [ids];
  for (const id of list) owners.set(id, handler);
  return () => {
    for (const id of list) if (owners.get(id) === handler) owners.delete(id);
  };
}

export function registerWindowCommands(windowId: string, handler: (id: string) => boolean | Promise<boolean>): () => void {
  windowHandlers.set(windowId, handler);
  return () => {
    if (windowHandlers.get(windowId) === handler) windowHandlers.delete(windowId);
  };
}

let lastCommand: string | null = null;

/** The command routed last (named in the message about long tasks). */
export function lastCommandId(): string | null {
  return lastCommand;
}

export interface RouteContext {
  label(id: string): string;
  setStatus(text: string): void;
  notify(text: string): void;
  warn(text: string): void;
  showError(error: unknown): void;
  pref(key: string): unknown;
  setPref(values: Record<string, unknown>): void;
  activeWindow(): WindowRecord | null;
  activeConnection(): Connection | null;
  openSqlWindow(): WindowRecord;
  openConnectionManager(purpose: "switch" | "window"): void;
  logOff(): Promise<unknown>;
  exit(): Promise<unknown>;
  /** The feature name when an AI command's feature is turned off. */
  aiFeatureOff?(id: string): string | null;
  killSession(): Promise<void>;
}

const NEEDS_CONNECTION_TOOLS = new Set([
  "session.manager",
  "tools.queryBuilder",
  "session.erDiagram",
  "session.schemaCompare",
  "tools.notifications",
  "tools.privileges",
  "tools.exportTables",
  "tools.importTables",
  "tools.backup",
  "tools.restore",
  "tools.psql",
]);

const EDITOR_ACTIONS = new Set([
  "edit.undo",
  "edit.redo",
  "edit.copy",
  "edit.cut",
  "edit.paste",
  "edit.clear",
  "edit.findReplace",
]);

// Commands that take the editor's text: they wait for keys typed just before
// them, so a click right after typing acts on the text as it is on screen.
const READS_TYPED_TEXT = new Set([
  "session.run",
  "editor.runStatement",
  "editor.runSelection",
  "editor.runAll",
  "editor.runScript",
  "editor.autotrace",
  "editor.explainPlan",
  "editor.explainAnalyze",
  "editor.optimizeAi",
  "editor.compile",
  "editor.convertToReport",
  "editor.convertToLookupForm",
  "editor.formatDocument",
  "editor.formatStatement",
  "editor.formatSelection",
  "editor.formatCaseOnly",
  "file.save",
  "file.saveAs",
  "file.saveAll",
  "file.addToTemplates",
  "file.duplicate",
  "file.print",
  "programUnit.compile",
  "programUnit.save",
  "programUnit.saveToFile",
  "programUnit.run",
  "programUnit.debug",
  "programUnit.profile",
]);

const SQL_KINDS = new Set(["sql"]);
const RUNNABLE_KINDS = new Set(["sql", "programUnit", "plsqlTest"]);

function notAvailable(ctx: RouteContext, id: string) {
  ctx.setStatus(`${ctx.label(id)} is not available yet.`);
}

async function toWindow(id: string, w: WindowRecord | null): Promise<boolean> {
  if (!w) return false;
  const h = windowHandlers.get(w.id);
  return h ? Boolean(await h(id)) : false;
}

async function toOwner(ctx: RouteContext, id: string): Promise<void> {
  const owner = owners.get(id);
  if (owner) await owner(id);
  else notAvailable(ctx, id);
}

/** Routes one command id. Failures of the action are shown, never thrown. */
export async function routeCommand(ctx: RouteContext, id: string): Promise<void> {
  lastCommand = id;
  setLastCommand(id);
  try {
    await route(ctx, id);
  } catch (e) {
    ctx.showError(e);
  }
}

async function route(ctx: RouteContext, id: string): Promise<void> {
  if (READS_TYPED_TEXT.has(id)) await typedKeysArrived();
  const feature = ctx.aiFeatureOff?.(id);
  if (feature) {
    ctx.setStatus(`${feature} is turned off (Preferences › Code Completion › AI Tools › Features).`);
    return;
  }
  const w = ctx.activeWindow();
  const isSql = !!w && SQL_KINDS.has(w.kind);

  if (id.startsWith("programUnit.")) {
    if (!(w && (w.kind === "programUnit" || w.kind === "plsqlTest") && (await toWindow(id, w))))
      ctx.setStatus(`${ctx.label(id)}: open a procedure, function or package first`);
    return;
  }
  if (EDITOR_ACTIONS.has(id)) {
    if (!(isSql && (await toWindow(id, w)))) ctx.setStatus("Open a SQL Window first");
    return;
  }
  if (id === "editor.convertToReport") return toOwner(ctx, id);
  if (id.startsWith("editor.") || id.startsWith("monaco.")) {
    if (!(w && (await toWindow(id, w)))) ctx.setStatus(`${ctx.label(id)}: open a SQL worksheet first`);
    return;
  }
  if (NEEDS_CONNECTION_TOOLS.has(id) && !ctx.activeConnection()) {
    ctx.warn("Please connect to a database first.");
    return;
  }

  switch (id) {
    case "edit.showSpecialCharacters": {
      const on = ctx.pref("editor.showWhitespace") !== true;
      ctx.setPref({ "editor.showWhitespace": on });
      ctx.setStatus(on ? "Whitespace markers shown" : "Whitespace markers hidden");
      return;
    }
    case "session.cancel":
      if (!(w && (await toWindow(id, w)))) ctx.setStatus("No statement is running");
      return;
    case "app.commandPalette":
      if (isSql && (await toWindow(id, w))) return;
      return toOwner(ctx, id);
    case "file.addToTemplates":
    case "file.duplicate":
    case "file.toggleReadOnlyFile":
      if (!isSql) {
        ctx.setStatus(id === "file.addToTemplates" ? "Open a SQL Window to add its text to the templates" : "Open a SQL Window first");
        return;
      }
      if (!(await toWindow(id, w))) await toOwner(ctx, id);
      return;
    case "connection.manager":
      ctx.openConnectionManager("switch");
      ctx.setStatus("Connection Manager opened");
      return;
    case "connection.logOff":
      await ctx.logOff();
      return;
    case "file.newSql": {
      if (owners.has(id)) return toOwner(ctx, id);
      const rec = ctx.openSqlWindow();
      ctx.setStatus(`${rec.title} opened`);
      return;
    }
    case "file.newSqlOnConnection":
      ctx.openConnectionManager("window");
      return;
    case "connection.windowConnection":
      if (!isSql) {
        ctx.setStatus("Open a SQL Window to choose its connection");
        return;
      }
      if (!(await toWindow(id, w))) await toOwner(ctx, id);
      return;
    case "session.run":
      if (w && RUNNABLE_KINDS.has(w.kind) && (await toWindow(id, w))) return;
      if (!w || !RUNNABLE_KINDS.has(w.kind)) {
        ctx.notify("Open a SQL Window before running SQL.");
        ctx.setStatus("No SQL Window");
        return;
      }
      return notAvailable(ctx, id);
    case "view.lookClassic":
    case "view.lookFluent":
      ctx.setPref({ "appearance.ui.look": id === "view.lookClassic" ? "classic" : "fluent" });
      return;
    case "session.kill":
      if (!ctx.activeConnection()) {
        ctx.warn("Please connect to a database first.");
        return;
      }
      await ctx.killSession();
      return;
    case "file.print":
      if (w && (w.kind === "sql" || w.kind === "programUnit") && (await toWindow(id, w))) return;
      if (!w || (w.kind !== "sql" && w.kind !== "programUnit")) {
        ctx.notify(
          "Open a SQL Window or a program unit to print. Result grids print from their menu (Export › Print…), reports from their toolbar.",
        );
        return;
      }
      return notAvailable(ctx, id);
    case "app.exit":
      await ctx.exit();
      return;
    case "file.save":
    case "file.saveAs":
      if (w && (await toWindow(id, w))) return;
      return toOwner(ctx, id);
    default:
      // everything else belongs to an area that registers itself: panels,
      // layouts, tool windows, files, git, tests, help, preferences
      if (owners.has(id)) return toOwner(ctx, id);
      if (KNOWN_ELSEWHERE.has(id)) return notAvailable(ctx, id);
      ctx.setStatus(`Command: ${id}`);
  }
}

/** Ids of the routing table whose owners are other areas. */
export const KNOWN_ELSEWHERE = new Set([
  "file.preferences",
  "view.saveLayout",
  "view.resetLayout",
  "app.commandPalette",
  "file.open",
  "file.recent",
  "file.reopenClosed",
  "file.saveAll",
  "file.save",
  "file.saveAs",
  "edit.recallStatements",
  "editor.convertToReport",
  "file.close",
  "file.closeOthers",
  "file.closeLeft",
  "file.closeRight",
  "file.closeAll",
  "view.objectBrowser",
  "view.templates",
  "view.files",
  "view.windows",
  "view.assistant",
  "view.reports",
  "file.newReport",
  "file.openReport",
  "file.newDashboard",
  "file.openDashboard",
  "view.tileHorizontally",
  "view.tileVertically",
  "view.tileCascade",
  "view.tileTabs",
  "view.fullScreen",
  "session.manager",
  "tools.queryBuilder",
  "session.erDiagram",
  "session.schemaCompare",
  "search.advanced",
  "tools.notifications",
  "tools.privileges",
  "tools.tasks",
  "tools.exportTables",
  "tools.importTables",
  "tools.backup",
  "tools.restore",
  "tools.psql",
  "tools.mcp",
  "git.commit",
  "git.compareWithHead",
  "git.fileHistory",
  "git.pull",
  "git.push",
  "tools.compareFiles",
  "help.welcome",
  "help.userManual",
  "help.checkUpdates",
  "help.feedback",
  "help.reportProblem",
  "help.about",
]);
