// Builds every definition from the catalogue tables, in registry order.
import { booleanPref, choicePref, colorPref, fontPref, jsonPref, listPref, numberPref, onPage, pathPref, stringPref } from "../builders";
import type { PreferenceDefinition, PreferenceGetter } from "../types";
import {
  colorFamily, indicatorColorFamily, inspectionFamily, namingFamily, objectTypeFamily, sessionParameterFamily, shortcutFamily,
  sourceFamily, syntaxFamily,
} from "./families";
import { addAiExtras } from "./ai";
import { GROUPS, type Row } from "./rows";
import { TEXTS } from "./texts";
import { APPLY, CHOICES, FALSE_BOOLEANS, HIDDEN, NUMBERS, PLANNED, WORKSPACE_AND_CONNECTION, WORKSPACE_ONLY } from "./values";

type Def = PreferenceDefinition;

const FAMILIES: Record<string, () => Def[]> = {
  colors: colorFamily,
  indicatorColors: indicatorColorFamily,
  syntax: syntaxFamily,
  sources: sourceFamily,
  objectTypes: objectTypeFamily,
  sessionParameters: sessionParameterFamily,
  inspections: inspectionFamily,
  naming: namingFamily,
  shortcuts: shortcutFamily,
};

const numbers = new Map(NUMBERS.map((n) => [n[0], n]));
const choices = new Map(CHOICES.map((c) => [c[0], c]));
const texts = new Map(TEXTS.map((t) => [t[0], t]));
const falseBooleans = new Set(FALSE_BOOLEANS);

function single(id: string, label: string, description: string): Def {
  const n = numbers.get(id);
  if (n) {
    const [, raw, min, max, step, unit] = n;
    const fraction = typeof raw === "string";
    const extra: Partial<Def> = { min, max };
    if (step !== undefined) extra.step = step;
    if (unit !== undefined) extra.unit = unit;
    if (fraction) extra.integer = false;
    return numberPref(id, label, fraction ? Number(raw.slice(1)) : raw, description, extra);
  }
  const c = choices.get(id);
  if (c) return choicePref(id, label, c[1], c[2], description);
  const t = texts.get(id);
  if (t) {
    const [, type, dflt, extra] = t;
    switch (type) {
      case "string":
        return stringPref(id, label, dflt as string, description, extra);
      case "font":
        return fontPref(id, label, dflt as string, description, extra);
      case "color":
        return colorPref(id, label, dflt as string, description, extra);
      case "list":
        return listPref(id, label, dflt as string[], description, extra);
      case "json":
        return jsonPref(id, label, dflt, description, extra);
      case "path": {
        const { pathKind = "directory", ...rest } = extra ?? {};
        return pathPref(id, label, pathKind, description, rest);
      }
    }
    throw new Error(`Preference ${id} has an unexpected type ${type}`);
  }
  return booleanPref(id, label, !falseBooleans.has(id), description);
}

const on = (id: string) => (get: PreferenceGetter) => get(id) === true;
const notOff = (id: string) => (get: PreferenceGetter) => get(id) !== false;
const all = (...tests: ((get: PreferenceGetter) => boolean)[]) => (get: PreferenceGetter) => tests.every((t) => t(get));

// Rows of the AI tools page follow the switches above them.
function aiVisibility(id: string): ((get: PreferenceGetter) => boolean) | undefined {
  if (id === "ai.features.enabled") return undefined;
  const features = notOff("ai.features.enabled");
  const inline = new Set(["ai.inline.delay", "ai.inline.maxTokens", "ai.inline.maxMs", "ai.inline.multiline", "ai.inline.schema", "ai.inline.protected", "ai.engine.context"]);
  if (inline.has(id)) return all(features, on("ai.inline.enabled"));
  if (id === "ai.optimizer.modelPath")
    return all(features, (get) => get("ai.optimizer.enabled") !== false || get("ai.assistant.enabled") !== false);
  if (id.startsWith("ai.optimizer.") && id !== "ai.optimizer.enabled") return all(features, notOff("ai.optimizer.enabled"));
  if (id.startsWith("ai.assistant.") && id !== "ai.assistant.enabled") return all(features, notOff("ai.assistant.enabled"));
  return features;
}

export function buildDefinitions(): Def[] {
  const out: Def[] = [];
  for (const group of GROUPS) {
    for (const block of group) {
      const defs: Def[] = [];
      for (const row of block.rows as readonly Row[]) {
        if (typeof row === "string") {
          const family = FAMILIES[row.slice(1)];
          if (!family) throw new Error(`Unknown preference family ${row}`);
          defs.push(...family());
        } else {
          defs.push(single(row[0], row[1], row[2] ?? ""));
        }
      }
      // Family members that carry their own section (naming kinds) keep it.
      for (const d of defs) onPage(block.page, d.section ?? block.section, [d]);
      out.push(...defs);
    }
  }
  const both = new Set(WORKSPACE_AND_CONNECTION);
  const workspace = new Set(WORKSPACE_ONLY);
  const planned = new Set(PLANNED);
  const hidden = new Set(HIDDEN);
  for (const d of out) {
    if (both.has(d.id) || d.id.startsWith("objectBrowser.types.") || d.id.startsWith("session.parameter.")) d.scopes = ["workspace", "connection"];
    else if (workspace.has(d.id)) d.scopes = ["workspace"];
    if (APPLY[d.id]) d.apply = APPLY[d.id];
    if (planned.has(d.id)) d.planned = true;
    if (hidden.has(d.id)) d.hidden = true;
    if (d.page === "completion.ai") {
      const v = aiVisibility(d.id);
      if (v) d.visibleWhen = v;
      addAiExtras(d);
    }
  }
  return out;
}
