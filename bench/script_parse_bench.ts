// Script parsing on large scripts: a 10,000-line dollar-quoted body, 1,000 /
// 10,000 / 100,000 INSERT scripts and a mixed script of 5 MB and 50 MB
// (strings, E'' strings, dollar-quoted bodies, nested comments, non-ASCII).
// Prints medians in seconds, MB/s and growth ratios (10 means linear) for
// parseScript, the statement splitter, the lexer's token list, and the two
// one after the other.
import { splitStatements, tokenizeSql } from "../ui/src/code";
import { parseScript } from "../ui/src/worksheet/script/parse";

const body = (n: number) => `do $$\nbegin\n${"  perform 1; -- ;\n".repeat(n)}end $$;\n`;
const inserts = (n: number) => Array.from({ length: n }, (_, i) => `insert into t values (${i}, 'row ${i};');`).join("\n");

const SEED = [
  "insert into t values (1, 'it''s; here', E'a\\'b;c', \"Quoted \"\"name\"\"\");",
  "select x::int, $1, :bind from tab where y <> 2.5e3 and z = U&'d\\0061t' -- trailing; comment",
  ";",
  "/* a /* nested */ comment; */ update t set v = 'ünïcødé ✓ 漢字' where id = 0x1F;",
  "create function f(a int) returns int as $body$\nbegin\n  return a; -- ;\nend\n$body$ language plpgsql;",
  "do $$ begin perform 1; end $$;",
  "create rule r as on insert to t do also (insert into u values (1); insert into u values (2));",
  "select $tag$ not; a body $tag$, 'x' || 'y';",
  "",
].join("\n");

function mixed(bytes: number): string {
  const copies = Math.ceil(bytes / Buffer.byteLength(SEED));
  return SEED.repeat(copies);
}

function median(values: number[]): number {
  const v = [...values].sort((a, b) => a - b);
  return v[v.length >> 1];
}

function seconds(f: () => void, rounds: number): number {
  f();
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    f();
    times.push((performance.now() - start) / 1000);
  }
  return median(times);
}

const round = (x: number, d = 4) => +x.toFixed(d);
const mb = (s: string) => Buffer.byteLength(s) / 1048576;

const ins1k = inserts(1000), ins10k = inserts(10000), ins100k = inserts(100000);
const small = mixed(5 * 1048576), large = mixed(50 * 1048576);

const body10k = seconds(() => parseScript(body(10000)), 5);
const parse = (t: string) => () => parseScript(t);
const lexSplit = (t: string) => () => splitStatements(t, tokenizeSql(t));
const split = (t: string) => () => splitStatements(t);
const lexOnly = (t: string) => () => tokenizeSql(t);
const p1k = seconds(parse(ins1k), 7), p10k = seconds(parse(ins10k), 5), p100k = seconds(parse(ins100k), 3);
const pSmall = seconds(parse(small), 3), pLarge = seconds(parse(large), 3);
const lSmall = seconds(lexSplit(small), 3), lLarge = seconds(lexSplit(large), 3);
const sSmall = seconds(split(small), 3), sLarge = seconds(split(large), 3);
const tSmall = seconds(lexOnly(small), 3), tLarge = seconds(lexOnly(large), 3);
const rate = (small5: number, large50: number) => ({
  mixed5MBSeconds: round(small5),
  mixed50MBSeconds: round(large50),
  mixed5MBMBps: round(mb(small) / small5, 1),
  mixed50MBMBps: round(mb(large) / large50, 1),
  growth5To50MB: round(large50 / small5, 2),
});

console.log(
  JSON.stringify(
    {
      dollarBody10000LinesSeconds: round(body10k),
      parseScript: {
        inserts1000Seconds: round(p1k),
        inserts10000Seconds: round(p10k),
        inserts100000Seconds: round(p100k),
        growth1000To10000: round(p10k / p1k, 2),
        growth10000To100000: round(p100k / p10k, 2),
        inserts100000MBps: round(mb(ins100k) / p100k, 1),
        mixed5MBSeconds: round(pSmall),
        mixed50MBSeconds: round(pLarge),
        mixed5MBMBps: round(mb(small) / pSmall, 1),
        mixed50MBMBps: round(mb(large) / pLarge, 1),
        growth5To50MB: round(pLarge / pSmall, 2),
      },
      // the splitter as its callers use it: lexing as it splits, a statement's tokens made when read
      splitStatements: rate(sSmall, sLarge),
      // the lexer's list of token objects (one per token: ~20 million at 50 MB)
      tokenizeSql: rate(tSmall, tLarge),
      // the token list, then the split over it
      lexAndSplit: rate(lSmall, lLarge),
    },
    null,
    2,
  ),
);
