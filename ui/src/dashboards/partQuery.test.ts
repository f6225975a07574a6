import { describe, expect, it } from "vitest";
import { tokenizeSql } from "../code/lexer";
import { library, partQueryText } from "./app";
import { newDashboard, newPart } from "./model";
import { newMetric } from "./metrics";
import { paramsFromQuery } from "./metrics";

describe("a part's query in a SQL window", () => {
  it("writes the binds as comments and literals into the query", () => {
    const sql = "select count(*) from t where d >= :p_start and d < :p_end + 1 and name = :who and n > :n and ':who' <> x -- :who";
    const metric = { ...newMetric("Count"), sql, params: paramsFromQuery(sql, []) };
    library.state = { metrics: [metric], loaded: true, error: "" };
    const d = { ...newDashboard(), name: "Sales", reportPeriod: { type: "month" as const, year: 2024, month: 2 } };
    const part = { ...newPart(d.tabs[0]), label: "Total", metricId: metric.id };
    part.config.params = { WHO: "O'Brien", N: "" };
    const text = partQueryText(d, part, (s) => tokenizeSql(s))!;
    expect(text.split("\n")).toEqual([
      "-- Sales › Total (metric: Count)",
      "-- :P_START = DATE '2024-02-01'",
      "-- :P_END = DATE '2024-02-29'",
      "-- :WHO = O'Brien",
      "-- :N = NULL",
      "select count(*) from t where d >= cast('2024-02-01' as date) and d < cast('2024-02-29' as date) + 1 and name = 'O''Brien' and n > cast(null as numeric) and ':who' <> x -- :who",
      "",
    ]);
    expect(partQueryText({ ...d, reportPeriod: { type: "month", year: 2024 } }, part, (s) => tokenizeSql(s))).toBeNull();
  });
});
