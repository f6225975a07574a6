// The builders of definition records. Each copies the extra fields over what
// it sets itself; the page is filled in by the page wrapper.
import type { Extra, PreferenceDefinition, PreferenceOption } from "./types";

type Def = PreferenceDefinition;

function make(type: Def["type"], id: string, label: string, defaultValue: unknown, description: string, own: Extra, extra?: Extra): Def {
  return { type, id, label, defaultValue, description, page: "", ...own, ...(extra ?? {}) } as Def;
}

export const booleanPref = (id: string, label: string, dflt: boolean, description = "", extra?: Extra) =>
  make("boolean", id, label, dflt, description, {}, extra);

export const numberPref = (id: string, label: string, dflt: number, description = "", extra?: Extra) =>
  make("number", id, label, dflt, description, { integer: true }, extra);

export const stringPref = (id: string, label: string, dflt: string, description = "", extra?: Extra) =>
  make("string", id, label, dflt, description, {}, extra);

export const choicePref = (id: string, label: string, dflt: string, pairs: readonly (readonly [string, string])[], description = "", extra?: Extra) =>
  make("enum", id, label, dflt, description, { options: pairs.map(([value, l]): PreferenceOption => ({ value, label: l })) }, extra);

export const colorPref = (id: string, label: string, dflt: string, description = "", extra?: Extra) =>
  make("color", id, label, dflt, description, { allowEmpty: true }, extra);

export const pathPref = (id: string, label: string, pathKind: "file" | "directory", description = "", extra?: Extra) =>
  make("path", id, label, "", description, { pathKind, allowEmpty: true }, extra);

export const fontPref = (id: string, label: string, dflt: string, description = "", extra?: Extra) =>
  make("font", id, label, dflt, description, {}, extra);

export const listPref = (id: string, label: string, dflt: string[], description = "", extra?: Extra) =>
  make("list", id, label, dflt, description, {}, extra);

export const jsonPref = (id: string, label: string, dflt: unknown, description = "", extra?: Extra) =>
  make("json", id, label, dflt, description, { hidden: true }, extra);

/** Places each record on a page (and in a section, when given). */
export function onPage(page: string, section: string | undefined, defs: Def[]): Def[] {
  for (const d of defs) {
    d.page = page;
    if (section !== undefined) d.section = section;
  }
  return defs;
}

/** Marks each record as planned: stored and validated, not shown. */
export function planned(defs: Def[]): Def[] {
  for (const d of defs) d.planned = true;
  return defs;
}

export const LETTER_CASE = [["upper", "UPPERCASE"], ["lower", "lowercase"], ["initcap", "Initial Case"], ["preserve", "Preserve"]] as const;
export const SEVERITY = [["off", "Off"], ["hint", "Hint"], ["info", "Information"], ["warning", "Warning"], ["error", "Error"]] as const;
export const ALL_SCOPES: ("workspace" | "connection")[] = ["workspace", "connection"];
export const WORKSPACE_SCOPE: ("workspace" | "connection")[] = ["workspace"];
