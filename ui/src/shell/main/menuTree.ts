// The menu tree: six menus whose entries feed the ribbon, the Home rail and
// the ribbon's tool-tips. Captions default to the command's label.
import type { LucideIcon } from "lucide-react";
import {
  FileLock,
  AlignLeft, AppWindow, Archive, ArchiveRestore, ArrowDownToLine, ArrowUpFromLine, BarChart3, Bell, BookOpen, Bookmark,
  Bot, Bug, Check, Flag, ClipboardPaste, Columns2, Command, Copy, Database, Download, Eraser, FileBarChart, FileCode,
  FilePlus, Files, FlaskConical, FolderOpen, Gauge, GitBranch, GitCommitHorizontal, GitCompare,
  History, Home, Info, Layers, LayoutDashboard, LayoutGrid, LayoutTemplate, ListChecks, Lock, LogOut,
  ListTree, Maximize2, MessageCircle, PanelBottom, MessageSquare, Network, Palette, Pilcrow, Play, PlayCircle, Plug,
  PlugZap, Printer, Redo2, RefreshCw, RotateCcw, Rows2, Save, SaveAll, Scissors, Search, Server, Settings, ShieldCheck,
  Skull, Sparkles, Split, Square, Table2, Terminal, TestTube, Undo, Undo2, Upload, UsersRound, X,
} from "lucide-react";
import { commandById } from "../../commands/registry";

export const MENU_NAMES = ["File", "Edit", "View", "Session", "Tools", "Help"] as const;
export type MenuName = (typeof MENU_NAMES)[number];

export interface MenuEntry {
  id: string;
  caption: string;
  description: string;
  icon: LucideIcon;
  children?: MenuEntry[];
  danger?: boolean;
  warning?: boolean;
}

type MenuRow = [id: string, caption: string | null, description: string, icon: LucideIcon, extra?: Partial<Pick<MenuEntry, "danger" | "warning">> & { children?: MenuRow[] }];

function entry([id, caption, description, icon, extra]: MenuRow): MenuEntry {
  const e: MenuEntry = { id, caption: caption ?? commandById(id)?.label ?? id, description, icon };
  if (extra?.children) e.children = extra.children.map(entry);
  if (extra?.danger) e.danger = true;
  if (extra?.warning) e.warning = true;
  return e;
}

const FILE: MenuRow[] = [
  ["file.connections", "Connections", "Connect, choose the window's connection or log off", Plug, {
    children: [
      ["connection.manager", null, "Open the Connection Manager to create, test and connect profiles", Plug],
      ["connection.windowConnection", "Window Connection…", "Choose the connection of the active SQL Window", PlugZap],
      ["connection.logOff", null, "Disconnect from the current database; the windows stay open", LogOut],
    ],
  }],
  ["file.new", "New", "Create a SQL Worksheet, test window, report or dashboard", FilePlus, {
    children: [
      ["file.newSql", "SQL Worksheet", "A new SQL Worksheet on the active connection", FilePlus],
      ["file.newSqlOnConnection", "SQL Worksheet on Connection…", "A new SQL Worksheet with a connection of its own", FilePlus],
      ["file.newDebug", "Test Window", "Run or debug a routine with parameters", Bug],
      ["file.newReport", "Report", "A new report from queries", FileBarChart],
      ["file.newDashboard", "Static Reporting Dashboard", "A new dashboard of metrics and charts", LayoutDashboard],
    ],
  }],
  ["file.open", "Open", "Open SQL files, tests, reports and dashboards", FolderOpen, {
    children: [
      ["file.open", "SQL File…", "Open a SQL source file in a new window", FolderOpen],
      ["file.recent", "Recent Files…", "Open one of the files you used recently", History],
      ["file.openProgramUnit", "Program Unit…", "Open a function or procedure of the database to edit, compile and debug it", FileCode],
      ["test.openFile", "Test…", "Open a saved test file", TestTube],
      ["file.openReport", "Report…", "Open a saved report", FileBarChart],
      ["file.openDashboard", "Dashboard…", "Open a saved dashboard", LayoutDashboard],
      ["file.reopenClosed", "Reopen Closed SQL Window", "Bring back the SQL Window you closed last", RotateCcw],
    ],
  }],
  ["file.duplicate", null, "Open a copy of the active SQL Window", Copy],
  ["file.toggleReadOnlyFile", null, "Refuse edits to the active SQL Window's file (again: allow them)", FileLock],
  ["file.save", null, "Save the active window to its file", Save],
  ["file.saveAs", "Save As File", "Save the active window to a new file", Save],
  ["file.addToTemplates", null, "Keep the window's text as a template", LayoutTemplate],
  ["file.saveAll", null, "Save every modified window", SaveAll],
  ["file.close", null, "Close the active window", X],
  ["file.print", null, "Print the active SQL Window or program unit", Printer],
  ["file.closeAll", null, "Close every open window", X],
  ["file.preferences", null, "Change how Tazlo IDE looks and works", Settings],
  ["app.exit", null, "Close all connections and leave Tazlo IDE", LogOut, { danger: true }],
];

const EDIT: MenuRow[] = [
  ["edit.undo", "Undo", "Undo the last edit", Undo2],
  ["edit.redo", "Redo", "Redo the edit you undid", Redo2],
  ["edit.copy", "Copy", "Copy the selection", Copy],
  ["edit.cut", "Cut", "Cut the selection", Scissors],
  ["edit.paste", "Paste", "Paste from the clipboard", ClipboardPaste],
  ["edit.clear", "Clear", "Clear the editor's text", Eraser],
  ["edit.findReplace", "Find/Replace", "Find and replace text in the editor", Search],
  ["edit.recallStatements", null, "Pick a statement from the history", History],
  ["editor.formatDocument", "Format", "Format the SQL of the editor", AlignLeft],
  ["editor.toggleComment", "Comment", "Comment or uncomment the selected lines", MessageSquare],
  ["editor.toggleBookmark", "Bookmark", "Set or remove a bookmark on the current line", Bookmark],
  ["edit.showSpecialCharacters", null, "Show or hide markers for spaces and tabs", Pilcrow],
  ["app.commandPalette", null, "Find any command by name", Command],
];

const VIEW: MenuRow[] = [
  ["view.objectBrowser", "Object Browser", "Show the database objects of the connection", Database],
  ["view.files", "Files", "Show the SQL files of your folders", Files],
  ["view.templates", "Templates", "Show the SQL templates", LayoutTemplate],
  ["view.windows", "Open Windows", "Show the list of open windows", AppWindow],
  ["view.assistant", "AI Assistant", "Ask about the database in your own words", Bot],
  ["view.reports", "Reports", "Show the reports and dashboards", BarChart3],
  ["view.saveLayout", null, "Keep the panel widths and sides for this workspace", Save],
  ["view.resetLayout", null, "Put the panels back where they started", RotateCcw],
  ["view.fullScreen", null, "Fill the screen with the main window", Maximize2],
  ["view.windowsTile", "Windows Tile", "Show the open windows as tabs or side by side", LayoutGrid, {
    children: [
      ["view.tileHorizontally", "Horizontally", "Windows side by side, left to right", Columns2],
      ["view.tileVertically", "Vertically", "Windows stacked, top to bottom", Rows2],
      ["view.tileCascade", "Cascade", "Windows overlapping, each a little lower", Layers],
      ["view.tileTabs", "Tabs", "One window at a time, chosen by its tab", AppWindow],
    ],
  }],
  ["view.output", "Output", "The output area of the SQL Window: results, messages, notices, plans and problems", PanelBottom, {
    children: [
      ["editor.toggleOutput", "Show / Hide Output", "Show or hide the output area below the editor", PanelBottom],
      ["editor.showProblems", "Problems", "Show the problems of the window's text", ListChecks],
      ["editor.showOutline", "Outline", "Show the routines, declarations and named statements of the text", ListTree],
      ["editor.clearDbmsOutput", "Clear Notices", "Empty the window's list of server notices", Eraser],
    ],
  }],
  ["view.look", "Look", "Choose the look of the main window (also in Preferences › Appearance › Look)", Palette, {
    children: [
      ["view.lookClassic", "Classic", "Tazlo IDE's own look", Palette],
      ["view.lookFluent", "Fluent", "Rounded cards on a grey frame, with a compact ribbon", Palette],
    ],
  }],
];

const SESSION: MenuRow[] = [
  ["session.execute", "Execute", "Run the current statement, the selection or the whole text", Play, {
    children: [
      ["editor.runStatement", "Current Statement", "Run the statement under the caret", Play],
      ["editor.runSelection", "Selection", "Run the selected text", Play],
      ["editor.runAll", "All Statements", "Run every statement of the window", PlayCircle],
      ["editor.runScript", "Run as Script", "Run the text as a script, with its output", PlayCircle],
    ],
  }],
  ["session.cancel", null, "Stop the running statement", Square, { warning: true }],
  ["editor.explainPlan", null, "Show how the server plans to run the statement", Network],
  ["editor.explainAnalyze", null, "Run the statement (rolled back after) for the actual rows, times and buffers", Gauge],
  ["editor.optimizeAi", null, "Let the AI model suggest a faster form of the statement", Sparkles],
  ["editor.convertToReport", null, "Make a report of the window's queries (each query a dataset)", FileBarChart],
  ["editor.commit", null, "Make the changes of the current transaction permanent (available while the window has uncommitted changes)", Check],
  ["editor.rollback", null, "Undo the changes of the current transaction (available while the window has uncommitted changes)", Undo],
  ["session.savepoints", "Savepoints", "Create a savepoint or roll back to one", Flag, {
    children: [
      ["editor.savepoint", "Create Savepoint…", "Mark a point of the transaction to roll back to", Flag],
      ["editor.rollbackToSavepoint", "Rollback to Savepoint…", "Undo the changes made after a savepoint", Undo],
    ],
  }],
  ["editor.toggleDbmsOutput", "Notices", "Show or hide the server's notices of the window", Bell],
  ["editor.toggleReadOnly", "Read-only", "Refuse statements that change data in this window (safety)", Lock],
  ["session.context", "Session", "The window's schema and database session", Server, {
    children: [
      ["editor.changeSchema", "Change Schema…", "Set the current schema of the window's session", Database],
      ["editor.reconnect", null, "Open the window's session again", RefreshCw],
      ["editor.newSession", null, "Give the window a session of its own", Server],
      ["editor.attachSession", "Attach to Session…", "Share the session of another window", PlugZap],
      ["editor.detachSession", "Detach", "Stop sharing another window's session", LogOut],
    ],
  }],
];

const TOOLS: MenuRow[] = [
  ["tools.git", "Version Control", "Git: commit, compare with the last commit, history, pull and push", GitBranch, {
    children: [
      ["git.commit", "Commit…", "Commit changed files of the repository", GitCommitHorizontal],
      ["git.compareWithHead", "Compare with HEAD", "Differences of the current file since the last commit", GitCompare],
      ["git.fileHistory", "File History…", "Compare the current file with one of its commits", History],
      ["git.pull", "Pull", "Get the commits of the upstream branch (fast-forward only)", ArrowDownToLine],
      ["git.push", "Push", "Send your commits to the upstream branch", ArrowUpFromLine],
    ],
  }],
  ["tools.unitTests", "Unit Tests", "Run database unit tests and write new ones", FlaskConical, {
    children: [
      ["tests.run", "Run Tests…", "Run the unit tests of a schema", FlaskConical],
      ["tests.createPackage", "Create Test Function…", "Write the skeleton of a test function", FileCode],
    ],
  }],
  ["tools.compareFiles", "Compare Files…", "Compare two files side by side", Split],
  ["tools.queryBuilder", null, "Build a query by choosing tables and columns", Table2],
  ["session.erDiagram", null, "Draw tables and their foreign keys", Network],
  ["tools.exportImport", "Export / Import Tables", "Move table data to and from files", Download, {
    children: [
      ["tools.exportTables", "Export Tables…", "Write table data to files", Download],
      ["tools.importTables", "Import Tables…", "Load table data from files", Upload],
    ],
  }],
  ["tools.backupRestore", "Backup / Restore", "Dump and restore databases with the client tools", Archive, {
    children: [
      ["tools.backup", "Backup…", "Dump a database to a file", Archive],
      ["tools.restore", "Restore…", "Restore a database from a dump", ArchiveRestore],
      ["tools.psql", "Open psql", "psql in a terminal, logged in to the connection", Terminal],
    ],
  }],
  ["tools.tasks", null, "Saved backups, scripts and exports: run now, on a schedule, or from the command line", ListChecks],
  ["tools.mcp", "MCP Server", "Let an AI agent or tool read this database through the Model Context Protocol, read-only", Bot],
  ["session.schemaCompare", null, "Compare two schemas and script the differences", GitCompare],
  ["search.advanced", null, "Find objects, source text and values in the database", Search],
  ["session.manager", null, "See the server's sessions, their locks and statements", UsersRound],
  ["tools.privileges", null, "See and change the grants of roles", ShieldCheck],
  ["tools.notifications", "Notifications", "LISTEN on channels and see each NOTIFY as it arrives (PostgreSQL)", Bell],
  ["session.kill", "Kill Session", "Terminate another client session of the server", Skull, { danger: true }],
];

const HELP: MenuRow[] = [
  ["help.welcome", null, "Open the Welcome window", Home],
  ["help.userManual", null, "Read the user manual", BookOpen],
  ["help.reportProblem", null, "Send a problem report with the error log", Bug],
  ["help.feedback", null, "Tell us what you think", MessageCircle],
  ["help.checkUpdates", "Check for Updates", "Look for a newer version of Tazlo IDE", RefreshCw],
  ["help.about", null, "Version, licences and notices", Info],
];

export const MENU_TREE: Readonly<Record<MenuName, readonly MenuEntry[]>> = {
  File: FILE.map(entry),
  Edit: EDIT.map(entry),
  View: VIEW.map(entry),
  Session: SESSION.map(entry),
  Tools: TOOLS.map(entry),
  Help: HELP.map(entry),
};

/** Ids that begin a visual group in the compact ribbon. */
export const RIBBON_GROUP_STARTS: ReadonlySet<string> = new Set([
  "file.open", "file.save", "file.close", "file.preferences", "edit.copy", "edit.findReplace", "editor.formatDocument",
  "edit.showSpecialCharacters", "view.assistant", "view.saveLayout", "view.windowsTile", "editor.explainPlan",
  "editor.commit", "session.savepoints", "session.context", "tools.compareFiles", "tools.exportImport",
  "session.manager", "help.reportProblem", "help.checkUpdates",
]);

/** Entries of the AI features, shown only while the feature is on. */
export const AI_ENTRIES: ReadonlySet<string> = new Set(["view.assistant", "editor.optimizeAi"]);

export function findMenuEntry(id: string): MenuEntry | undefined {
  for (const name of MENU_NAMES) {
    for (const e of MENU_TREE[name]) {
      if (e.id === id) return e;
      const child = e.children?.find((c) => c.id === id);
      if (child) return child;
    }
  }
  return undefined;
}

export type Tone = "danger" | "success" | "warning" | "rollback" | "commit" | "success-alt" | "format" | "format-alt" | "clear" | "comment" | "edit";

const TILE_IDS = new Set(["view.tileHorizontally", "view.tileVertically", "view.tileCascade", "view.tileTabs", "view.windowsTile"]);

/** The colour tone of a ribbon or Home button. */
export function toneOf(e: Pick<MenuEntry, "id" | "danger" | "warning"> & { success?: boolean }): Tone {
  if (e.danger) return "danger";
  if (e.success) return "success";
  if (e.warning) return "warning";
  const id = e.id;
  const low = id.toLowerCase();
  const has = (...words: string[]) => words.some((w) => low.includes(w));
  if (has("rollback")) return "rollback";
  if (has("cancel", "kill", "exit", "logoff", "detach")) return "danger";
  if (has("commit", "savepoint") || id === "git.push" || id === "git.pull") return "commit";
  const words = id.split(/\.|(?=[A-Z])/).map((w) => w.toLowerCase());
  if (has("execute") || words.some((w) => w.startsWith("run")) || id.startsWith("editor.run") || id === "tests.run") return "success";
  if (has("explain", "optimize", "querybuilder", "erdiagram", "unittests", "createpackage")) return "success-alt";
  if (has("format", "comment", "bookmark", "specialcharacters")) return "format";
  if (id.startsWith("git.") || id === "tools.git" || has("compare", "history")) return "format-alt";
  if (has("undo", "redo", "clear")) return "clear";
  if (has("export", "import", "open", "recent", "reopen")) return "warning";
  if (has("preferences", "layout", "fullscreen") || TILE_IDS.has(id)) return "comment";
  return "edit";
}

