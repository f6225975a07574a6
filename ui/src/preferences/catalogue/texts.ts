// Texts, fonts, colors, lists, json values and paths written one by one.
import type { Extra, PreferenceType } from "../types";

const EXTENSION = /^\.[A-Za-z0-9]+$/;
const DELIMITER = /^(\\t|[^\s"'])$/;

function compiles(pattern: string): boolean {
  try {
    new RegExp(pattern, "i");
    return true;
  } catch {
    return false;
  }
}

/** Each entry must compile as a regular expression (matched without case). */
function patternList(value: unknown): string | undefined {
  const bad = (value as string[]).find((p) => !compiles(p));
  return bad === undefined ? undefined : `"${bad}": not a valid regular expression.`;
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

function listOf(what: string, check?: (item: unknown) => string | undefined) {
  return (value: unknown): string | undefined => {
    if (!Array.isArray(value)) return `Expected a list of ${what}.`;
    if (check) for (const item of value) {
      const m = check(item);
      if (m) return m;
    }
    return undefined;
  };
}

const BUILTIN_FORMATTER_PROFILES = ["tazlo", "oracle", "compact", "expanded", "custom"];
const PROFILE_ID = /^[a-z0-9][a-z0-9-]*$/;

/** The user's named formatter profiles: ids unique and apart from the built-in ones. */
export function formatterProfilesRule(value: unknown): string | undefined {
  if (!Array.isArray(value)) return "Profiles must be a list.";
  const seen = new Set(BUILTIN_FORMATTER_PROFILES);
  for (const p of value) {
    if (!isObject(p) || typeof p.id !== "string" || !PROFILE_ID.test(p.id)) return "Profile ids use lowercase letters, digits and hyphens.";
    if (typeof p.name !== "string" || p.name.trim() === "") return "Every profile needs a name.";
    if (seen.has(p.id)) return `Profile id "${p.id}" is already used.`;
    seen.add(p.id);
    if (!isObject(p.values)) return `Profile "${p.name}" has no options.`;
  }
  return undefined;
}

const namedEntry = (item: unknown) => (isObject(item) ? undefined : "Each entry must be an object.");

function autoReplaceEntry(item: unknown): string | undefined {
  if (!isObject(item) || typeof item.abbreviation !== "string" || typeof item.replacement !== "string")
    return "Each entry needs an abbreviation and a replacement.";
  if (item.abbreviation.trim() === "") return "An abbreviation must not be empty.";
  return undefined;
}

export function panelLayoutRule(value: unknown): string | undefined {
  if (!isObject(value)) return "The panel layout must be an object.";
  if (!Array.isArray(value.left) || !Array.isArray(value.right)) return "The panel layout needs left and right panel lists.";
  return undefined;
}

export const DEFAULT_PANEL_LAYOUT = {
  left: ["objects", "templates", "files"],
  right: ["windows", "assistant", "reports"],
  hidden: [],
  active: { left: "objects", right: "windows" },
};

export const DEFAULT_AUTO_REPLACE = [
  { abbreviation: "sf", replacement: "SELECT * FROM" },
  { abbreviation: "ob", replacement: "ORDER BY" },
  { abbreviation: "gb", replacement: "GROUP BY" },
  { abbreviation: "scf", replacement: "SELECT COUNT(*) FROM" },
  { abbreviation: "ii", replacement: "INSERT INTO" },
  { abbreviation: "df", replacement: "DELETE FROM" },
  { abbreviation: "ij", replacement: "INNER JOIN" },
  { abbreviation: "lj", replacement: "LEFT JOIN" },
];

// Role passwords (CREATE/ALTER ROLE or USER ... PASSWORD '...') must never
// reach the history in the clear, next to the IDENTIFIED BY form.
export const DEFAULT_HISTORY_EXCLUDES = [
  "\\bIDENTIFIED\\s+(BY|EXTERNALLY|GLOBALLY)\\b",
  "\\b(CREATE|ALTER)\\s+(ROLE|USER)\\b[\\s\\S]*\\bPASSWORD\\b",
];

/** id, type, default, rules. Paths have an empty default and allow empty. */
export const TEXTS: readonly (readonly [string, PreferenceType, unknown, Extra?])[] = [
  ["general.startup.workspace", "string", "default", { allowEmpty: false, maxLength: 40, pattern: /^[A-Za-z0-9 _.-]+$/, patternMessage: "Use letters, digits, spaces, dots, dashes and underscores." }],
  ["general.reports.replyTo", "string", "", { allowEmpty: true }],
  ["appearance.ui.fontFamily", "font", "Segoe UI"],
  ["editor.font.family", "font", "Consolas", { monospace: true }],
  ["connection.environment.customLabel", "string", "CUSTOM", { maxLength: 24 }],
  ["appearance.indicator.color.development", "color", "#16a34a", { allowEmpty: false }],
  ["appearance.indicator.color.test", "color", "#0891b2", { allowEmpty: false }],
  ["appearance.indicator.color.uat", "color", "#d97706", { allowEmpty: false }],
  ["appearance.indicator.color.production", "color", "#dc2626", { allowEmpty: false }],
  ["appearance.indicator.color.custom", "color", "#7c3aed", { allowEmpty: false }],
  ["formatter.userProfiles", "json", [], { validateJson: formatterProfilesRule }],
  ["completion.snippets.user", "json", [], { validateJson: listOf("snippets", namedEntry) }],
  ["completion.autoReplace.entries", "json", DEFAULT_AUTO_REPLACE, { validateJson: listOf("abbreviations", autoReplaceEntry) }],
  ["ai.model.path", "path", "", { pathKind: "file", extensions: ["gguf"], addon: "aiModel:suggestions" }],
  ["ai.optimizer.modelPath", "path", "", { pathKind: "file", extensions: ["gguf"], addon: "aiModel:optimizer" }],
  ["sql.execution.delimiter", "string", ";", { maxLength: 3 }],
  ["sql.history.directory", "path", "", { pathKind: "directory" }],
  ["sql.history.excludePatterns", "list", DEFAULT_HISTORY_EXCLUDES, { validate: patternList, monospace: true }],
  ["sql.history.columns", "json", ["at", "type", "connection", "schema", "status", "duration", "rows", "sql"]],
  ["grid.null.display", "string", "(null)", { allowEmpty: true, maxLength: 20 }],
  ["grid.alternateRowColor", "color", "", { allowEmpty: true }],
  ["grid.currentRowColor", "color", "", { allowEmpty: true }],
  ["grid.null.color", "color", "#98a2b3", { allowEmpty: true }],
  ["grid.null.background", "color", "", { allowEmpty: true }],
  ["grid.null.mandatoryColor", "color", "#fde2e2", { allowEmpty: true }],
  ["grid.color.modified", "color", "#fff7e0", { allowEmpty: true }],
  ["grid.color.inserted", "color", "#eafaf0", { allowEmpty: true }],
  ["grid.color.deleted", "color", "#fdecea", { allowEmpty: true }],
  ["grid.format.date", "string", "", { allowEmpty: true }],
  ["grid.format.timestamp", "string", "", { allowEmpty: true }],
  ["grid.format.timestampTz", "string", "", { allowEmpty: true }],
  ["grid.format.decimalSeparator", "string", "", { allowEmpty: true, maxLength: 1 }],
  ["grid.format.thousandsSeparator", "string", "", { allowEmpty: true, maxLength: 1 }],
  ["objectBrowser.defaultSchema", "string", "", { allowEmpty: true }],
  ["postgres.tools.folder", "path", "", { pathKind: "directory" }],
  ["programUnit.testDateFormat", "string", "YYYY-MM-DD HH24:MI:SS", { pattern: /^[^'";]+$/, patternMessage: "Quotes and semicolons are not allowed." }],
  ["debugger.color.breakpoint", "color", "#fdecea", { allowEmpty: false }],
  ["debugger.color.executionLine", "color", "#fff7e0", { allowEmpty: false }],
  ["debugger.color.changedVariable", "color", "#dc2626", { allowEmpty: false }],
  ["dbmsOutput.font", "font", "Consolas", { monospace: true }],
  ["files.directory.sql", "path", "", { pathKind: "directory" }],
  ["files.directory.plsql", "path", "", { pathKind: "directory" }],
  ["files.directory.scripts", "path", "", { pathKind: "directory" }],
  ["files.directory.reports", "path", "", { pathKind: "directory" }],
  ["files.directory.dashboards", "path", "", { pathKind: "directory" }],
  ["files.directory.exports", "path", "", { pathKind: "directory" }],
  ["files.directory.imports", "path", "", { pathKind: "directory" }],
  ["files.directory.templates", "path", "", { pathKind: "directory" }],
  ["files.directory.snippets", "path", "", { pathKind: "directory" }],
  ["files.directory.backups", "path", "", { pathKind: "directory" }],
  ["files.directory.recovery", "path", "", { pathKind: "directory" }],
  ["files.browser.locations", "list", []],
  ["files.extensions.sql", "list", [".sql"], { itemPattern: EXTENSION, itemPatternMessage: "Extensions look like .sql" }],
  ["files.extensions.plsql", "list", [".fnc", ".prc", ".trg", ".psql", ".pgsql"], { itemPattern: EXTENSION, itemPatternMessage: "Extensions look like .pkb" }],
  ["files.extensions.default", "string", ".sql", { pattern: EXTENSION, patternMessage: "Extensions look like .sql" }],
  ["workspace.layouts", "json", [], { validateJson: listOf("layouts", namedEntry) }],
  ["workspace.panels.layout", "json", DEFAULT_PANEL_LAYOUT, { validateJson: panelLayoutRule }],
  ["git.executable", "path", "", { pathKind: "file" }],
  ["git.repository", "path", "", { pathKind: "directory" }],
  ["git.externalClient", "path", "", { pathKind: "file", extensions: ["exe"] }],
  ["dashboard.libraryFolder", "path", "", { pathKind: "directory" }],
  ["data.import.csv.delimiter", "string", ",", { maxLength: 2, pattern: DELIMITER, patternMessage: "Enter a single character or \\t." }],
  ["data.import.nullText", "string", "", { allowEmpty: true, maxLength: 20 }],
  ["data.import.dateFormat", "string", "YYYY-MM-DD", { allowEmpty: true }],
  ["data.export.csv.delimiter", "string", ",", { maxLength: 2, pattern: DELIMITER, patternMessage: "Enter a single character or \\t." }],
  ["data.export.nullText", "string", "", { allowEmpty: true, maxLength: 20 }],
  ["printing.header", "string", "${file} - ${connection}", { allowEmpty: true }],
  ["printing.footer", "string", "Page ${page}", { allowEmpty: true }],
  ["logging.directory", "path", "", { pathKind: "directory" }],
  ["sqlwindow.lookupForms", "json", [], { validateJson: listOf("lookup forms", namedEntry) }],
  ["security.destructivePatterns", "list", [], { validate: patternList, monospace: true }],
];
