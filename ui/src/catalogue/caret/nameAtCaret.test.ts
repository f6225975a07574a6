import { describe, expect, it } from "vitest";
import { nameAtCaret, resolveAlias } from "./nameAtCaret";

// "|" marks the caret.
const at = (marked: string) => {
  const caret = marked.indexOf("|");
  return nameAtCaret(marked.slice(0, caret) + marked.slice(caret + 1), caret);
};

describe("the name under the caret", () => {
  const cases: { text: string; label?: string; candidates: ({ schema?: string; name: string })[] | null; inString?: boolean }[] = [
    // an alias on its first part stands for the table only
    { text: "select o|.id from orders o", label: "o.id", candidates: [{ name: "orders" }] },
    { text: "select |o.id from app.orders as o", candidates: [{ schema: "app", name: "orders" }] },
    // the column part: the alias as a schema first, then its table, then the alias itself
    { text: "select o.i|d from orders o", candidates: [{ schema: "o", name: "id" }, { name: "orders" }, { name: "o" }] },
    { text: "select * from orders sales, sales.custo|mers", candidates: [{ schema: "sales", name: "customers" }, { name: "orders" }, { name: "sales" }] },
    { text: "select * from sales.custo|mers", label: "sales.customers", candidates: [{ schema: "sales", name: "customers" }, { name: "sales" }] },
    // quoted names keep their case, plain ones are folded
    { text: 'select * from "Orders|"', candidates: [{ name: "Orders" }] },
    { text: "select * from Orde|rs", candidates: [{ name: "orders" }] },
    { text: 'select * from "App" . "Big|Table"', label: '"App"."BigTable"', candidates: [{ schema: "App", name: "BigTable" }, { name: "App" }] },
    // a comment stops it, a "--" inside a string does not
    { text: "select 1 -- orders |here", candidates: null },
    { text: "select '--', ord|ers from t", candidates: [{ name: "orders" }] },
    // inside a string: words of the literal, lower-cased, no alias lookup
    { text: "select count(*) from pg_class where oid = 'app.Ord|ers'::regclass", label: "app.Orders", candidates: [{ schema: "app", name: "orders" }, { name: "app" }], inString: true },
    // keywords and empty places are no names
    { text: "sel|ect 1", candidates: null },
    { text: "select 1 |  ", candidates: null },
    // a caret touching the end of a name counts
    { text: "select * from orders|", candidates: [{ name: "orders" }] },
  ];
  it.each(cases)("$text", ({ text, label, candidates, inString }) => {
    const r = at(text);
    if (candidates === null) {
      expect(r).toBeNull();
      return;
    }
    expect(r?.candidates).toEqual(candidates);
    if (label) expect(r?.label).toBe(label);
    if (inString !== undefined) expect(r?.insideString).toBe(inString);
  });
});

describe("alias resolution", () => {
  const cases: [string, string, { schema?: string; name: string } | null][] = [
    ["select * from orders o", "o", { name: "orders" }],
    ["SELECT * FROM a.orders AS O", "o", { schema: "a", name: "orders" }],
    ["select * from t1 x, t2 y", "y", { name: "t2" }],
    ["update items i set v = 1", "i", { name: "items" }],
    ["merge into target t using source s on (t.id = s.id)", "s", { name: "source" }],
    // "$" is matched literally, the alias must end there
    ["select * from accounts a$b", "a$b", { name: "accounts" }],
    ["select * from accounts ab", "a", null],
    // a keyword in the name position is skipped
    ["select * from orders where x", "x", null],
  ];
  it.each(cases)("%s / %s", (text, alias, expected) => expect(resolveAlias(text, alias)).toEqual(expected));
});
