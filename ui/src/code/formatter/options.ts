// The formatter's option record, the built-in profiles and how a profile id is resolved.
import { preferencesRegistry } from "../../preferences/registry";
import { prefs } from "../../shell/services/prefs";

export type LetterCase = "upper" | "lower" | "initcap" | "preserve";
export type ListStyle = "onePerLine" | "wrap" | "fit" | "singleLine";

export interface FormatterOptions {
  indentSize: number;
  continuationIndent: number;
  maxLineWidth: number;
  preserveBlankLines: boolean;
  keywordCase: LetterCase;
  plsqlKeywordCase: LetterCase;
  builtinCase: LetterCase;
  datatypeCase: LetterCase;
  identifierCase: LetterCase;
  selectListStyle: ListStyle;
  groupByListStyle: ListStyle | "select";
  orderByListStyle: ListStyle | "select";
  selectFirstItemOnNewLine: boolean;
  selectMinItemsToWrap: number;
  commaPosition: "trailing" | "leading";
  blankLineBetweenClauses: boolean;
  joinNewLine: boolean;
  joinOnPlacement: "sameLine" | "newLine";
  joinOnIndent: number;
  breakLogical: boolean;
  logicalPosition: "before" | "after";
  insertColumnsOnePerLine: boolean;
  insertValuesOnNewLine: boolean;
  updateSetOnePerLine: boolean;
  mergeClausesOnNewLine: boolean;
  plsqlIndentBlocks: boolean;
  caseLayout: "inline" | "multiline";
  subqueryIndent: number;
  formatPlsql: boolean;
  paramsOnePerLine: boolean;
  paramsWrapThreshold: number;
  paramsAlignNames: boolean;
  paramsAlignModes: boolean;
  paramsAlignTypes: boolean;
  paramsAlignDefaults: boolean;
  selectAlignAliases: boolean;
  selectAlignAs: boolean;
  fromAlignAliases: boolean;
  joinNested: boolean;
  whereAlignOperators: boolean;
  whereIndentNested: boolean;
  insertAlign: boolean;
  updateAlignAssignments: boolean;
  plsqlBlankLineAfterDeclare: boolean;
}

/** Option field → preference key, in record order. */
export const OPTION_KEYS: readonly (readonly [keyof FormatterOptions, string])[] = [
  ["indentSize", "formatter.indent.size"],
  ["continuationIndent", "formatter.indent.continuation"],
  ["maxLineWidth", "formatter.maxLineWidth"],
  ["preserveBlankLines", "formatter.preserveBlankLines"],
  ["keywordCase", "formatter.keywordCase"],
  ["plsqlKeywordCase", "formatter.case.plsqlKeywords"],
  ["builtinCase", "formatter.case.builtins"],
  ["datatypeCase", "formatter.case.datatypes"],
  ["identifierCase", "formatter.case.identifiers"],
  ["selectListStyle", "formatter.select.listStyle"],
  ["groupByListStyle", "formatter.groupBy.listStyle"],
  ["orderByListStyle", "formatter.orderBy.listStyle"],
  ["selectFirstItemOnNewLine", "formatter.select.firstItemOnNewLine"],
  ["selectMinItemsToWrap", "formatter.select.minItemsToWrap"],
  ["commaPosition", "formatter.commaPosition"],
  ["blankLineBetweenClauses", "formatter.select.blankLineBetweenClauses"],
  ["joinNewLine", "formatter.join.newLine"],
  ["joinOnPlacement", "formatter.join.onPlacement"],
  ["joinOnIndent", "formatter.join.onIndent"],
  ["breakLogical", "formatter.where.breakLogical"],
  ["logicalPosition", "formatter.where.logicalPosition"],
  ["insertColumnsOnePerLine", "formatter.insert.columnsOnePerLine"],
  ["insertValuesOnNewLine", "formatter.insert.valuesOnNewLine"],
  ["updateSetOnePerLine", "formatter.update.setOnePerLine"],
  ["mergeClausesOnNewLine", "formatter.merge.clausesOnNewLine"],
  ["plsqlIndentBlocks", "formatter.plsql.indentBlocks"],
  ["caseLayout", "formatter.case.layout"],
  ["subqueryIndent", "formatter.subquery.indent"],
  ["formatPlsql", "formatter.formatPlsql"],
  ["paramsOnePerLine", "formatter.params.onePerLine"],
  ["paramsWrapThreshold", "formatter.params.wrapThreshold"],
  ["paramsAlignNames", "formatter.params.alignNames"],
  ["paramsAlignModes", "formatter.params.alignModes"],
  ["paramsAlignTypes", "formatter.params.alignTypes"],
  ["paramsAlignDefaults", "formatter.params.alignDefaults"],
  ["selectAlignAliases", "formatter.select.alignAliases"],
  ["selectAlignAs", "formatter.select.alignAs"],
  ["fromAlignAliases", "formatter.join.alignAliases"],
  ["joinNested", "formatter.join.nested"],
  ["whereAlignOperators", "formatter.where.alignOperators"],
  ["whereIndentNested", "formatter.where.indentNested"],
  ["insertAlign", "formatter.insert.align"],
  ["updateAlignAssignments", "formatter.update.alignAssignments"],
  ["plsqlBlankLineAfterDeclare", "formatter.plsql.blankLineAfterDeclare"],
];

const NOT_STORED = new Set(["formatter.profile", "formatter.enabled", "formatter.userProfiles", "formatter.formatOnSave"]);

/** The keys a profile stores: every formatter preference but the profile machinery itself. */
export function storedProfileKeys(): string[] {
  return preferencesRegistry.definitions
    .filter((d) => d.id.startsWith("formatter.") && !NOT_STORED.has(d.id) && !d.planned)
    .map((d) => d.id);
}

export interface BuiltinProfile {
  id: string;
  label: string;
  values: Record<string, unknown>;
}

export const BUILTIN_PROFILES: readonly BuiltinProfile[] = [
  { id: "tazlo", label: "Tazlo IDE Standard", values: {} },
  {
    id: "oracle",
    label: "Classic Style",
    values: {
      "formatter.indent.size": 2,
      "formatter.select.listStyle": "wrap",
      "formatter.select.firstItemOnNewLine": false,
      "formatter.join.onPlacement": "sameLine",
      "formatter.case.identifiers": "lower",
    },
  },
  {
    id: "compact",
    label: "Compact",
    values: {
      "formatter.indent.size": 2,
      "formatter.indent.continuation": 2,
      "formatter.select.listStyle": "singleLine",
      "formatter.where.breakLogical": false,
      "formatter.update.setOnePerLine": false,
      "formatter.insert.valuesOnNewLine": false,
      "formatter.preserveBlankLines": false,
    },
  },
  {
    id: "expanded",
    label: "Expanded",
    values: {
      "formatter.select.firstItemOnNewLine": true,
      "formatter.select.minItemsToWrap": 1,
      "formatter.select.blankLineBetweenClauses": true,
      "formatter.join.onPlacement": "newLine",
      "formatter.insert.columnsOnePerLine": true,
      "formatter.commaPosition": "leading",
    },
  },
  { id: "custom", label: "Custom", values: {} },
];

export interface UserProfile {
  id: string;
  name: string;
  values: Record<string, unknown>;
}

export type Getter = (key: string) => unknown;

function currentGetter(): Getter {
  return (key) => prefs().get(key, null);
}

/** A value that passes its definition's rule, else the registry default. */
export function validOptionValue(key: string, value: unknown, get: Getter = currentGetter()): unknown {
  const def = preferencesRegistry.definition(key);
  if (!def) return undefined;
  if (value === undefined || preferencesRegistry.validate(def, value, get) !== undefined) return preferencesRegistry.defaultOf(key);
  return value;
}

export function userProfiles(get: Getter = currentGetter()): UserProfile[] {
  const list = get("formatter.userProfiles");
  if (!Array.isArray(list)) return [];
  return list.filter(
    (p): p is UserProfile =>
      !!p && typeof p === "object" && typeof p.id === "string" && typeof p.name === "string" && !!p.values && typeof p.values === "object" && !Array.isArray(p.values),
  );
}

function recordFrom(read: (key: string) => unknown, get: Getter): FormatterOptions {
  const out: Record<string, unknown> = {};
  for (const [field, key] of OPTION_KEYS) out[field] = validOptionValue(key, read(key), get);
  const o = out as unknown as FormatterOptions;
  if (o.commaPosition !== "leading") o.commaPosition = "trailing";
  return o;
}

/**
 * The option record: from the current preferences without an id; from a built-in or user
 * profile with one (its values, else the registry defaults); an unknown id gives the preferences.
 */
export function formatterOptions(profileId?: string | null, get: Getter = currentGetter()): FormatterOptions {
  if (profileId) {
    const builtin = BUILTIN_PROFILES.find((p) => p.id === profileId && p.id !== "custom");
    const values = builtin?.values ?? userProfiles(get).find((p) => p.id === profileId)?.values;
    if (values) return recordFrom((key) => (key in values ? values[key] : preferencesRegistry.defaultOf(key)), get);
  }
  return recordFrom(get, get);
}

/** Profile ids for the format directive: the built-in ones without custom, then the user's. */
export function profileIds(get: Getter = currentGetter()): string[] {
  return [...BUILTIN_PROFILES.filter((p) => p.id !== "custom").map((p) => p.id), ...userProfiles(get).map((p) => p.id)];
}

export function defaultOptions(): FormatterOptions {
  return recordFrom((key) => preferencesRegistry.defaultOf(key), (key) => preferencesRegistry.defaultOf(key));
}
