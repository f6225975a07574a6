// Exact decimal arithmetic for sorting, filters and totals: a value is read
// from the database's text and never passes through a float.
import DecimalBase from "decimal.js";

// Enough significant digits that no value of a result is ever rounded.
const D = DecimalBase.clone({ precision: 2000, rounding: DecimalBase.ROUND_DOWN, toExpNeg: -9e15, toExpPos: 9e15 });
export type Dec = InstanceType<typeof D>;

const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

/** Number syntax: sign, digits with an optional point, optional exponent. */
export function isNumberText(text: string): boolean {
  return NUMBER.test(text.trim());
}

export function parseDecimal(text: string): Dec | null {
  const t = text.trim();
  if (!NUMBER.test(t)) return null;
  return new D(t);
}

/** Count of fraction digits a value carries (at least 0). */
function scaleOf(d: Dec): number {
  return Math.max(0, d.decimalPlaces());
}

export function compareDecimal(a: Dec, b: Dec): number {
  return a.comparedTo(b);
}

export function sumDecimals(values: Dec[]): Dec {
  let s = new D(0);
  for (const v of values) s = s.plus(v);
  return s;
}

/** Division as the grid's averages do it: 12 extra digits, truncated. */
export function divideDecimal(a: Dec, divisor: number | Dec, extra = 12): Dec {
  const n = typeof divisor === "number" ? new D(divisor) : divisor;
  return a.div(n).toDecimalPlaces(scaleOf(a) + extra, DecimalBase.ROUND_DOWN);
}

/** Plain text form: no exponent, no trailing fraction zeros. */
export function decimalText(d: Dec): string {
  const t = d.toFixed();
  if (!t.includes(".")) return t === "-0" ? "0" : t;
  const s = t.replace(/0+$/, "").replace(/\.$/, "");
  return s === "-0" ? "0" : s;
}

export function decimalOf(n: number | string): Dec {
  return new D(n);
}
