// Parser of the built-in function table's line format:
//   NAME[(arguments)] [RETURN type] [| description]
export interface BuiltinParameter {
  name: string;
  mode: string;
  type: string;
  defaulted: boolean;
}

export interface BuiltinSignature {
  kind: "FUNCTION" | "PROCEDURE";
  name: string;
  parameters: BuiltinParameter[];
  returnType?: string;
}

export interface BuiltinEntry {
  signature: BuiltinSignature;
  description: string;
}

const HEAD = /^([A-Z0-9_]+)\s*(?:\((.*)\))?\s*(?:RETURN\s+(.+))?$/;

function splitArguments(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (c === "," && depth === 0) {
      parts.push(text.slice(from, i).trim());
      from = i + 1;
    }
  }
  parts.push(text.slice(from).trim());
  if (parts.length > 0 && parts[parts.length - 1] === "") parts.pop();
  return parts;
}

export function parseBuiltinLine(line: string): BuiltinEntry | null {
  if (line.trim() === "") return null;
  const bar = line.indexOf(" | ");
  const head = (bar >= 0 ? line.slice(0, bar) : line).trim();
  const description = bar >= 0 ? line.slice(bar + 3).trim() : "";
  const m = HEAD.exec(head);
  if (!m) return null;
  const parameters: BuiltinParameter[] = [];
  if (m[2] !== undefined) {
    for (let piece of splitArguments(m[2])) {
      let defaulted = false;
      if (piece.startsWith("[") && piece.endsWith("]")) {
        defaulted = true;
        piece = piece.slice(1, -1).trim();
      }
      const words = piece.split(/\s+/).filter((w) => w !== "");
      parameters.push({ name: words[0] ?? "", mode: "", type: words.slice(1).join(" "), defaulted });
    }
  }
  const returnType = m[3]?.trim();
  const signature: BuiltinSignature = {
    kind: returnType !== undefined ? "FUNCTION" : "PROCEDURE",
    name: m[1],
    parameters,
  };
  if (returnType !== undefined) signature.returnType = returnType;
  return { signature, description };
}

/** Map from upper-case name to its overloads, in file order. */
export function parseBuiltinTable(text: string): Map<string, BuiltinEntry[]> {
  const map = new Map<string, BuiltinEntry[]>();
  for (const line of text.split("\n")) {
    const entry = parseBuiltinLine(line);
    if (!entry) continue;
    const list = map.get(entry.signature.name);
    if (list) list.push(entry);
    else map.set(entry.signature.name, [entry]);
  }
  return map;
}
