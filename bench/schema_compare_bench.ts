// Schema Compare through the real core (tazlo-call in line mode): a
// comparison of two databases, again with "Ignore white space", and the sync
// script of the result, each timed once per run.
//   bench/schema_compare_bench.sh
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { runComparison } from "../ui/src/design/schemaCompare/run";
import { buildSyncScript } from "../ui/src/design/schemaCompare/run";

const [tool, source, target] = process.argv.slice(2);
const child = spawn(tool, ["--lines"]);
const waiting: ((line: string) => void)[] = [];
createInterface({ input: child.stdout }).on("line", (line) => {
  if (!line.startsWith('{"event"')) waiting.shift()?.(line);
});
const core = {
  call<T>(command: string, args: Record<string, unknown>): Promise<T> {
    return new Promise<T>((done, fail) => {
      waiting.push((line) => {
        const a = JSON.parse(line) as { ok: boolean; answer?: T; error?: string };
        if (a.ok) done(a.answer as T);
        else fail(new Error(a.error));
      });
      child.stdin.write(JSON.stringify({ command, args }) + "\n");
    });
  },
};
const profile = (database: string) => ({
  id: `bench-${database}`, name: database, type: "Basic", hostname: process.env.TAZLO_TEST_PG_HOST, port: process.env.TAZLO_TEST_PG_PORT,
  database, username: "postgres", password: process.env.TAZLO_TEST_PG_PASSWORD, savePassword: false,
});
const hooks = { progress: () => {}, stopped: () => false };
const types = ["TYPE", "DOMAIN", "SEQUENCE", "TABLE", "FUNCTION", "PROCEDURE", "VIEW", "MATERIALIZED VIEW", "TRIGGER", "PRIVILEGES"];

async function compare(ignoreWhitespace: boolean) {
  const t0 = performance.now();
  const out = await runComparison(core, {
    connection: profile(source), source: "app", sourceDatabase: source, targetConnection: profile(target), target: "app", targetDatabase: target,
    types, dataMode: "off", ignoreWhitespace,
  }, hooks);
  return { ms: performance.now() - t0, out };
}

async function main() {
  await core.call("execute_query", { connection: profile(source), sql: "select 1", binds: {}, maxRows: 1 });
  await core.call("execute_query", { connection: profile(target), sql: "select 1", binds: {}, maxRows: 1 });
  const plain = await compare(false);
  const ignoring = await compare(true);
  const c = plain.out.comparison!;
  const differing = c.items.filter((i) => i.status !== "same");
  const t0 = performance.now();
  const script = await buildSyncScript(c, differing, plain.out.sourceReader!, plain.out.targetModel!.schemaOwner, hooks);
  const scriptMs = performance.now() - t0;
  console.log(JSON.stringify({
    items: c.items.length, differing: differing.length, compareMs: Math.round(plain.ms), ignoreWhitespaceMs: Math.round(ignoring.ms),
    scriptMs: Math.round(scriptMs), scriptLines: script.script!.split("\n").length,
  }));
  child.stdin.end();
}
void main();
