// Connect to "ready": the dictionary store against the real core (tazlo-call)
// on the benchmark catalogue. The first load writes the disk copy; the second
// store is timed to "ready" from the copy and to the core's answer.
//   bench/completion_bench.sh (prints the figures with psql's time as peer)
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { DictionaryStore, type StoreDeps } from "../ui/src/completion/store";
import type { Connection } from "../ui/src/connection/model";

const [tool, database] = process.argv.slice(2);
const home = mkdtempSync(join(tmpdir(), "tazlo-dict-bench-"));
const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data") };
const call: StoreDeps["call"] = (command, args) =>
  new Promise((done, fail) => {
    // arguments through standard input: the copy is larger than one command-line argument may be
    const child = execFile(tool, [command, "-"], { env, maxBuffer: 1 << 30 }, (error, stdout) => (error ? fail(stdout.trim() || String(error)) : done(JSON.parse(stdout))));
    child.stdin!.end(JSON.stringify(args));
  });
const profile: Connection = {
  id: "bench",
  name: "Bench",
  type: "Basic",
  hostname: process.env.TAZLO_TEST_PG_HOST ?? "127.0.0.1",
  port: process.env.TAZLO_TEST_PG_PORT!,
  database,
  username: "postgres",
  password: process.env.TAZLO_TEST_PG_PASSWORD!,
};
const deps = (c: StoreDeps["call"]): StoreDeps => ({ call: c, pref: () => undefined, subscribePrefs: () => () => {}, now: () => Date.now(), log: () => {} });

async function main() {
  const first = new DictionaryStore(deps(call));
  await first.loadDictionary(profile);
  const folder = join(home, "data", "com.halvane.tazlocommunity", "tazlo", "cache", "completion");
  for (let i = 0; i < 1200 && !(existsSync(folder) && readdirSync(folder).some((f) => f.endsWith(".json"))); i++) await new Promise((r) => setTimeout(r, 50));
  const file = readdirSync(folder).find((f) => f.endsWith(".json"))!;
  const copyBytes = statSync(join(folder, file)).size;

  const second = new DictionaryStore(deps(call));
  const t0 = performance.now();
  let fromCopyMs = -1;
  let coreMs = -1;
  second.subscribe("bench", () => {
    const s = second.getDictionary("bench");
    if (s.status === "ready" && s.fromCopy && fromCopyMs < 0) fromCopyMs = performance.now() - t0;
    if (s.status === "ready" && !s.fromCopy && coreMs < 0) coreMs = performance.now() - t0;
  });
  await second.loadDictionary(profile);
  const s = second.getDictionary("bench");
  console.log(JSON.stringify({ objects: s.objectCount, columns: s.columnCount, relationships: s.foreignKeys.length, readyFromCopyMs: +fromCopyMs.toFixed(0), readyFromCoreMs: +coreMs.toFixed(0), copyBytes }));
  rmSync(home, { recursive: true, force: true });
}
void main();
