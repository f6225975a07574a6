import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { redactText } from "./secretText";

// The core reads the same cases: both sides redact alike.
const cases: { in: string; out: string }[] = JSON.parse(readFileSync(resolve(process.cwd(), "../tests/corpus/redaction.json"), "utf8"));

describe("redactText", () => {
  it.each(cases.map((c) => [c.in, c.out]))("%j", (text, out) => {
    expect(redactText(text)).toBe(out);
    expect(redactText(out)).toBe(out);
  });
  it("stays linear on many scheme separators", () => {
    const s = "a://b:c".repeat(20000);
    expect(redactText(s)).toBe(s);
  });
});
