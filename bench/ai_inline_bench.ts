// Work per inline-suggestion request before the engine is asked (context
// cut, table definitions, and the column guard on the answer), with 1,000
// and 10,000 tables in the dictionary and 10,000 and 100,000 lines of text.
// It should stay flat: the context is bounded, the column index is built
// once per dictionary snapshot (its build is printed apart).
//   bench/ai_inline_bench.sh
import { indexOf, type DataDictionary } from "../ui/src/ai/inline/dictionary";
import { buildRequest, finishSuggestion, type SuggestionInput } from "../ui/src/ai/inline/request";

function dictionary(tables: number): DataDictionary {
  const columnInfo: Record<string, string> = {};
  const ownObjects: Record<string, { type: string }> = {};
  const foreignKeys = [];
  for (let t = 0; t < tables; t++) {
    ownObjects[`t${t}`] = { type: "TABLE" };
    for (let c = 0; c < 12; c++) columnInfo[`t${t}.col${c}`] = c % 3 ? "text" : "integer";
    if (t) foreignKeys.push({ childTable: `t${t}`, parentTable: `t${t - 1}`, pairs: [["col1", "col0"]] as [string, string][] });
  }
  return { schema: "public", status: "ready", ownObjects, columnInfo, foreignKeys, otherSchemaColumns: {}, otherSchemaForeignKeys: [] };
}

// Every hundredth line is a statement being typed, with the caret after "a.col1, ".
function text(lines: number, tables: number): { body: string; carets: number[] } {
  const out: string[] = [];
  const carets: number[] = [];
  let at = 0;
  for (let i = 0; i < lines; i++) {
    const typing = `select a.col1, from t${i % tables} a join t${(i + 7) % tables} b on `;
    const line = i % 100 === 50 ? typing : `select col1, col2 from t${i % tables} a join t${(i + 1) % tables} b on b.col0 = a.col1 where a.col3 = ${i};`;
    if (i % 100 === 50) carets.push(at + "select a.col1, ".length);
    out.push(line);
    at += line.length + 1;
  }
  return { body: out.join("\n"), carets };
}

const get = (id: string) => ({ "ai.inline.enabled": true } as Record<string, unknown>)[id];

function measure(tables: number, lines: number) {
  const d = dictionary(tables);
  const t0 = performance.now();
  const ix = indexOf(d);
  const indexMs = performance.now() - t0;
  const { body, carets } = text(lines, tables);
  const times: number[] = [];
  for (let k = 0; k < 400; k++) {
    const caret = carets[Math.floor(((k % 300) / 300) * carets.length)];
    const input: SuggestionInput = { text: body, caret, restOfLine: body.slice(caret, body.indexOf("\n", caret)), connection: { user: "app", protected: false }, dictionary: ix };
    const s = performance.now();
    const { context } = buildRequest(input, get);
    finishSuggestion("a.col2, b.col5, b.nosuch FROM", input, context, get);
    // the first hundred warm the code up
    if (k >= 100) times.push(performance.now() - s);
  }
  times.sort((a, b) => a - b);
  return { tables, lines, indexMs: +indexMs.toFixed(1), medianMs: +times[150].toFixed(3), p95Ms: +times[284].toFixed(3) };
}

measure(1_000, 10_000); // warm-up run: the code is compiled and optimised first
const rows = [measure(1_000, 10_000), measure(1_000, 100_000), measure(10_000, 10_000), measure(10_000, 100_000)];
console.table(rows);
const base = rows[0].p95Ms;
console.log(`p95 growth, 10x tables and lines: ${(rows[3].p95Ms / base).toFixed(2)}x; worst p95 ${Math.max(...rows.map((r) => r.p95Ms)).toFixed(3)} ms (bound 5 ms)`);
