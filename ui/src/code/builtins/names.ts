// Upper-case names of the built-in function table, for word classes.
import { builtinNames } from "./signatures";

let nameSet: ReadonlySet<string> | null = null;

export function builtinNameSet(): ReadonlySet<string> {
  if (!nameSet) nameSet = new Set(builtinNames());
  return nameSet;
}
