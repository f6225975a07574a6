// The one list of help topics: the manual's section ids and the anchors
// inside sections. A topic outside the list fails the type check; a topic
// that reaches us at run time (a pane's data-help) goes through `asHelpTopic`.

export const SECTION_IDS = [
  "getting-started",
  "postgresql-strengths",
  "connection-manager",
  "ribbon",
  "sql-worksheet",
  "code-completion",
  "ai-suggestions",
  "ai-optimizer",
  "ai-models",
  "ai-assistant",
  "directives",
  "result-grid",
  "object-browser",
  "table-data-editor",
  "program-units",
  "test-window",
  "reports",
  "dashboards",
  "advanced-search",
  "session-manager",
  "query-builder",
  "er-diagram",
  "schema-compare",
  "unit-tests",
  "import-wizard",
  "export-import-tables",
  "backup-restore",
  "tasks",
  "mcp-server",
  "printing",
  "code-analysis",
  "version-control",
  "files-templates",
  "preferences",
  "shortcuts",
  "problems",
  "notifications",
  "privileges",
  "whats-new",
] as const;

/** Anchors inside sections, each with the section that holds it. */
export const ANCHORS = {
  welcome: "getting-started",
  "lookup-forms": "sql-worksheet",
  "sql-notes": "sql-worksheet",
  "sql-history": "sql-worksheet",
  "grid-sort-filter": "result-grid",
  "grid-export": "result-grid",
  "data-profiling": "result-grid",
  debugging: "test-window",
  "metric-library": "dashboards",
  "object-properties": "object-browser",
  "describe-window": "object-browser",
  "create-object": "object-browser",
  look: "preferences",
  "advanced-search-files": "advanced-search",
} as const satisfies Record<string, SectionId>;

export type SectionId = (typeof SECTION_IDS)[number];
export type HelpTopic = SectionId | keyof typeof ANCHORS;

export const HELP_TOPICS: readonly HelpTopic[] = [...SECTION_IDS, ...(Object.keys(ANCHORS) as (keyof typeof ANCHORS)[])];

const known = new Set<string>(HELP_TOPICS);

/** A text from outside the type system (an attribute, an event) as a topic, if it is one. */
export function asHelpTopic(text: unknown): HelpTopic | null {
  if (typeof text !== "string") return null;
  const t = text.trim();
  return known.has(t) ? (t as HelpTopic) : null;
}

/** The topic of each window kind: F1's fallback and the pane's data-help. */
export const WindowHelpTopics: Readonly<Record<string, HelpTopic>> = {
  sql: "sql-worksheet",
  tableData: "table-data-editor",
  programUnit: "program-units",
  plsqlTest: "test-window",
  search: "advanced-search",
  report: "reports",
  dashboard: "dashboards",
  sessions: "session-manager",
  schemaCompare: "schema-compare",
  erDiagram: "er-diagram",
  queryBuilder: "query-builder",
  diff: "version-control",
  testResults: "unit-tests",
  tableTransfer: "export-import-tables",
  pgTool: "backup-restore",
  tasks: "tasks",
  welcome: "welcome",
  notifications: "notifications",
  privileges: "privileges",
};

export function windowHelpTopic(kind: string | null | undefined): HelpTopic | undefined {
  return kind && Object.prototype.hasOwnProperty.call(WindowHelpTopics, kind) ? WindowHelpTopics[kind] : undefined;
}
