// Breakpoint conditions: "variable operator value", nothing more.

const WHOLE = /^\s*([A-Za-z_][\w$#.()]*)\s*(=|!=|<>|<=|>=|<|>|is\s+null|is\s+not\s+null)\s*(.*?)\s*$/i;
const NAME = /^\s*([A-Za-z_][\w$#.()]*)/;
const NUMBER = /^-?\d+(\.\d+)?$/;

export const conditionHelp = (condition: string) =>
  `Condition "${condition}" cannot be evaluated: use variable = value, <, >, <=, >=, <>, IS NULL or IS NOT NULL.`;

/** The variable a condition reads, or null when it names none. */
export function conditionName(condition: string): string | null {
  return NAME.exec(condition)?.[1] ?? null;
}

/** True or false, or null when the condition is not of the accepted form. */
export function evaluateCondition(condition: string, value: string | null): boolean | null {
  const m = WHOLE.exec(condition);
  if (!m) return null;
  const op = m[2].toLowerCase().replace(/\s+/g, " ");
  if (op === "is null") return m[3] === "" ? value === null || value === "" : null;
  if (op === "is not null") return m[3] === "" ? value !== null && value !== "" : null;
  if (value === null) return false;
  let right = m[3];
  if (right.length >= 2 && right.startsWith("'") && right.endsWith("'")) right = right.slice(1, -1);
  let cmp: number;
  if (NUMBER.test(value.trim()) && NUMBER.test(right.trim())) cmp = Number(value.trim()) - Number(right.trim());
  else cmp = value < right ? -1 : value > right ? 1 : 0;
  switch (op) {
    case "=": return cmp === 0;
    case "!=":
    case "<>": return cmp !== 0;
    case "<": return cmp < 0;
    case ">": return cmp > 0;
    case "<=": return cmp <= 0;
    case ">=": return cmp >= 0;
  }
  return null;
}
