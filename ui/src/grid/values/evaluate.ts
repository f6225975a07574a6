// The "=" arithmetic of number cells: a small parser of its own, so typed
// text never reaches a script evaluator.

/** The value of an expression such as "(1+2)*3", rounded to 15 significant digits; null when malformed or not finite. */
export function evaluate(input: string): number | null {
  const s = input.replace(/\s+/g, "");
  if (s === "" || /[^0-9.+\-*/()]/.test(s)) return null;
  let i = 0;
  const fail = (): never => { throw new Error("malformed"); };
  const number = (): number => {
    const m = /^(\d+\.?\d*|\.\d+)/.exec(s.slice(i));
    if (!m) return fail();
    i += m[0].length;
    return Number(m[0]);
  };
  const factor = (): number => {
    if (s[i] === "-") { i++; return -factor(); }
    if (s[i] === "+") { i++; return factor(); }
    if (s[i] === "(") {
      i++;
      const v = sum();
      if (s[i] !== ")") fail();
      i++;
      return v;
    }
    return number();
  };
  const product = (): number => {
    let v = factor();
    while (s[i] === "*" || s[i] === "/") {
      const op = s[i++];
      const r = factor();
      v = op === "*" ? v * r : v / r;
    }
    return v;
  };
  const sum = (): number => {
    let v = product();
    while (s[i] === "+" || s[i] === "-") {
      const op = s[i++];
      const r = product();
      v = op === "+" ? v + r : v - r;
    }
    return v;
  };
  try {
    const v = sum();
    if (i !== s.length || !Number.isFinite(v)) return null;
    return Number(v.toPrecision(15));
  } catch {
    return null;
  }
}
