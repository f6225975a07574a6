// pgTAP's runtests output read as suites and tests.

export type Status = "passed" | "failed" | "error" | "skipped";

export interface Test {
  name: string;
  className: string;
  status: Status;
  seconds: number;
  message: string;
}

export interface Suite {
  name: string;
  seconds: number;
  tests: Test[];
  suites: Suite[];
}

export interface Run {
  suites: Suite[];
  counts: { passed: number; failed: number; error: number; skipped: number };
  seconds: number;
}

const SUBTEST = /^\s*# Subtest: (.+)$/;
const TEST = /^(\s*)(not )?ok \d+(?:\s*-\s*(.*?))?(?:\s+#\s*(SKIP|TODO)\b(.*))?$/i;
const DIAGNOSTIC = /^\s*#\s?(.*)$/;
const PLAN = /^\s*\d+\.\.\d+/;
const QUIET = /^(Looks like you failed|Looks like you planned|No tests run)/;

export function parseTap(lines: string[], path: string): Run {
  const top: Suite = { name: path, seconds: 0, tests: [], suites: [] };
  const opened: Suite[] = [];
  const counts = { passed: 0, failed: 0, error: 0, skipped: 0 };
  let suite: Suite | null = null;
  let last: Test | null = null;
  let pending: string[] = [];
  const add = (s: Suite, t: Test) => {
    s.tests.push(t);
    counts[t.status] += 1;
    last = t;
  };
  for (const line of lines) {
    const sub = SUBTEST.exec(line);
    if (sub) {
      suite = { name: sub[1].trim(), seconds: 0, tests: [], suites: [] };
      opened.push(suite);
      last = null;
      pending = [];
      continue;
    }
    const m = TEST.exec(line);
    if (m) {
      const status: Status = m[4] ? "skipped" : m[2] ? "failed" : "passed";
      const indented = m[1].length > 0;
      if (suite && !indented) {
        // the suite's own summary line
        if (m[2] && !suite.tests.some((t) => t.status === "failed")) {
          add(suite, { name: "The test function did not finish", className: suite.name, status: "error", seconds: 0, message: pending.join("\n").trim() });
        }
        suite = null;
        last = null;
        pending = [];
        continue;
      }
      const into = suite ?? top;
      const n = into.tests.length + 1;
      const name = m[3]?.trim() || `Test ${n}`;
      add(into, { name, className: into.name, status, seconds: 0, message: "" });
      continue;
    }
    if (PLAN.test(line)) continue;
    const d = DIAGNOSTIC.exec(line);
    if (d) {
      const text = d[1];
      if (QUIET.test(text)) continue;
      const t = last as Test | null;
      if (t && t.status !== "passed") t.message = t.message ? `${t.message}\n${text}` : text;
      else pending.push(text);
    }
  }
  return { suites: top.tests.length ? [top] : opened, counts, seconds: 0 };
}

/** Every "PL/pgSQL function owner.name(args) line n" of a message, and the unqualified form. */
export interface Place {
  text: string;
  line: number;
}

export function placesIn(message: string): Place[] {
  const out: Place[] = [];
  const re = /PL\/pgSQL function ((?:(?:"(?:[^"]|"")+"|[A-Za-z_][\w$]*)\.)?(?:"(?:[^"]|"")+"|[A-Za-z_][\w$]*)\([^)]*\)) line (\d+)/g;
  for (const m of message.matchAll(re)) {
    const p = { text: m[1], line: Number(m[2]) };
    if (!out.some((o) => o.text === p.text && o.line === p.line)) out.push(p);
  }
  return out;
}

/** The runner's rows as TAP lines: one row may hold a test line with its diagnostics below it. */
export const tapLines = (rows: (string | null)[][]) => rows.flatMap((row) => (row[0] ?? "").split("\n"));
