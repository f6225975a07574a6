import { describe, expect, it } from "vitest";
import { chooseAll, chooserText, choiceKey, choicesOf, countLine, filterChoices, listQuery, loadChoices, shownValue, type ChoiceState } from "./choices";
import { newParameter, newReport, type Parameter, type ReportDefinition } from "./model";
import { parametersInUse, dropUnused, setParameterValue } from "./params";

const p = (name: string, more: Partial<Parameter> = {}): Parameter => ({ ...newParameter(name), ...more });

describe("list queries", () => {
  it.each<[string, Partial<Parameter>, string]>([
    ["a table without a label lists its value twice", { source: "table", table: "sales.orders", valueColumn: "id" }, "select distinct id, id\n  from sales.orders\n order by 2"],
    ["a label column and a parent", { source: "table", table: '"My Cities"', valueColumn: "ID", labelColumn: "city_name", parent: "country", parentColumn: "COUNTRY_ID" },
      'select distinct ID, city_name\n  from "My Cities"\n where (:COUNTRY is null or COUNTRY_ID in (:COUNTRY))\n order by 2'],
    ["a typed query loses its final ; and / line", { source: "query", query: "  select id, name from t order by 2;  \n" }, "select id, name from t order by 2"],
    ["a final / line", { source: "query", query: "select 1\n/\n" }, "select 1"],
  ])("%s", (_, more, sql) => expect(listQuery(p("X", more))).toEqual({ sql }));

  it.each<[Partial<Parameter>, string]>([
    [{ source: "text" }, "Region is typed in: it has no list."],
    [{ source: "query", query: " ; " }, "Enter the query that lists the choices of Region."],
    [{ source: "table", table: "a.b.c", valueColumn: "id" }, "Enter the table of Region (TABLE or OWNER.TABLE)."],
    [{ source: "table", table: "t; drop table t", valueColumn: "id" }, "Enter the table of Region (TABLE or OWNER.TABLE)."],
    [{ source: "table", table: "t", valueColumn: "1id" }, "Enter the value column of Region."],
    [{ source: "table", table: "t", valueColumn: "id", labelColumn: "name || 'x'" }, "The label column of Region is not a column name."],
    [{ source: "table", table: "t", valueColumn: "id", parent: "COUNTRY", parentColumn: "" }, "Enter the column of t that COUNTRY filters."],
    [{ source: "table", table: "t", valueColumn: "id", parent: "X) or (1=1", parentColumn: "c" }, "The parameter that filters Region is not a parameter name."],
  ])("%j is refused", (more, error) => expect(listQuery(p("REGION", more))).toEqual({ error }));
});

describe("choices and how they are shown", () => {
  it("first values once, nulls skipped, labelled by the second value when not null", () => {
    expect(choicesOf([["1", "One"], ["1", "Again"], [null, "x"], ["2", null], ["3"]])).toEqual([
      { value: "1", label: "One" }, { value: "2", label: "2" }, { value: "3", label: "3" },
    ]);
  });

  const st: ChoiceState = { key: "", status: "ready", error: null, truncated: false, choices: [{ value: "1", label: "East" }, { value: "2", label: "West" }, { value: "3", label: "North" }] };
  it.each<[Partial<Parameter>, string | string[], string]>([
    [{ multiple: true }, ["1", "2", "3"], "3 chosen"],
    [{ multiple: true }, ["1", "9"], "East, 9"],
    [{ multiple: true }, [], "All (none chosen)"],
    [{ multiple: true, allowNull: false }, [], "Choose…"],
    [{}, "", "(none)"],
    [{}, "2", "West"],
  ])("%j with %j shows %s", (more, v, text) => expect(chooserText(p("R", more), v, st)).toBe(text));

  it("shown values use labels; search ignores case and looks at values too; Choose all stops at 1,000", () => {
    expect(shownValue(["2", "1"], st)).toBe("West, East");
    expect(shownValue("7", undefined)).toBe("7");
    expect(filterChoices(st.choices, "ST").map((c) => c.value)).toEqual(["1", "2"]);
    expect(filterChoices(st.choices, "3").map((c) => c.label)).toEqual(["North"]);
    const many = Array.from({ length: 1200 }, (_, i) => ({ value: String(i), label: String(i) }));
    expect(chooseAll(["5"], many)).toHaveLength(1000);
    expect(countLine(2, 3, 5000, true)).toBe("2 chosen · 3 of 5000 · only the first ones are listed");
  });
});

describe("dependencies between parameters", () => {
  const cascading = (): ReportDefinition => ({
    ...newReport("select * from cities where city_id in (:CITY)"),
    parameters: [
      p("COUNTRY", { source: "query", query: "select id, name from countries order by 2" }),
      p("CITY", { source: "table", table: "cities", valueColumn: "id", labelColumn: "name", parent: "COUNTRY", parentColumn: "country_id", multiple: true }),
      p("STREET", { source: "query", query: "select id from streets where city_id in (:CITY)" }),
    ],
    params: { COUNTRY: "1", CITY: ["10", "11"], STREET: "5" },
  });

  it("a new country clears the chosen cities and, through them, the street; the cities' key changes", () => {
    const r = cascading();
    const city = r.parameters[1];
    const before = choiceKey(r, city, "c1");
    const next = setParameterValue(r, "COUNTRY", "2");
    expect(next.params).toEqual({ COUNTRY: "2", CITY: [], STREET: "" });
    expect(choiceKey(next, city, "c1")).not.toBe(before);
    expect(choiceKey(r, city, "c2")).not.toBe(before);
    // the country's own list does not depend on the city
    expect(choiceKey(setParameterValue(r, "CITY", ["12"]), r.parameters[0], "c1")).toBe(choiceKey(r, r.parameters[0], "c1"));
  });

  it("in use: the sources' binds and what they depend on; a parameter no longer in use goes before a run", () => {
    const r = cascading();
    expect(parametersInUse(r)).toEqual(["CITY", "COUNTRY"]);
    const changed = { ...r, sql: "select 1" };
    const { def, changed: did } = dropUnused(changed, ["CITY", "COUNTRY"]);
    expect(did).toBe(true);
    expect(def.parameters.map((x) => x.name)).toEqual(["STREET"]);
    expect(def.params).toEqual({ STREET: "5" });
    expect(dropUnused(r, ["CITY", "COUNTRY"]).changed).toBe(false);
  });
});

describe("reading a list", () => {
  function harness(r: ReportDefinition) {
    const states: Record<string, { def: ReportDefinition; choices?: Record<string, ChoiceState> }> = { w: { def: r } };
    const store = {
      get: (id: string) => states[id],
      patch: (id: string, x: { choices: Record<string, ChoiceState> }) => (states[id] = { ...states[id], ...x }),
    };
    const calls: Record<string, unknown>[] = [];
    const answers: ((v: unknown) => void)[] = [];
    const env = {
      connection: { id: "c1" },
      call: <T,>(command: string, args: Record<string, unknown>) => {
        calls.push({ command, ...args });
        return new Promise<T>((res) => answers.push(res as (v: unknown) => void));
      },
    };
    return { states, store, calls, answers, env };
  }
  const page = (rows: string[][], more = {}) => ({ columns: ["A", "B"], rows, nulls: rows.map(() => []), hasNextPage: false, ...more });

  it("reads once per key, without the window's session, IN lists spread with the current values", async () => {
    const r = { ...newReport("select :CITY"), parameters: [p("CITY", { source: "query", query: "select id, name from cities where country in (:COUNTRY);" })], params: { COUNTRY: ["a", "b"] } };
    r.parameters.push(p("COUNTRY", { multiple: true }));
    const h = harness(r);
    const first = loadChoices(h.store, "w", "CITY", h.env);
    expect(h.states.w.choices!.CITY.status).toBe("loading");
    h.answers[0](page([["1", "Oslo"], ["2", "Bergen"]], { hasNextPage: true }));
    await first;
    expect(h.calls[0]).toEqual({ command: "fetch_result_rows", connection: { id: "c1" }, sql: "select id, name from cities where country in (:COUNTRY_1, :COUNTRY_2)", offset: 0, count: 5000, binds: { country_1: "a", country_2: "b" }, lobMode: "preview" });
    expect(h.states.w.choices!.CITY).toMatchObject({ status: "ready", truncated: true, choices: [{ value: "1", label: "Oslo" }, { value: "2", label: "Bergen" }] });
    await loadChoices(h.store, "w", "CITY", h.env);
    expect(h.calls).toHaveLength(1);
    const again = loadChoices(h.store, "w", "CITY", h.env, true);
    expect(h.states.w.choices!.CITY.choices).toHaveLength(2); // the old choices stay shown while reading
    h.answers[1](page([]));
    await again;
    expect(h.calls).toHaveLength(2);
  });

  it("a stale answer does not overwrite the newer state; a failed read is tried again", async () => {
    const r = { ...newReport("select :CITY"), parameters: [p("CITY", { source: "query", query: "select id from cities where country = :COUNTRY" }), p("COUNTRY")], params: { COUNTRY: "a" } };
    const h = harness(r);
    const old = loadChoices(h.store, "w", "CITY", h.env);
    h.states.w = { ...h.states.w, def: setParameterValue(h.states.w.def, "COUNTRY", "b") };
    const fresh = loadChoices(h.store, "w", "CITY", h.env);
    h.answers[1](page([["B1"]]));
    await fresh;
    h.answers[0](page([["A1"]]));
    await old;
    expect(h.states.w.choices!.CITY.choices.map((c) => c.value)).toEqual(["B1"]);

    const failing = { ...h.env, call: async () => { throw new Error("relation \"cities\" does not exist"); } };
    h.states.w = { ...h.states.w, def: setParameterValue(h.states.w.def, "COUNTRY", "c") };
    await loadChoices(h.store, "w", "CITY", failing);
    expect(h.states.w.choices!.CITY).toMatchObject({ status: "error", error: 'relation "cities" does not exist' });
    const retry = loadChoices(h.store, "w", "CITY", h.env);
    expect(h.calls).toHaveLength(3);
    h.answers[2](page([["C1"]]));
    await retry;
    expect(h.states.w.choices!.CITY.status).toBe("ready");
    await loadChoices(h.store, "w", "CITY", null);
    expect(h.states.w.choices!.CITY.error).toBe("Connect to a database to read the choices.");
  });
});
