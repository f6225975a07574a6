// The three layers of stored values, and the file form's migrations.
import type { Scope } from "./types";

export { baseConnectionId } from "../shell/services/prefs";

export type Values = Record<string, unknown>;

export interface PreferenceLayers {
  user: Values;
  workspaces: Record<string, Values>;
  connections: Record<string, Values>;
}

export interface LoadIssue {
  id: string;
  scope: Scope;
  scopeKey?: string;
  message: string;
}

export const SCHEMA_VERSION = 2;

export const emptyLayers = (): PreferenceLayers => ({ user: {}, workspaces: {}, connections: {} });

export function copyLayers(layers: PreferenceLayers): PreferenceLayers {
  return JSON.parse(JSON.stringify(layers)) as PreferenceLayers;
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

const SECRET_WORDS = ["password", "passwd", "pwd", "secret", "token", "apikey", "api_key", "privatekey"];

export function looksSecret(id: string): boolean {
  const lower = id.toLowerCase();
  return SECRET_WORDS.some((w) => lower.includes(w));
}


export function fileVersion(doc: Record<string, unknown>): number {
  return typeof doc.schemaVersion === "number" && Number.isFinite(doc.schemaVersion) ? doc.schemaVersion : 0;
}

type Migration = { target: number; run: (doc: Record<string, unknown>) => Record<string, unknown> };

function toLayered(doc: Record<string, unknown>): Record<string, unknown> {
  if ("user" in doc || "workspaces" in doc || "connections" in doc) return doc;
  const { schemaVersion: _ignored, ...user } = doc;
  return { ...(doc.schemaVersion !== undefined ? { schemaVersion: doc.schemaVersion } : {}), user, workspaces: {}, connections: {} };
}

function renameDarkIcons(layer: unknown): unknown {
  if (!isPlainObject(layer) || !("appearance.ui.monochromeButtons" in layer)) return layer;
  const { "appearance.ui.monochromeButtons": old, ...rest } = layer;
  if (!("appearance.ui.darkIcons" in rest)) rest["appearance.ui.darkIcons"] = old === false ? "colored" : "white";
  return rest;
}

function mapLayers(group: unknown): unknown {
  if (!isPlainObject(group)) return group;
  const out: Record<string, unknown> = {};
  for (const [key, layer] of Object.entries(group)) out[key] = renameDarkIcons(layer);
  return out;
}

export const MIGRATIONS: Migration[] = [
  { target: 1, run: toLayered },
  {
    target: 2,
    run: (doc) => ({ ...doc, user: renameDarkIcons(doc.user), workspaces: mapLayers(doc.workspaces), connections: mapLayers(doc.connections) }),
  },
];

/** Brings a parsed file to the current schema; a newer file comes back untouched. */
export function migrate(doc: Record<string, unknown>, log: (message: string) => void, steps: Migration[] = MIGRATIONS): Record<string, unknown> {
  const version = fileVersion(doc);
  if (version > SCHEMA_VERSION) return doc;
  let current = doc;
  for (const step of steps) {
    if (step.target <= version) continue;
    try {
      current = step.run(current);
    } catch {
      log(`[Tazlo IDE] Preference migration to version ${step.target} failed; continuing with unmigrated values.`);
    }
  }
  return { ...current, schemaVersion: SCHEMA_VERSION };
}
