// Growth of the SQL history: recording with the limits applied, and a text
// query, over 5,000 and 50,000 entries. The time per entry should stay
// about the same when the history grows tenfold.
//   bench/sql_history_bench.sh
import { HistoryStore, type RunRecord } from "../ui/src/worksheet/history/historyStore";

function store(limit: number) {
  let now = 1_700_000_000_000;
  const s = new HistoryStore({
    pref: (k) => ({ "sql.history.maxStatements": limit, "sql.history.persist": false, "sql.history.maxAgeDays": 0 } as Record<string, unknown>)[k],
    load: async () => null,
    save: async () => {},
    now: () => (now += 1),
    random: Math.random,
    log: () => {},
  });
  return s;
}

const run = (i: number): RunRecord => ({
  sql: `select * from orders where customer_id = ${i} and status = 'open' -- run ${i}`,
  connectionId: `c${i % 3}`, connectionName: "Local", database: "localhost:5432/app", schema: "public",
  windowTitle: "SQL Window 1", mode: "statement", durationMs: 3, status: i % 10 ? "success" : "failed",
});

function measure(n: number) {
  const s = store(n);
  const t0 = performance.now();
  for (let i = 0; i < n; i++) s.record(run(i));
  // at the limit: every further record also drops the oldest entry
  for (let i = n; i < n + 1000; i++) s.record(run(i));
  const recordMs = performance.now() - t0;
  const t1 = performance.now();
  let hits = 0;
  for (let k = 0; k < 20; k++) hits += s.query({ text: `customer_id = ${k * 7}1` }).length;
  const queryMs = (performance.now() - t1) / 20;
  return { entries: s.count(), recordMs: +recordMs.toFixed(1), recordUsPerEntry: +((recordMs * 1000) / (n + 1000)).toFixed(2), queryMs: +queryMs.toFixed(2), queryUsPerEntry: +((queryMs * 1000) / n).toFixed(3), hits };
}

const small = measure(5_000);
const large = measure(50_000);
console.log(JSON.stringify({ small, large, recordGrowth: +(large.recordMs / small.recordMs).toFixed(2), queryGrowth: +(large.queryMs / small.queryMs).toFixed(2), linearWouldBe: 10 }, null, 2));
