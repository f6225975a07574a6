// The interface's SQL text model and formatter on large scripts: the extension scripts that
// come with the PostgreSQL server plus PL/pgSQL routines.
//   bench/sql_format_bench.sh [folder of .sql files]
// Prints the formatter's time on 1 MB beside pg_format's (measured by the shell script),
// how many statements keep their layout, the code analysis' time on the same text, and
// tokenizeSql + splitStatements MB/s on 1 and 10 MB.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { tokenizeSql } from "../ui/src/code/lexer";
import { splitStatements } from "../ui/src/code/splitter";
import { formatChecked, formatSql } from "../ui/src/code/formatter/format";
import { defaultOptions } from "../ui/src/code/formatter/options";
import { preferencesRegistry } from "../ui/src/preferences/registry";
import { buildDocumentStructure } from "../ui/src/code/analysis/structure";
import { analyseDocument } from "../ui/src/code/analysis/inspections";

const dir = process.argv[2] ?? "/usr/share/postgresql/15/extension";
const out = process.argv[3] ?? "/tmp/tazlo-format-bench.sql";

const ROUTINE = (n: number) => `
create or replace function bench_inc_${n}(p_value integer, p_step integer default 1) returns integer as $body$
declare
  v_total integer := 0;
  r record;
begin
  if p_value is null then
    raise exception 'value missing';
  elsif p_value < 0 then
    return 0;
  end if;
  for r in select g from generate_series(1, p_value) g loop
    v_total := v_total + r.g * p_step;
  end loop;
  update bench_log set hits = hits + 1, last_value = v_total where id = ${n};
  return v_total;
exception when division_by_zero then
  raise notice 'division by zero in %', ${n};
  return null;
end;
$body$ language plpgsql;
`;

function corpus(bytes: number): string {
  const files = readdirSync(dir).filter((f) => f.endsWith(".sql")).sort();
  const scripts = files.map((f) => readFileSync(join(dir, f), "utf8")).join("\n");
  let text = "";
  let n = 0;
  while (text.length < bytes) {
    text += scripts.slice(0, Math.min(scripts.length, bytes - text.length)) + "\n";
    for (let k = 0; k < 40; k++) text += ROUTINE(n++);
  }
  // end on a statement boundary so the text lexes as a whole script
  const cut = text.lastIndexOf(";\n", bytes);
  return text.slice(0, cut + 2);
}

function time<T>(f: () => T): [T, number] {
  const t0 = process.hrtime.bigint();
  const r = f();
  return [r, Number(process.hrtime.bigint() - t0) / 1e9];
}

const get = (k: string) => preferencesRegistry.defaultOf(k);
const quiet = { warn: () => {}, error: () => {} };

const one = corpus(1 << 20);
writeFileSync(out, one);

// the formatter, whole text
const [result, formatSeconds] = time(() => formatSql(one, null, get, quiet));
// statements that keep their layout when formatted on their own
const statements = splitStatements(one);
const o = defaultOptions();
let kept = 0;
for (const st of statements) if (!("text" in formatChecked(st.text, o, quiet))) kept++;

// the analysis behind the problems shown while typing
const [, analyseSeconds] = time(() => analyseDocument(buildDocumentStructure(one), [], get));

const ten = corpus(10 << 20);
const lexSplit = (text: string) => time(() => splitStatements(text, tokenizeSql(text)).length)[1];
lexSplit(one); // warm up
const t1 = Math.min(lexSplit(one), lexSplit(one), lexSplit(one));
const t10 = Math.min(lexSplit(ten), lexSplit(ten));
const mb = (s: string) => s.length / (1 << 20);

console.log(JSON.stringify({
  inputMB: +mb(one).toFixed(2),
  formatSeconds: +formatSeconds.toFixed(3),
  formatResult: result.ok ? (result.keptLines.length ? "formatted, some statements kept" : "formatted") : result.failure,
  statements: statements.length,
  statementsFormatted: statements.length - kept,
  statementsKeptOrRefused: kept,
  analyseSeconds: +analyseSeconds.toFixed(3),
  lexSplit1MBps: +(mb(one) / t1).toFixed(1),
  lexSplit10MBps: +(mb(ten) / t10).toFixed(1),
  lexSplitRatio10to1: +(t10 / t1).toFixed(2),
}));
