// Built-in function signatures for completion, signature help and hover, with no catalogue query.
import { parseBuiltinTable, type BuiltinEntry, type BuiltinSignature } from "./parse";
import { BUILTIN_TABLE } from "./table";

let table: Map<string, BuiltinEntry[]> | null = null;

function entries(): Map<string, BuiltinEntry[]> {
  if (!table) table = parseBuiltinTable(BUILTIN_TABLE);
  return table;
}

function qualifierAllows(qualifier: string | null | undefined): boolean {
  return !qualifier || qualifier.toUpperCase() === "PG_CATALOG";
}

export function builtinSignatures(qualifier: string | null | undefined, name: string): BuiltinSignature[] {
  if (!qualifierAllows(qualifier)) return [];
  return (entries().get(name.toUpperCase()) ?? []).map((e) => e.signature);
}

export function builtinDescription(qualifier: string | null | undefined, name: string): string | undefined {
  if (!qualifierAllows(qualifier)) return undefined;
  return entries().get(name.toUpperCase())?.[0]?.description;
}

export interface BuiltinCompletionItem {
  label: string;
  insertText: string;
  detail: string;
  routine: { name: string };
  documentation: string;
}

export function builtinCompletionItems(): BuiltinCompletionItem[] {
  return [...entries()].map(([name, list]) => ({
    label: name.toLowerCase(),
    insertText: name.toLowerCase(),
    detail: list[0].signature.kind,
    routine: { name },
    documentation: list[0].description,
  }));
}

/** The names in table order. */
export function builtinNames(): string[] {
  return [...entries().keys()];
}
