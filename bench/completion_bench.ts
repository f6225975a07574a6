// The completion engine on a dictionary shaped like the benchmark catalogue
// (bench/catalogue_generate.sh: 5,000 tables of 10 columns in the current
// schema, a foreign key from each to its neighbour, 1,000 functions, 199
// other schemas): provideCompletions over a scripted typing run (p50, p95,
// max), and the index build at 10,000 and 100,000 tables.
//   bench/completion_bench.sh
import { buildDictionary, emptyMetadata, type CompletionMetadata } from "../ui/src/completion/dictionary";
import { buildIndex, provideCompletions, type CompletionRequest } from "../ui/src/completion/engine";
import { buildDocumentStructure } from "../ui/src/code/analysis/structure";

const COLUMNS: [string, string][] = [
  ["id", "integer"], ["ref_id", "integer"], ["name", "text"], ["amount", "numeric(12,2)"], ["created", "timestamp with time zone"],
  ["flag", "boolean"], ["payload", "jsonb"], ["code", "character varying(20)"], ["qty", "bigint"], ["note", "text"],
];

function catalogue(tables: number) {
  const core: CompletionMetadata = { ...emptyMetadata(), schema: "public" };
  const rest: CompletionMetadata = emptyMetadata();
  for (let i = 1; i <= tables; i++) {
    const t = `t${String(i).padStart(5, "0")}`;
    core.objects.push([t, "TABLE"]);
    for (const [c, ty] of COLUMNS) core.columns.push([t, c, ty, c === "id" || c === "name" ? "N" : "Y"]);
    rest.primaryKeys.push(["public", t, "id"]);
    if (i > 1) rest.foreignKeys.push(["public", `${t}_ref_id_fkey`, t, "ref_id", "public", `t${String(i - 1).padStart(5, "0")}`, "id"]);
  }
  for (let i = 1; i <= tables / 5; i++) {
    core.objects.push([`f${i}`, "FUNCTION"]);
    rest.arguments.push(["", `f${i}`, "1", "1", "p_value", "IN", "integer", "N"]);
  }
  for (let i = 1; i <= 199; i++) core.objects.push([`bs${String(i).padStart(3, "0")}`, "SCHEMA"]);
  return { core, rest };
}

const get = (k: string) => (k === "completion.source.snippets" ? false : undefined);

function timeIndex(tables: number): { tables: number; buildDictionaryMs: number; indexMs: number } {
  const raw = catalogue(tables);
  const t0 = performance.now();
  const d = buildDictionary(raw, null, { status: "ready" });
  const t1 = performance.now();
  buildIndex(d, get);
  const t2 = performance.now();
  return { tables, buildDictionaryMs: +(t1 - t0).toFixed(1), indexMs: +(t2 - t1).toFixed(1) };
}

// A user typing a query, one request per key, as the editor asks.
const SCRIPT =
  "select a.id, a.name, b.amount from t04211 a join t04212 b on b.ref_id = a.id where a.flag and b.qty > 10 order by a.created;\n" +
  "select * from t00042 x where x.payload is not null and round(x.amount, 2) > 1;\n" +
  "update t01234 set note = 'x' where id = :id;";

function typingRun(tables: number) {
  const d = buildDictionary(catalogue(tables), null, { status: "ready" });
  const times: number[] = [];
  let text = "";
  for (const ch of SCRIPT) {
    text += ch;
    const req: CompletionRequest = { text, caret: text.length, manual: false, dictionary: d, connection: null, get, prefsVersion: 1, structure: buildDocumentStructure(text) };
    const t0 = performance.now();
    provideCompletions(req);
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const q = (p: number) => +times[Math.min(times.length - 1, Math.floor(p * times.length))].toFixed(2);
  return { requests: times.length, p50Ms: q(0.5), p95Ms: q(0.95), maxMs: +times[times.length - 1].toFixed(2) };
}

const small = timeIndex(10000 / 2);
const large = timeIndex(100000 / 2);
console.log(
  JSON.stringify(
    {
      typing10kCatalogue: typingRun(5000),
      index10kCatalogue: small,
      index100kCatalogue: large,
      indexGrowth: +(large.indexMs / small.indexMs).toFixed(2),
    },
    null,
    2,
  ),
);
