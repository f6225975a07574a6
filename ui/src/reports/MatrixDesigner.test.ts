import { describe, expect, it } from "vitest";
import { fitValue, newValue } from "./MatrixDesigner";
import { newReport } from "./model";

const kinds: Record<string, string> = { REGION: "text", AMOUNT: "number", QTY: "number" };
const kindOf = (c: string) => kinds[c] ?? "text";

describe("matrix values in the designer", () => {
  it.each([
    [[], ["REGION", "AMOUNT", "QTY"], { field: "AMOUNT", aggregate: "sum" }],
    [["AMOUNT"], ["REGION", "AMOUNT", "QTY"], { field: "QTY", aggregate: "sum" }],
    [["AMOUNT", "QTY"], ["REGION", "AMOUNT", "QTY"], { field: "REGION", aggregate: "count" }],
    [[], ["AMOUNT"], { field: "AMOUNT", aggregate: "sum" }],
  ])("Add value with %j taken", (taken, fields, want) => {
    const def = { ...newReport("q"), values: taken.map((field) => ({ field, aggregate: "sum", label: "" })) };
    expect(newValue(def, fields, kindOf)).toEqual({ ...want, label: "" });
  });

  it.each([
    ["sum", "REGION", "count"], ["avg", "REGION", "count"], ["max", "REGION", "max"], ["sum", "QTY", "sum"],
  ])("%s moved to %s becomes %s", (aggregate, field, want) => expect(fitValue({ field, aggregate, label: "x" }, kindOf).aggregate).toBe(want));
});
