// Named test cases per routine, kept in one application document, and how a
// saved case or test file fits the routine's current targets.
import { targetKey, type Target, type Values } from "./script";

export interface TestCase {
  id: string;
  name: string;
  member: string;
  signature: string;
  values: Values;
  customBlock?: string;
  pre?: string;
  post?: string;
  savedAt: number;
}

export type CaseDocument = Record<string, TestCase[]>;

export const caseId = (now: number) => `tc-${now.toString(36)}`;

export function parseCases(text: string | null): CaseDocument {
  try {
    const doc = JSON.parse(text ?? "{}");
    if (!doc || typeof doc !== "object" || Array.isArray(doc)) return {};
    const out: CaseDocument = {};
    for (const [k, list] of Object.entries(doc)) if (Array.isArray(list)) out[k] = list.filter((c) => c && typeof c.id === "string" && typeof c.name === "string");
    return out;
  } catch {
    return {};
  }
}

/** The list with the case in place of any of the same id or name, sorted by name. */
export function upsertCase(list: TestCase[], c: TestCase): TestCase[] {
  return [...list.filter((o) => o.id !== c.id && o.name !== c.name), c].sort((a, b) => a.name.localeCompare(b.name));
}

export interface Fit {
  target: Target | null;
  differences: string[];
}

/** The saved case's target among the current ones, and what changed. */
export function fitCase(saved: { member: string; signature: string; values: Values }, targets: Target[]): Fit {
  const member = saved.member.split("#")[0];
  const target = targets.find((t) => targetKey(t) === saved.member) ?? targets.find((t) => t.member === member && t.signature === saved.signature) ?? null;
  if (!target) return { target: null, differences: [`${member || "The routine"} no longer exists.`] };
  if (target.signature === saved.signature) return { target, differences: [] };
  const names = new Set(target.parameters.map((p) => p.name));
  const differences = [
    ...Object.keys(saved.values).filter((n) => !names.has(n)).map((n) => `Parameter ${n} was removed.`),
    ...target.parameters.filter((p) => !(p.name in saved.values)).map((p) => `Parameter ${p.name} is new.`),
  ];
  return { target, differences: differences.length ? differences : ["Parameter modes, types or the return type changed."] };
}

/** Each current parameter takes the saved value of its name, else NULL. */
export const remap = (t: Target, values: Values): Values =>
  Object.fromEntries(t.parameters.map((p) => [p.name, values[p.name] ?? { value: "", isNull: true }]));

export const remapQuestion = (who: string, name: string, differences: string[]) =>
  [`The signature of ${who} changed since "${name}" was saved:`, "", ...differences.map((d) => `• ${d}`), "", "Map the saved values onto the current parameters by name? Review them before running."].join("\n");
