// The one static registry of every user preference: the tree, the
// definitions in registry order, their defaults and validation.
import { buildDefinitions } from "./catalogue/definitions";
import { shortcutPreferenceId } from "../commands/registry";
import { FIRST_PAGE_ID, PREFERENCE_CATEGORIES } from "./tree";
import type { PreferenceCategory, PreferenceDefinition, PreferenceGetter, PreferencePage, Scope } from "./types";
import { validateValue } from "./validation";

export function copyValue<T>(value: T): T {
  return value !== null && typeof value === "object" ? (JSON.parse(JSON.stringify(value)) as T) : value;
}

/** Identical, or both objects with equal JSON texts. */
export function valuesEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== "object" || typeof b !== "object") return false;
  return JSON.stringify(a) === JSON.stringify(b);
}

export class PreferencesRegistry {
  readonly categories: readonly PreferenceCategory[];
  readonly definitions: readonly PreferenceDefinition[];
  readonly firstPageId = FIRST_PAGE_ID;
  private readonly byId = new Map<string, PreferenceDefinition>();
  private readonly pages = new Map<string, PreferencePage>();
  private readonly categoryById = new Map<string, PreferenceCategory>();
  private readonly defaultsMap = new Map<string, unknown>();

  constructor(categories: readonly PreferenceCategory[], definitions: PreferenceDefinition[]) {
    this.categories = categories;
    for (const c of categories) {
      this.categoryById.set(c.id, c);
      for (const p of c.pages) this.pages.set(p.id, p);
    }
    for (const d of definitions) {
      if (this.byId.has(d.id)) throw new Error(`Duplicate preference id: ${d.id}`);
      if (!this.pages.has(d.page)) throw new Error(`Preference ${d.id} refers to unknown page ${d.page}`);
      this.byId.set(d.id, d);
      this.defaultsMap.set(d.id, copyValue(d.defaultValue));
    }
    this.definitions = definitions;
  }

  definition(id: string): PreferenceDefinition | undefined {
    return this.byId.get(id);
  }

  has(id: string): boolean {
    return this.byId.has(id);
  }

  page(id: string): PreferencePage | undefined {
    return this.pages.get(id);
  }

  category(id: string): PreferenceCategory | undefined {
    return this.categoryById.get(id);
  }

  definitionsOfPage(pageId: string): PreferenceDefinition[] {
    return this.definitions.filter((d) => d.page === pageId);
  }

  scopeAllowed(def: PreferenceDefinition, scope: Scope): boolean {
    return scope === "user" || (def.scopes ?? []).includes(scope);
  }

  shown(def: PreferenceDefinition): boolean {
    return !def.planned;
  }

  /** The default of one id (a copy taken when the registry was built). */
  defaultOf(id: string): unknown {
    return this.defaultsMap.get(id);
  }

  /** A fresh map id → default; no caller can change the registry's values through it. */
  defaults(): Map<string, unknown> {
    const out = new Map<string, unknown>();
    for (const [id, v] of this.defaultsMap) out.set(id, copyValue(v));
    return out;
  }

  /** Start-up replaces some text defaults (the document folders) before the store loads. */
  overrideStringDefaults(values: Record<string, string>): void {
    for (const [id, text] of Object.entries(values)) {
      const def = this.byId.get(id);
      if (!def || typeof text !== "string" || text.trim() === "" || typeof def.defaultValue !== "string") continue;
      def.defaultValue = text;
      this.defaultsMap.set(id, text);
    }
  }

  validate(def: PreferenceDefinition, value: unknown, get: PreferenceGetter): string | undefined {
    return validateValue(def, value, get);
  }

  /** "Category › Page › Label"; none for an unknown id. */
  preferencePath(id: string): string | undefined {
    const def = this.byId.get(id);
    if (!def) return undefined;
    const page = this.pages.get(def.page);
    const category = page ? this.categoryById.get(page.category) : undefined;
    return [category?.label, page?.label, def.label].filter((p): p is string => !!p).join(" › ");
  }

  shortcutPreferenceId(commandId: string): string {
    return shortcutPreferenceId(commandId);
  }
}

export const preferencesRegistry = new PreferencesRegistry(PREFERENCE_CATEGORIES, buildDefinitions());
