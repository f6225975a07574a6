// The command service: every command id from menus, ribbon, Home page,
// palette and keys goes through `runCommand`. Areas own commands and open
// windows take theirs by registering here; commands of areas that are not
// there yet say so.
import type { Connection } from "../../connection/model";
import { commandById, DEBUGGER_COMMANDS } from "../../commands/registry";
import type { WindowRecord } from "./windowManager";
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
  /** The window whose debug session is under way, if any: the debugger's commands go there. */
  debuggingWindow?(): string | null;
  killSession(): Promise<void>;
}

let context: (() => RouteContext) | null = null;

/** The shell gives the context commands run in; until then commands wait for nothing and do nothing. */
export function installCommandContext(make: () => RouteContext): () => void {
  context = make;
  return () => {
    if (context === make) context = null;
  };
}

/** Runs a command by id: the one entry for menus, ribbon, keys and every area. */
export function runCommand(id: string): Promise<void> {
  return context ? routeCommand(context(), id) : Promise.resolve();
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
// Those that run what the text says and leave it as it is go on at once from
// a key's own handler (every key typed before that key is in), where one that
// writes the text (a save ends it with a line break) still waits, so that
// keys typed on behind it come before its change.
const RUNS_TYPED_TEXT = new Set([
  "session.run",
  "editor.runStatement",
  "editor.runSelection",
  "editor.runAll",
  "editor.runScript",
  "editor.autotrace",
  "editor.explainPlan",
  "editor.explainAnalyze",
]);
const READS_TYPED_TEXT = new Set([
  ...RUNS_TYPED_TEXT,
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

async function toWindowId(id: string, windowId: string): Promise<boolean> {
  const h = windowHandlers.get(windowId);
  return h ? Boolean(await h(id)) : false;
}

function toWindow(id: string, w: WindowRecord | null): Promise<boolean> {
  return w ? toWindowId(id, w.id) : Promise.resolve(false);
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

type Route = (ctx: RouteContext, id: string, w: WindowRecord | null) => Promise<void> | void;

const isSqlWindow = (w: WindowRecord | null): w is WindowRecord => !!w && SQL_KINDS.has(w.kind);
const isUnitWindow = (w: WindowRecord | null) => !!w && (w.kind === "programUnit" || w.kind === "plsqlTest");

/** A command for the active SQL window; without one the status says what to open. */
function sqlWindowFirst(message: string): Route {
  return async (ctx, id, w) => {
    if (!isSqlWindow(w)) {
      ctx.setStatus(message);
      return;
    }
    if (!(await toWindow(id, w))) await toOwner(ctx, id);
  };
}

const chooseLook: Route = (ctx, id) => ctx.setPref({ "appearance.ui.look": id === "view.lookClassic" ? "classic" : "fluent" });

/** The active window of any kind first, else the area that owns the command. */
const windowFirst: Route = async (ctx, id, w) => {
  if (w && (await toWindow(id, w))) return;
  return toOwner(ctx, id);
};

/** Commands the shell answers itself; everything else goes to the area that owns it. */
const ROUTES = new Map<string, Route>(Object.entries({
  "edit.showSpecialCharacters": (ctx) => {
    const on = ctx.pref("editor.showWhitespace") !== true;
    ctx.setPref({ "editor.showWhitespace": on });
    ctx.setStatus(on ? "Whitespace markers shown" : "Whitespace markers hidden");
  },
  "session.cancel": async (ctx, id, w) => {
    if (!(w && (await toWindow(id, w)))) ctx.setStatus("No statement is running");
  },
  "app.commandPalette": async (ctx, id, w) => {
    if (isSqlWindow(w) && (await toWindow(id, w))) return;
    return toOwner(ctx, id);
  },
  "file.addToTemplates": sqlWindowFirst("Open a SQL Window to add its text to the templates"),
  "file.duplicate": sqlWindowFirst("Open a SQL Window first"),
  "file.toggleReadOnlyFile": sqlWindowFirst("Open a SQL Window first"),
  "connection.windowConnection": sqlWindowFirst("Open a SQL Window to choose its connection"),
  "connection.manager": (ctx) => {
    ctx.openConnectionManager("switch");
    ctx.setStatus("Connection Manager opened");
  },
  "connection.logOff": async (ctx) => void (await ctx.logOff()),
  "file.newSql": (ctx, id) => {
    if (owners.has(id)) return toOwner(ctx, id);
    const rec = ctx.openSqlWindow();
    ctx.setStatus(`${rec.title} opened`);
  },
  "file.newSqlOnConnection": (ctx) => ctx.openConnectionManager("window"),
  "session.run": async (ctx, id, w) => {
    if (w && RUNNABLE_KINDS.has(w.kind) && (await toWindow(id, w))) return;
    if (!w || !RUNNABLE_KINDS.has(w.kind)) {
      ctx.notify("Open a SQL Window before running SQL.");
      ctx.setStatus("No SQL Window");
      return;
    }
    notAvailable(ctx, id);
  },
  "view.lookClassic": chooseLook,
  "view.lookFluent": chooseLook,
  "session.kill": async (ctx) => {
    if (!ctx.activeConnection()) {
      ctx.warn("Please connect to a database first.");
      return;
    }
    await ctx.killSession();
  },
  "file.print": async (ctx, id, w) => {
    if (w && (w.kind === "sql" || w.kind === "programUnit") && (await toWindow(id, w))) return;
    if (!w || (w.kind !== "sql" && w.kind !== "programUnit")) {
      ctx.notify(
        "Open a SQL Window or a program unit to print. Result grids print from their menu (Export › Print…), reports from their toolbar.",
      );
      return;
    }
    notAvailable(ctx, id);
  },
  "app.exit": async (ctx) => void (await ctx.exit()),
  "file.save": windowFirst,
  "file.saveAs": windowFirst,
} satisfies Record<string, Route>));

/** Whether the service hands this command to an area's owner rather than answering it itself. */
export function routedToOwner(id: string): boolean {
  if (id === "editor.convertToReport") return true;
  if (id.startsWith("programUnit.") || EDITOR_ACTIONS.has(id) || id.startsWith("editor.") || id.startsWith("monaco.")) return false;
  if (id === "app.commandPalette" || id === "file.save" || id === "file.saveAs") return true;
  return !ROUTES.has(id);
}

async function route(ctx: RouteContext, id: string): Promise<void> {
  if (READS_TYPED_TEXT.has(id)) await typedKeysArrived({ keyInHandSuffices: RUNS_TYPED_TEXT.has(id) });
  const feature = ctx.aiFeatureOff?.(id);
  if (feature) {
    ctx.setStatus(`${feature} is turned off (Preferences › Code Completion › AI Tools › Features).`);
    return;
  }
  const w = ctx.activeWindow();

  if (id.startsWith("programUnit.")) {
    // while debugging, the debugger's commands reach the window that debugs, from any window
    // (its view may be hidden: then the area that debugs answers for it)
    const debugging = DEBUGGER_COMMANDS.has(id) && !isUnitWindow(w) ? ctx.debuggingWindow?.() : null;
    if (debugging) {
      if (!(await toWindowId(id, debugging))) await toOwner(ctx, id);
      return;
    }
    if (!(isUnitWindow(w) && (await toWindow(id, w))))
      ctx.setStatus(`${ctx.label(id)}: open a procedure, function or package first`);
    return;
  }
  if (EDITOR_ACTIONS.has(id)) {
    if (!(isSqlWindow(w) && (await toWindow(id, w)))) ctx.setStatus("Open a SQL Window first");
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
  const own = ROUTES.get(id);
  if (own) return own(ctx, id, w);
  // everything else belongs to an area that registers itself: panels,
  // layouts, tool windows, files, git, tests, help, preferences
  if (owners.has(id)) return toOwner(ctx, id);
  if (commandById(id)) return notAvailable(ctx, id);
  ctx.setStatus(`Command: ${id}`);
}
