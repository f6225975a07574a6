// What the Welcome window and the Home page show.
import type { HelpTopic } from "../help/manual/topics";

export const WELCOME_TABS = [
  ["welcome", "Welcome"],
  ["start", "Getting started"],
  ["features", "Features"],
  ["personalize", "Make it yours"],
  ["shortcuts", "Shortcuts"],
  ["news", "What's new"],
] as const;
export type WelcomeTab = (typeof WELCOME_TABS)[number][0];

export interface FeatureCard {
  id: string;
  title: string;
  topic: HelpTopic;
  command?: string;
  button?: string;
  text: string;
  ai?: boolean;
}

export const FEATURE_CARDS: FeatureCard[] = [
  { id: "sql", title: "SQL Worksheet", topic: "sql-worksheet", command: "file.newSql", button: "New worksheet", text: "Write SQL with completion and run a statement or a whole script." },
  { id: "objects", title: "Object Browser", topic: "object-browser", command: "view.objectBrowser", button: "Show", text: "Browse schemas, tables, views and functions, and open their code." },
  { id: "grid", title: "Result grid and data editing", topic: "result-grid", text: "Page through results, sort, filter and edit rows in place." },
  { id: "debug", title: "Test Window and debugger", topic: "test-window", command: "file.newDebug", button: "New Test Window", text: "Run a PL/pgSQL function with parameters and step through it." },
  { id: "reports", title: "Reports and dashboards", topic: "reports", command: "file.newReport", button: "New report", text: "Turn queries into tables, matrices and dashboards." },
  { id: "diagrams", title: "ER Diagram and Query Builder", topic: "er-diagram", command: "session.erDiagram", button: "ER Diagram", text: "Draw tables and keys, or build a SELECT visually." },
  { id: "compare", title: "Schema Compare", topic: "schema-compare", command: "session.schemaCompare", button: "Compare", text: "Compare two schemas and get the script that aligns them." },
  { id: "transfer", title: "Export and import tables", topic: "export-import-tables", command: "tools.exportTables", button: "Export…", text: "Move table data to and from files." },
  { id: "search", title: "Advanced Search", topic: "advanced-search", command: "search.advanced", button: "Search", text: "Find text in the code of every object of a database." },
  { id: "sessions", title: "Sessions and locks", topic: "session-manager", command: "session.manager", button: "Session Manager", text: "See who is connected, what runs and what waits on a lock." },
  { id: "git", title: "Version control and unit tests", topic: "version-control", text: "Keep scripts in git and run pgTAP tests." },
  { id: "ai", title: "AI tools on this computer", topic: "ai-assistant", command: "view.assistant", button: "AI Assistant", text: "Ask a model that runs on this computer about your SQL.", ai: true },
];

export const TOUR_STEPS: { title: string; topic: HelpTopic; command: string; button: string; text: string }[] = [
  { title: "Connect to a database", topic: "connection-manager", command: "connection.manager", button: "Connection Manager", text: "Create a connection profile, test it and connect." },
  { title: "Browse the schema", topic: "object-browser", command: "view.objectBrowser", button: "Object Browser", text: "Open the Object Browser to see the objects of the database." },
  { title: "Write and run SQL", topic: "sql-worksheet", command: "file.newSql", button: "New SQL Worksheet", text: "Type a statement and run it with Ctrl+Enter." },
  { title: "Test and debug PL/pgSQL", topic: "test-window", command: "file.newDebug", button: "New Test Window", text: "Call a function with parameters and follow it line by line." },
  { title: "Find any command", topic: "ribbon", command: "app.commandPalette", button: "Command Palette", text: "Press Ctrl+Shift+P and type what you want to do." },
];

export const SHORTCUT_LIST = [
  "editor.runStatement", "editor.runScript", "editor.explainPlan", "editor.complete", "editor.formatDocument", "editor.toggleComment",
  "app.commandPalette", "file.newSql", "file.save", "connection.manager", "view.objectBrowser", "view.fullScreen",
];

export interface StartCard {
  command: string;
  title: string;
  subtitle: string;
  newOnly?: boolean;
}

export function startCards(connectionName: string | null): StartCard[] {
  return [
    { command: "file.newSql", title: "SQL Worksheet", subtitle: connectionName ? `Blank, on ${connectionName}` : "Blank" },
    { command: "file.newSqlOnConnection", title: "SQL Worksheet on Connection…", subtitle: "On a connection of its own", newOnly: true },
    { command: "file.newDebug", title: "Test Window", subtitle: "Run and debug functions" },
    { command: "file.newReport", title: "Report", subtitle: "Table or matrix over a query" },
    { command: "file.newDashboard", title: "Reporting Dashboard", subtitle: "Cards and Top N tables" },
    { command: "session.erDiagram", title: "ER Diagram", subtitle: "Draw tables and keys" },
    { command: "tools.queryBuilder", title: "Query Builder", subtitle: "Build a SELECT visually" },
  ];
}

export interface Summary {
  id: string;
  name: string;
  type: string;
  username?: string | null;
}

/** The active connection first, then the recent ones in their order, then the rest by name. */
export function orderConnections(list: Summary[], activeId: string | null, recent: string[], limit: number): Summary[] {
  const rank = (s: Summary) => (s.id === activeId ? -1 : recent.includes(s.id) ? recent.indexOf(s.id) : Number.MAX_SAFE_INTEGER);
  return [...list].sort((a, b) => rank(a) - rank(b) || a.name.localeCompare(b.name, undefined, { sensitivity: "base" })).slice(0, limit);
}

