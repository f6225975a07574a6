// Routine overloads from the dictionary or the built-in table, written out
// for parameter hints, hover and completion documentation.
import { builtinDescription, builtinSignatures } from "../code/builtins/signatures";
import type { DictionaryState, Overload } from "./dictionary";
import { codeBlock, escapeMarkdown } from "./markdown";

export interface FormatSwitches {
  type: boolean;
  mode: boolean;
  default: boolean;
}

export function parameterText(p: Overload["parameters"][number], sw: FormatSwitches): string {
  const parts = [p.name.toLowerCase()];
  if (sw.mode && p.mode) parts.push(p.mode);
  if (sw.type && p.type) parts.push(p.type);
  if (sw.default && p.defaulted) parts.push("DEFAULT …");
  return parts.join(" ");
}

export function formatOverload(o: Overload, sw: FormatSwitches = { type: true, mode: true, default: true }): string {
  const head = `${o.kind} ${o.name}`;
  const params = o.parameters.map((p) => parameterText(p, sw)).join(", ");
  return `${head}(${params})${o.returnType ? ` RETURNS ${o.returnType}` : ""}`;
}

export interface RoutineRef {
  packageName?: string;
  name: string;
}

function fromDictionary(d: DictionaryState, r: RoutineRef): Overload[] {
  const own = d.signatures.get(`${r.packageName ?? ""}.${r.name}`) ?? d.signatures.get(`${r.packageName ?? ""}.${r.name.toLowerCase()}`);
  if (own?.length) return own;
  if (r.packageName && r.packageName === d.schema) return d.signatures.get(`.${r.name}`) ?? d.signatures.get(`.${r.name.toLowerCase()}`) ?? [];
  return [];
}

export function routineSignatures(d: DictionaryState, r: RoutineRef): Overload[] {
  const own = fromDictionary(d, r);
  if (own.length) return own;
  return builtinSignatures(r.packageName, r.name) as Overload[];
}

export function routineDocumentation(d: DictionaryState, r: RoutineRef): string {
  const own = fromDictionary(d, r);
  const list = own.length ? own : (builtinSignatures(r.packageName, r.name) as Overload[]);
  if (!list.length) return "";
  let s = codeBlock(list.slice(0, 5).map((o) => formatOverload(o)).join("\n"));
  if (!own.length) {
    const desc = builtinDescription(r.packageName, r.name);
    if (desc) s += `\n\n${escapeMarkdown(desc)}`;
  }
  return s;
}
