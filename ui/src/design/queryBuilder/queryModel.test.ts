import { describe, expect, it } from "vitest";
import type { ColumnRecord, KeyRecord } from "../catalogReaders";
import { addPair, addTables, generateSql, joinProblem, joinProblems, newField, renameAlias, typeClass, type Field, type Query } from "./queryModel";

const col = (name: string, type = "integer"): ColumnRecord => ({ name, type, nullable: true, pk: false, fk: false, unique: false });
const fk = (name: string, table: string, columns: string[], refTable: string, refColumns: string[], refOwner = "s"): KeyRecord =>
  ({ name, type: "R", table, columns, refOwner, refTable, refColumns });

const COLUMNS = new Map<string, ColumnRecord[]>([
  ["orders", [col("id"), col("customer_id"), col("total", "numeric(12,2)"), col("doc", "jsonb")]],
  ["customers", [col("id"), col("name", "text"), col("customer_id")]],
  ["t", [col("a"), col("b", "text")]],
  ["Big Table", [col("Id")]],
]);
const KEYS = [fk("orders_customer_fkey", "orders", ["customer_id"], "customers", ["id"])];
let n = 0;
const id = () => `j${++n}`;
const empty: Query = { tables: [], joins: [], fields: [], distinct: false, limit: null };

function build(names: [string, string][], keys = KEYS, more: Partial<Query> = {}, fields: Partial<Field>[] = []): Query {
  let q = empty;
  for (const [owner, name] of names) q = addTables(q, owner, [name], COLUMNS, keys, id).query;
  return { ...q, ...more, fields: fields.map((f) => ({ ...newField(f.table!, f.column!), ...f })) };
}

describe("automatic joins", () => {
  it("orders then customers: one INNER join from the foreign key", () => {
    const q = build([["s", "orders"], ["s", "customers"]]);
    expect(q.joins).toEqual([{ id: expect.any(String), left: "orders", right: "customers", type: "INNER", pairs: [{ left: "customer_id", right: "id", fromKey: true }] }]);
  });

  it("prefers a foreign key whose column names agree on both sides", () => {
    const keys = [fk("a_first", "orders", ["customer_id"], "customers", ["id"]), fk("b_same", "orders", ["customer_id"], "customers", ["customer_id"])];
    expect(build([["s", "customers"], ["s", "orders"]], keys).joins.map((j) => j.pairs[0].right)).toEqual(["customer_id"]);
  });

  it("the same table twice gets t and t_2; another schema joins nothing", () => {
    expect(build([["s", "t"], ["s", "t"]]).tables.map((t) => t.alias)).toEqual(["t", "t_2"]);
    expect(build([["s", "orders"], ["x", "customers"]]).joins).toEqual([]);
  });

  it("a foreign key on domain columns still runs: the key vouches for them", () => {
    const cols = new Map([["a", [col("k", "my_domain")]], ["b", [col("k", "my_domain")]]]);
    let q = addTables(empty, "s", ["a", "b"], cols, [fk("b_k", "b", ["k"], "a", ["k"])], id).query;
    expect(joinProblems(q)).toEqual([]);
    q = addPair(q, { alias: "a", column: "k" }, { alias: "b", column: "k" }, id);
    expect(q.joins).toHaveLength(1);
  });
});

describe("the SQL", () => {
  const cases: [string, Query, string][] = [
    ["no table", empty, ""],
    ["orders joined to customers with a condition", build([["s", "orders"], ["s", "customers"]], KEYS, {},
      [{ table: "orders", column: "id" }, { table: "customers", column: "name", criteria: "like 'A%'" }]),
      "SELECT orders.id,\n       customers.name\n  FROM orders\n  JOIN customers\n    ON orders.customer_id = customers.id\n WHERE customers.name like 'A%'"],
    ["t twice without a join: CROSS JOIN", build([["s", "t"], ["s", "t"]]), "SELECT *\n  FROM t\n  CROSS JOIN t t_2"],
    ["a LEFT join whose left is placed second is a RIGHT JOIN", (() => {
      const q = build([["s", "customers"], ["s", "orders"]]);
      return { ...q, joins: q.joins.map((j) => ({ ...j, type: "LEFT" as const })) };
    })(), "SELECT *\n  FROM customers\n  RIGHT JOIN orders\n    ON orders.customer_id = customers.id"],
    ["COUNT DISTINCT with HAVING and GROUP BY", build([["s", "t"]], KEYS, {}, [
      { table: "t", column: "a", aggregate: "COUNT DISTINCT", criteria: "> 5" }, { table: "t", column: "b" }]),
      "SELECT COUNT(DISTINCT t.a),\n       t.b\n  FROM t\n GROUP BY t.b\nHAVING COUNT(DISTINCT t.a) > 5"],
    ["a value becomes = value; operators and words keep their text", build([["s", "t"]], KEYS, {}, [
      { table: "t", column: "a", criteria: " 10 ", output: false }, { table: "t", column: "b", criteria: "IS NULL", output: false },
      { table: "t", column: "a", criteria: "not  in (1, 2)", output: false }, { table: "t", column: "a", criteria: "India", output: false },
      { table: "t", column: "a", criteria: "<>3", output: false }, { table: "t", column: "b", criteria: "between 1 and 2", output: false }]),
      "SELECT *\n  FROM t\n WHERE t.a = 10\n   AND t.b IS NULL\n   AND t.a not  in (1, 2)\n   AND t.a = India\n   AND t.a <>3\n   AND t.b between 1 and 2"],
    ["limit 2.7, distinct, sort and aliases", build([["s", "t"]], KEYS, { distinct: true, limit: 2.7 }, [
      { table: "t", column: "a", alias: " Total ", sort: "DESC" }, { table: "t", column: "b", alias: "select", sort: "ASC" }]),
      "SELECT DISTINCT t.a AS \"Total\",\n       t.b AS \"select\"\n  FROM t\n ORDER BY t.a DESC, t.b\n FETCH FIRST 2 ROWS ONLY"],
    ["another schema is written, capitals and reserved words quoted", build([["Other", "Big Table"], ["s", "t"]]),
      "SELECT *\n  FROM \"Other\".\"Big Table\"\n  CROSS JOIN t"],
  ];
  it.each(cases)("%s", (_n, q, want) => expect(generateSql(q, "s")).toBe(want));
});

describe("joining by hand", () => {
  it.each([
    ["integer", "text", "a.x is integer and b.y is text: they hold different kinds of values and cannot be joined."],
    ["jsonb", "integer", "a.x (jsonb) cannot be used in a join."],
    ["integer", "integer[]", "b.y (integer[]) cannot be used in a join."],
    ["bigint", "numeric(10, 2)", null],
    ["timestamp(3) with time zone", "date", null],
    ["time without time zone", "DATE", null],
    ["character varying(20)", "  text ", null],
  ])("%s to %s", (a, b, want) => expect(joinProblem({ label: "a.x", type: a }, { label: "b.y", type: b })).toBe(want));

  it.each([["uuid", "uuid"], ["bytea", "raw"], ["boolean", "boolean"], ["my_enum", "other"], ["double  precision", "number"]])("class of %s", (t, c) =>
    expect(typeClass(t)).toBe(c));

  it("pairs join the existing join in its orientation, once; bad pairs block running", () => {
    let q = build([["s", "t"], ["s", "customers"]]);
    q = addPair(q, { alias: "t", column: "a" }, { alias: "customers", column: "id" }, id);
    q = addPair(q, { alias: "customers", column: "name" }, { alias: "t", column: "b" }, id);
    q = addPair(q, { alias: "t", column: "a" }, { alias: "customers", column: "id" }, id);
    expect(q.joins.map((j) => [j.left, j.right, j.pairs.map((p) => `${p.left}=${p.right}`)])).toEqual([["t", "customers", ["a=id", "b=name"]]]);
    expect(joinProblems(q)).toEqual([]);
    q = addPair(q, { alias: "t", column: "a" }, { alias: "customers", column: "name" }, id);
    expect(joinProblems(q)).toEqual(["t.a is integer and customers.name is text: they hold different kinds of values and cannot be joined."]);
  });

  it("aliases follow everywhere and must stay unique", () => {
    const q = build([["s", "orders"], ["s", "customers"]], KEYS, {}, [{ table: "orders", column: "id" }]);
    expect(renameAlias(q, "orders", "customers")).toBe("Another table of the query is already called customers.");
    expect(renameAlias(q, "orders", "  ")).toBeNull();
    const r = renameAlias(q, "orders", "o") as Query;
    expect(r.fields[0].id).toBe("o.id");
    expect(generateSql(r, "s")).toBe("SELECT o.id\n  FROM orders o\n  JOIN customers\n    ON o.customer_id = customers.id");
  });
});
