// Script parsing on large scripts: a 10,000-line dollar-quoted body and
// 1,000 / 10,000 INSERT scripts; prints seconds and the growth ratio.
import { parseScript } from "../ui/src/worksheet/script/parse";

const body = (n: number) => `do $$\nbegin\n${"  perform 1; -- ;\n".repeat(n)}end $$;\n`;
const inserts = (n: number) => Array.from({ length: n }, (_, i) => `insert into t values (${i}, 'row ${i};');`).join("\n");

function seconds(text: string): number {
  parseScript(text);
  const start = performance.now();
  const rounds = 5;
  for (let i = 0; i < rounds; i++) parseScript(text);
  return (performance.now() - start) / rounds / 1000;
}

const body10k = seconds(body(10000));
const ins1k = seconds(inserts(1000));
const ins10k = seconds(inserts(10000));
console.log(JSON.stringify({ dollarBody10000LinesSeconds: +body10k.toFixed(4), inserts1000Seconds: +ins1k.toFixed(4), inserts10000Seconds: +ins10k.toFixed(4), growth1000To10000: +(ins10k / ins1k).toFixed(2) }, null, 2));
