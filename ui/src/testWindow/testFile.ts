// The ".tazlotest" file: one JSON document of a test, and its checks.
import type { Values } from "./script";

export interface TestFile {
  free: boolean;
  unit: { owner: string; name: string; type: "FUNCTION" | "PROCEDURE"; signature?: string };
  member: string;
  signature: string;
  values: Values;
  scriptValues: Values;
  script: string | null;
  pre: string;
  post: string;
}

export const NOT_JSON = "This is not a Tazlo IDE test file (it is not valid JSON).";
export const NOT_A_TEST = "This is not a Tazlo IDE test file.";

export function writeTestFile(t: TestFile): string {
  const doc: Record<string, unknown> = { format: "tazlo-test", version: 1 };
  if (t.free) doc.free = true;
  doc.unit = t.unit;
  doc.member = t.member;
  doc.signature = t.signature;
  doc.values = t.values;
  doc.scriptValues = t.scriptValues;
  if (t.script !== null) doc.script = t.script;
  doc.pre = t.pre;
  doc.post = t.post;
  return `${JSON.stringify(doc, null, 2)}\n`;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const text = (v: unknown) => (typeof v === "string" ? v : "");

function values(v: unknown): Values {
  if (!isObject(v)) return {};
  const out: Values = {};
  for (const [k, x] of Object.entries(v))
    if (isObject(x)) out[k] = { value: typeof x.value === "string" ? x.value : "", isNull: x.isNull === true };
  return out;
}

export function readTestFile(content: string): TestFile | string {
  let doc: unknown;
  try {
    doc = JSON.parse(content);
  } catch {
    return NOT_JSON;
  }
  if (!isObject(doc) || doc.format !== "tazlo-test") return NOT_A_TEST;
  const unit = isObject(doc.unit) ? doc.unit : {};
  if (doc.free === true && typeof doc.script === "string")
    return {
      free: true, unit: { owner: text(unit.owner), name: "", type: "PROCEDURE" }, member: "", signature: "",
      values: {}, scriptValues: values(doc.scriptValues), script: doc.script, pre: text(doc.pre), post: text(doc.post),
    };
  if (typeof unit.owner !== "string" || typeof unit.name !== "string" || (unit.type !== "PROCEDURE" && unit.type !== "FUNCTION")) return NOT_A_TEST;
  return {
    free: false,
    unit: { owner: unit.owner, name: unit.name, type: unit.type, ...(typeof unit.signature === "string" ? { signature: unit.signature } : {}) },
    member: text(doc.member), signature: text(doc.signature), values: values(doc.values), scriptValues: values(doc.scriptValues),
    script: typeof doc.script === "string" ? doc.script : null, pre: text(doc.pre), post: text(doc.post),
  };
}
