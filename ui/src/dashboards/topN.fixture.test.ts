// The Top N query run by the fixture cluster (skipped without it).
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { newMetric, type Metric } from "./metrics";
import { newPart, newTab, type Part } from "./model";
import { topNQuery } from "./parts";

const env = process.env;
const psql = (sql: string) =>
  execFileSync(`${env.TAZLO_TEST_PG_BIN ? env.TAZLO_TEST_PG_BIN + "/" : ""}psql`, ["-X", "-q", "-At", "-F", "|", "-v", "ON_ERROR_STOP=1", "-h", env.TAZLO_TEST_PG_HOST ?? "127.0.0.1", "-p", env.TAZLO_TEST_PG_PORT ?? "", "-U", env.TAZLO_TEST_PG_USER ?? "postgres", "-d", "postgres", "-c", sql], {
    env: { ...env, PGPASSWORD: env.TAZLO_TEST_PG_PASSWORD ?? "" },
    encoding: "utf8",
  }).trim();

const DATA = "(values ('a', 10), ('b', 9), ('c', 9), ('d', 9), ('e', 5), ('f', null::int))";
const metric = (sql: string, dimension = "name"): Metric => ({ ...newMetric("R"), kind: "ranking", sql, columns: [{ name: dimension, kind: "text" }, { name: "amount", kind: "number" }] });
const topPart = (patch: Partial<Part["config"]>, dimension = "name"): Part => {
  const p = newPart(newTab(), "topN");
  p.config = { ...p.config, dimension, measure: "amount", n: 3, ...patch };
  return p;
};

describe.skipIf(!env.TAZLO_TEST_PG_PORT)("Top N on the server", () => {
  it("ranks ties alike, or one by one", () => {
    const m = metric(`select * from ${DATA} as v(name, amount)`);
    expect(psql(topNQuery(topPart({}), m)).split("\n")).toEqual(["a|10|1", "b|9|2", "c|9|2", "d|9|2"]);
    expect(psql(topNQuery(topPart({ ties: false }), m)).split("\n")).toEqual(["a|10|1", "b|9|2", "c|9|3"]);
  });

  it("takes a dimension named with a quote, a query ending in ; or /, and only the five aggregates", () => {
    const quoted = metric(`select name as "the ""name""", amount from ${DATA} as v(name, amount);  `, 'the "name"');
    expect(psql(topNQuery(topPart({ n: 1 }, 'the "name"'), quoted))).toBe("a|10|1");
    const slash = metric(`select * from ${DATA} as v(name, amount)\n/\n`);
    expect(psql(topNQuery(topPart({ n: 1 }), slash))).toBe("a|10|1");
    const hostile = topNQuery(topPart({ n: 1, aggregate: "sum(x)); drop table t; --" as never }), slash);
    expect(psql(hostile)).toBe("a|10|1");
  });
});
