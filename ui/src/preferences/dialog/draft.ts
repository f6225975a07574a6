// The Preferences dialog's draft of all layers: reading and writing at the
// target layer, linked values, the three-way rebase on outside changes,
// search, scope entries and the status texts.
import { presetShortcutValues } from "../../commands/registry";
import { copyLayers, type LoadIssue, type PreferenceLayers, type Values } from "../layers";
import { copyValue, valuesEqual, type PreferencesRegistry } from "../registry";
import type { PreferencesStore, Target } from "../store";
import type { PreferenceDefinition, PreferenceGetter, Scope } from "../types";
import { withLinkedValues } from "./contributions";

export const USER_TARGET: Target = { scope: "user" };

export function sameTarget(a: Target, b: Target): boolean {
  return a.scope === b.scope && (a.scope === "user" || (b.scope !== "user" && a.key === b.key));
}

export function targetLayer(layers: PreferenceLayers, target: Target): Values | undefined {
  if (target.scope === "user") return layers.user;
  return target.scope === "workspace" ? layers.workspaces[target.key] : layers.connections[target.key];
}

export function draftGetter(store: PreferencesStore, layers: PreferenceLayers, target: Target): PreferenceGetter {
  if (target.scope === "user") return store.getter({ layers, scope: "user" });
  if (target.scope === "workspace") return store.getter({ layers, connectionId: null, workspaceId: target.key });
  return store.getter({ layers, connectionId: target.key, workspaceId: store.getWorkspaceId() });
}

/** Writes values into the target layer of a copy (undefined or null removes). */
export function writeDraft(registry: PreferencesRegistry, layers: PreferenceLayers, target: Target, values: Values): PreferenceLayers {
  const next = copyLayers(layers);
  let layer: Values;
  if (target.scope === "user") layer = next.user;
  else if (target.scope === "workspace") layer = next.workspaces[target.key] ??= {};
  else layer = next.connections[target.key] ??= {};
  for (const [id, value] of Object.entries(values)) {
    if (value === undefined || value === null) delete layer[id];
    else layer[id] = copyValue(value);
  }
  if (target.scope === "workspace" && Object.keys(layer).length === 0) delete next.workspaces[target.key];
  if (target.scope === "connection" && Object.keys(layer).length === 0) delete next.connections[target.key];
  void registry;
  return next;
}

/**
 * One edit with its linked values: a formatter profile loads its options (an
 * option edit turns the profile to custom), a keymap preset writes every
 * shortcut. In the user target a linked value equal to its default is removed.
 */
export function editValues(registry: PreferencesRegistry, change: Values, get: PreferenceGetter, target: Target): Values {
  let values: Values = withLinkedValues(change, get);
  const linked = new Set(Object.keys(values).filter((k) => !(k in change)));
  if ("keyboard.preset" in change && typeof change["keyboard.preset"] === "string") {
    const shortcuts = presetShortcutValues(change["keyboard.preset"]);
    for (const k of Object.keys(shortcuts)) if (!(k in change)) linked.add(k);
    values = { ...shortcuts, ...values };
  }
  if (target.scope === "user")
    for (const k of linked) if (valuesEqual(values[k], registry.defaultOf(k))) values[k] = undefined;
  return values;
}

/** Three-way merge per layer and id: the draft's own edits stay, the rest follows the store. */
export function rebase(oldBase: PreferenceLayers, draft: PreferenceLayers, newBase: PreferenceLayers): PreferenceLayers {
  const mergeLayer = (b: Values = {}, d: Values = {}, n: Values = {}): Values => {
    const out: Values = {};
    for (const id of new Set([...Object.keys(b), ...Object.keys(d), ...Object.keys(n)])) {
      const untouched = id in b === id in d && valuesEqual(b[id], d[id]);
      const pick = untouched ? (id in n ? n[id] : undefined) : id in d ? d[id] : undefined;
      if (pick !== undefined) out[id] = copyValue(pick);
    }
    return out;
  };
  const group = (k: "workspaces" | "connections") => {
    const out: Record<string, Values> = {};
    for (const key of new Set([...Object.keys(oldBase[k]), ...Object.keys(draft[k]), ...Object.keys(newBase[k])])) {
      const merged = mergeLayer(oldBase[k][key], draft[k][key], newBase[k][key]);
      if (Object.keys(merged).length) out[key] = merged;
    }
    return out;
  };
  return { user: mergeLayer(oldBase.user, draft.user, newBase.user), workspaces: group("workspaces"), connections: group("connections") };
}

/** Ids whose values differ between two layer sets, in any layer. */
export function changedIds(a: PreferenceLayers, b: PreferenceLayers): Set<string> {
  const out = new Set<string>();
  const cmp = (x: Values = {}, y: Values = {}) => {
    for (const id of new Set([...Object.keys(x), ...Object.keys(y)])) if (id in x !== id in y || !valuesEqual(x[id], y[id])) out.add(id);
  };
  cmp(a.user, b.user);
  for (const k of ["workspaces", "connections"] as const)
    for (const key of new Set([...Object.keys(a[k]), ...Object.keys(b[k])])) cmp(a[k][key], b[k][key]);
  return out;
}

export function issueTarget(issue: LoadIssue): Target {
  return issue.scope === "user" || issue.scopeKey === undefined ? USER_TARGET : { scope: issue.scope, key: issue.scopeKey };
}

export function issueInTarget(issue: LoadIssue, target: Target): boolean {
  return sameTarget(issueTarget(issue), target);
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function invalidApplyText(n: number): string {
  return n === 1 ? "1 value is invalid. Fix it before applying." : `${n} values are invalid. Fix them before applying.`;
}

export function savedText(registry: PreferencesRegistry, ids: Set<string>): string {
  if (ids.size === 0) return "No changes.";
  let text = `Saved ${plural(ids.size, "change", "changes")}.`;
  const applies = new Set([...ids].map((id) => registry.definition(id)?.apply));
  if (applies.has("restart")) text += " Some changes take effect after restarting Tazlo IDE.";
  if (applies.has("newSessions")) text += " Database session settings apply from the next database call.";
  if (applies.has("newWindows")) text += " Some changes apply to new windows.";
  return text;
}

export function statusText(issues: LoadIssue[], target: Target, unsaved: boolean): string {
  const here = issues.filter((i) => issueInTarget(i, target)).length;
  if (here) return here === 1 ? "1 invalid value in this scope." : `${here} invalid values in this scope.`;
  if (issues.length) return `${issues.length} invalid value(s) in other scopes.`;
  return unsaved ? "Unsaved changes." : "";
}

export function bannerText(issues: LoadIssue[], readOnly: boolean): string | null {
  if (issues.length === 0) return readOnly ? "Preferences cannot be saved in this environment; changes last for this session only." : null;
  if (issues.length === 1) return issues[0].message;
  const ids = issues.slice(0, 3).map((i) => i.id).join(", ");
  return `${issues.length} saved preferences were invalid and have been reset to their defaults (${ids}${issues.length > 3 ? ", …" : ""}).`;
}

export interface ScopeEntry {
  target: Target;
  label: string;
}

export interface ConnectionSummary {
  id: string;
  name?: string;
  username?: string | null;
  savePassword?: boolean;
}

export function connectionName(id: string, summaries: ConnectionSummary[], active?: { id: string; name: string } | null): string {
  const s = summaries.find((c) => c.id === id);
  if (s) return s.name || s.username || s.id;
  if (active && active.id === id && active.name) return active.name;
  return `Unknown connection (${id.slice(0, 8)})`;
}

export function scopeEntries(
  draft: PreferenceLayers,
  activeWorkspace: string,
  summaries: ConnectionSummary[],
  active: { id: string; name: string } | null,
): ScopeEntry[] {
  const out: ScopeEntry[] = [{ target: USER_TARGET, label: "User (all connections)" }];
  const workspaces = [...new Set([activeWorkspace, "default", ...Object.keys(draft.workspaces)])];
  for (const name of workspaces)
    out.push({
      target: { scope: "workspace", key: name },
      label: workspaces.length === 1 ? "Workspace" : `Workspace: ${name}${name === activeWorkspace ? " (active)" : ""}`,
    });
  const ids = [...new Set([...(active ? [active.id] : []), ...summaries.map((s) => s.id), ...Object.keys(draft.connections)])];
  for (const id of ids) {
    const n = Object.keys(draft.connections[id] ?? {}).length;
    out.push({
      target: { scope: "connection", key: id },
      label: `Connection: ${connectionName(id, summaries, active)}${active?.id === id ? " (active)" : ""}${n ? ` · ${n} ${n === 1 ? "override" : "overrides"}` : ""}`,
    });
  }
  return out;
}

export function scopeOf(target: Target): Scope {
  return target.scope;
}

/** Whether a page row is drawn for the target. */
export function rowShown(registry: PreferencesRegistry, def: PreferenceDefinition, target: Target, get: PreferenceGetter): boolean {
  if (def.hidden || def.planned || !registry.scopeAllowed(def, target.scope)) return false;
  try {
    return def.visibleWhen ? def.visibleWhen(get) : true;
  } catch {
    return true;
  }
}

export interface SearchResult {
  def: PreferenceDefinition;
  score: number;
}

export function search(registry: PreferencesRegistry, text: string, target: Target): SearchResult[] {
  const words = text.toLowerCase().split(/\s+/).filter(Boolean);
  if (!words.length) return [];
  const out: SearchResult[] = [];
  for (const def of registry.definitions) {
    if (def.planned || !registry.scopeAllowed(def, target.scope)) continue;
    const page = registry.page(def.page);
    const category = page ? registry.category(page.category) : undefined;
    const label = def.label.toLowerCase();
    const texts: [string, number][] = [
      [label, 10],
      [def.description.toLowerCase(), 3],
      [(def.keywords ?? []).join(" ").toLowerCase(), 6],
      [`${category?.label ?? ""} ${page?.label ?? ""} ${def.section ?? ""}`.toLowerCase(), 2],
    ];
    let score = 0;
    let all = true;
    for (const w of words) {
      const hit = texts.find(([t]) => t.includes(w));
      if (!hit) {
        all = false;
        break;
      }
      score += hit[1] + (label.startsWith(w) ? 5 : 0);
    }
    if (all) out.push({ def, score });
  }
  out.sort((a, b) => b.score - a.score || a.def.label.localeCompare(b.def.label));
  return out.slice(0, 60);
}

export const RESET_ENTRIES: [label: string, groups: string[] | null][] = [
  ["Editor", ["editor", "syntax"]],
  ["SQL Formatter", ["formatter"]],
  ["Result Grid", ["grid"]],
  ["Appearance", ["appearance"]],
  ["Keyboard shortcuts", ["keyboard"]],
  ["Workspace", ["workspace"]],
  ["Printing, Updates and Advanced", ["other"]],
  ["All preferences", null],
];
