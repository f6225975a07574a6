// The families of definitions formed by rule from their tables.
import { COMMAND_LIST, type UiCommand } from "../../commands/commandList";
import { shortcutGetter, shortcutPreferenceId, validateShortcut } from "../../commands/registry";
import { ALL_SCOPES, SEVERITY, booleanPref, choicePref, colorPref, stringPref } from "../builders";
import type { PreferenceDefinition, PreferenceGetter } from "../types";

type Def = PreferenceDefinition;

/** The key check, then the conflict rule against the other commands' current shortcuts. */
function shortcutRule(command: UiCommand) {
  return (value: unknown, get: PreferenceGetter): string | undefined =>
    validateShortcut(command.id, value, shortcutGetter(get)) ?? undefined;
}

export function shortcutFamily(): Def[] {
  return COMMAND_LIST.map((c) =>
    stringPref(shortcutPreferenceId(c.id), c.label, c.defaultShortcut, `Shortcut for ${c.category} > ${c.label}.`, {
      hidden: true,
      allowEmpty: true,
      keywords: ["shortcut", "hotkey", "key", c.category.toLowerCase()],
      validate: shortcutRule(c),
    }),
  );
}

export const SYNTAX_KINDS: readonly (readonly [string, string, boolean?])[] = [
  ["keyword", "SQL keywords"], ["plsqlKeyword", "PL/pgSQL keywords"], ["builtin", "Built-in functions"], ["datatype", "Data types"],
  ["sqlplus", "SQL*Plus commands"], ["table", "Tables"], ["view", "Views"], ["column", "Columns"], ["package", "Packages"],
  ["procedure", "Procedures"], ["function", "Functions"], ["sequence", "Sequences"], ["synonym", "Synonyms"],
  ["bindVariable", "Bind variables (:name)"], ["substitutionVariable", "Substitution variables (&name)"], ["string", "Strings"],
  ["number", "Numbers"], ["comment", "Comments"], ["operator", "Operators"], ["parenthesis", "Parentheses"],
  ["identifier", "Other identifiers"], ["schema", "Schemas", true], ["type", "Object types"], ["userFunction", "User functions", true],
  ["variable", "Variables"], ["parameter", "Parameters"], ["date", "Date literals"], ["invalid", "Invalid / deprecated identifiers", true],
];

const BOLD_KINDS = new Set(["keyword", "plsqlKeyword", "sqlplus"]);

export function syntaxFamily(): Def[] {
  const defs: Def[] = [];
  for (const [kind, label, isPlanned] of SYNTAX_KINDS) {
    const base = `editor.syntax.${kind}`;
    const extra = { hidden: true, keywords: ["syntax", "highlighting", "color"], ...(isPlanned ? { planned: true } : {}) };
    defs.push(
      colorPref(`${base}.foreground`, `${label}: text color`, "", `Text color of ${label.toLowerCase()}; empty uses the theme's.`, extra),
      colorPref(`${base}.background`, `${label}: background`, "", `Background of ${label.toLowerCase()}; empty uses the theme's.`, extra),
      booleanPref(`${base}.bold`, `${label}: bold`, BOLD_KINDS.has(kind), "", extra),
      booleanPref(`${base}.italic`, `${label}: italic`, kind === "comment", "", extra),
      booleanPref(`${base}.underline`, `${label}: underline`, false, "", extra),
    );
  }
  return defs;
}

const COLOR_SLOTS: readonly (readonly [string, string])[] = [
  ["accent", "Primary / accent"], ["workspace", "Workspace background"], ["panel", "Panels"], ["toolbar", "Toolbar"], ["menu", "Menu bar"],
  ["statusBar", "Status bar"], ["border", "Borders"], ["tabActive", "Active tab"], ["tabInactive", "Inactive tabs"], ["hover", "Hover"],
  ["selection", "Selection"], ["focus", "Focus"], ["info", "Information"], ["success", "Success"], ["warning", "Warning"], ["error", "Error"],
];

export function colorFamily(): Def[] {
  return COLOR_SLOTS.map(([slot, label]) =>
    colorPref(`appearance.color.${slot}`, label, "", `Color of the ${label.toLowerCase()} in place of the theme's.`, { keywords: ["color", "theme"] }),
  );
}

const INDICATOR_COLORS: readonly (readonly [string, string, string])[] = [
  ["development", "Development", "#16a34a"], ["test", "Test", "#0891b2"], ["uat", "UAT", "#d97706"],
  ["production", "Production", "#dc2626"], ["custom", "Custom", "#7c3aed"],
];

export function indicatorColorFamily(): Def[] {
  return INDICATOR_COLORS.map(([env, label, color]) =>
    colorPref(`appearance.indicator.color.${env}`, `${label} color`, color, `Marks connections classified as ${label}.`, {
      allowEmpty: false,
      scopes: ALL_SCOPES,
      keywords: ["environment", "indicator", "color"],
    }),
  );
}

const INSPECTIONS: readonly (readonly [string, string, string])[] = [
  ["unsafeDml", "UPDATE or DELETE without WHERE", "warning"], ["selectStar", "SELECT *", "hint"],
  ["unusedVariables", "Unused variables", "warning"], ["unreachableCode", "Unreachable code", "warning"],
  ["duplicateConditions", "Duplicate conditions", "warning"], ["implicitConversion", "Implicit type conversions", "info"],
  ["nullComparison", "Comparison with NULL by = or <>", "error"], ["missingExceptionHandler", "Missing exception handler", "hint"],
  ["whenOthersWithoutRaise", "WHEN OTHERS without RAISE", "warning"], ["commitInLoop", "COMMIT inside a loop", "warning"],
  ["deprecatedSyntax", "Deprecated syntax", "info"], ["invalidReferences", "References to missing objects", "error"],
  ["ambiguousColumns", "Ambiguous column references", "warning"], ["cartesianJoin", "Joins without a condition", "warning"],
  ["dynamicSql", "Dynamic SQL built from text", "warning"], ["oracleHabits", "Habits from other databases", "info"],
  ["embeddedCode", "Code embedded in strings", "warning"],
];

export const PLANNED_INSPECTIONS = new Set(["implicitConversion", "invalidReferences", "ambiguousColumns"]);

export function inspectionFamily(): Def[] {
  return INSPECTIONS.map(([id, label, severity]) =>
    choicePref(`codeQuality.inspection.${id}`, label, severity, SEVERITY, "", { keywords: ["inspection", "severity", "lint"] }),
  );
}

const NAMING_KINDS: readonly (readonly [string, string, string])[] = [
  ["parameter", "Parameters", "p_"], ["localVariable", "Local variables", "l_"], ["globalVariable", "Global variables", "g_"],
  ["constant", "Constants", "c_"], ["cursor", "Cursors", "cur_"], ["record", "Records", "r_"], ["type", "Types", "t_"],
  ["exception", "Exceptions", "e_"],
];

function regexRule(value: unknown): string | undefined {
  if (typeof value !== "string" || value === "") return undefined;
  try {
    new RegExp(value);
    return undefined;
  } catch {
    return "Enter a valid regular expression.";
  }
}

export function namingFamily(): Def[] {
  const defs: Def[] = [];
  for (const [kind, label, prefix] of NAMING_KINDS) {
    const base = `codeQuality.naming.${kind}`;
    const section = { section: label, keywords: ["naming", "convention"] };
    defs.push(
      booleanPref(`${base}.enabled`, `Check names of ${label.toLowerCase()}`, false, "", section),
      stringPref(`${base}.prefix`, "Prefix", prefix, "", { ...section, maxLength: 20, allowEmpty: true }),
      stringPref(`${base}.suffix`, "Suffix", "", "", { ...section, maxLength: 20, allowEmpty: true }),
      stringPref(`${base}.regex`, "Regular expression", "", "Names must match it when it is set.", { ...section, allowEmpty: true, monospace: true, validate: regexRule }),
      choicePref(`${base}.severity`, "Severity", "hint", SEVERITY, "", section),
    );
  }
  return defs;
}

const OBJECT_GROUPS: readonly (readonly [string, string])[] = [
  ["tables", "Tables"], ["views", "Views"], ["materializedViews", "Materialized views"], ["indexes", "Indexes"], ["sequences", "Sequences"],
  ["functions", "Functions"], ["procedures", "Procedures"], ["aggregates", "Aggregates"], ["triggers", "Triggers"], ["types", "Types"],
  ["operators", "Operators"], ["constraints", "Constraints"], ["foreignTables", "Foreign tables"], ["rules", "Rules"],
  ["collations", "Collations"], ["textSearchConfigurations", "Text search configurations"], ["textSearchDictionaries", "Text search dictionaries"],
  ["databases", "Databases"], ["eventTriggers", "Event triggers"], ["foreignDataWrappers", "Foreign data wrappers"],
  ["foreignServers", "Foreign servers"], ["publications", "Publications"], ["subscriptions", "Subscriptions"], ["pgAgentJobs", "pgAgent jobs"],
  ["users", "Users"], ["roles", "Roles"], ["tablespaces", "Tablespaces"], ["extensions", "Extensions"], ["languages", "Languages"],
];

export function objectTypeFamily(): Def[] {
  return OBJECT_GROUPS.map(([group, label]) =>
    booleanPref(`objectBrowser.types.${group}`, label, true, `Show the ${label} group in the Object Browser.`, { scopes: ALL_SCOPES, keywords: ["object browser", "group"] }),
  );
}

const SOURCES: readonly (readonly [string, string, boolean?])[] = [
  ["keywords", "Keywords", false], ["builtins", "Built-in functions"], ["tables", "Tables"], ["views", "Views"],
  ["materializedViews", "Materialized views"], ["columns", "Columns"], ["synonyms", "Synonyms"], ["sequences", "Sequences"],
  ["packages", "Packages"], ["procedures", "Procedures"], ["functions", "Functions"], ["snippets", "Snippets", false], ["schemas", "Schemas"],
  ["types", "Types"], ["triggers", "Triggers"], ["locals", "Local variables"], ["parameters", "Parameters"], ["records", "Records"],
  ["cursors", "Cursors"], ["bindVariables", "Bind variables"], ["sqlplus", "Script commands"],
];

export function sourceFamily(): Def[] {
  return SOURCES.map(([source, label, on]) =>
    booleanPref(`completion.source.${source}`, `Suggest ${label.toLowerCase()}`, on ?? true, "", { keywords: ["completion", "source"] }),
  );
}

/** Preference key → PostgreSQL parameter name, in the order the session push uses. */
export const SESSION_PARAMETERS: readonly (readonly [string, string, string])[] = [
  ["searchPath", "search_path", "Schema search path"],
  ["timeZone", "TimeZone", "Time zone"],
  ["workMem", "work_mem", "Work memory"],
  ["lockTimeout", "lock_timeout", "Lock time-out"],
  ["idleInTransaction", "idle_in_transaction_session_timeout", "Idle in transaction time-out"],
];

function sessionValueRule(value: unknown): string | undefined {
  return typeof value === "string" && /['";\r\n]/.test(value) ? "Quotes, semicolons and line breaks are not allowed." : undefined;
}

export function sessionParameterFamily(): Def[] {
  return SESSION_PARAMETERS.map(([key, name, label]) =>
    stringPref(`session.parameter.${key}`, label, "", `Sets ${name} for every new session.`, {
      allowEmpty: true,
      placeholder: "Server default",
      monospace: true,
      scopes: ALL_SCOPES,
      apply: "newSessions",
      keywords: [name, "session", "set_config"],
      validate: sessionValueRule,
    }),
  );
}
