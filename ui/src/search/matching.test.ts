import { describe, expect, it } from "vitest";
import {
  Binds,
  highlightPatterns,
  highlightSegments,
  isLoose,
  isWordChar,
  likeTest,
  lineMatches,
  matchAll,
  nameExcluded,
  patternOf,
  positionsInLines,
  positionsInName,
  sqlTest,
  termsOf,
  exclusionsOf,
  type Term,
  type TextCriteria,
} from "./matching";

const criteria = (over: Partial<TextCriteria> = {}): TextCriteria => ({
  text: "",
  more: [],
  exclude: [],
  searchIn: "both",
  match: "contains",
  matchCase: false,
  ignoreSpaces: true,
  ...over,
});

const term = (text: string, over: Partial<Term> = {}): Term => ({
  text,
  position: "any",
  exact: false,
  matchCase: false,
  searchIn: "content",
  ignoreSpaces: true,
  ...over,
});

describe("terms and exclusions", () => {
  it("trims, drops empty texts and takes the criteria's scope and spacing", () => {
    const c = criteria({
      text: "  orders ",
      match: "exact",
      searchIn: "name",
      more: [
        { text: " ", position: "after", exact: false, matchCase: false },
        { text: "total", position: "before", exact: true, matchCase: true, searchIn: "content" },
        { text: "x", position: "any", exact: false, matchCase: false },
      ],
      exclude: [
        { text: "", match: "contains", matchCase: false },
        { text: " old ", match: "exact", matchCase: true },
      ],
    });
    expect(termsOf(c)).toEqual([
      { text: "orders", position: "any", exact: true, matchCase: false, searchIn: "name", ignoreSpaces: true },
      { text: "total", position: "before", exact: true, matchCase: true, searchIn: "content", ignoreSpaces: true },
      { text: "x", position: "any", exact: false, matchCase: false, searchIn: "name", ignoreSpaces: true },
    ]);
    expect(exclusionsOf(c)).toEqual([{ text: "old", match: "exact", matchCase: true, searchIn: "name", ignoreSpaces: true }]);
  });
});

describe("word characters and loose texts", () => {
  it.each([
    ["a", true], ["Ж", true], ["é", true], ["٣", true], ["_", true], ["$", true], ["#", true],
    [" ", false], ["=", false], ["-", false], [".", false], ["(", false],
  ])("%s is a word character: %s", (ch, want) => {
    expect(isWordChar(ch)).toBe(want);
  });
  it.each([
    ["ORDER_ID", false], ["  spaced  ", false], ["ORDER BY", true], ["IS_ACTIVE=1", true], ["a.b", true], ["päivä$1#", false],
  ])("%s is loose: %s", (text, want) => {
    expect(isLoose(text)).toBe(want);
  });
});

describe("line matching", () => {
  it.each([
    // text, options, line, matches
    ["IS_ACTIVE=1", {}, "where is_active = 1", true],
    ["IS_ACTIVE=1", {}, "where IS_ACTIVE   =1", true],
    ["IS_ACTIVE=1", { ignoreSpaces: false }, "where IS_ACTIVE = 1", false],
    ["IS_ACTIVE=1", { matchCase: true }, "where is_active = 1", false],
    ["ORDER BY", {}, "select 1 ORDER\t  BY 2", true],
    ["ORDER BY", {}, "ORDER\nBY", true],
    ["ORDER BY", {}, "ORDERBY x", false],
    ["ORDER_ID", { exact: true }, "v := order_id;", true],
    ["ORDER_ID", { exact: true }, "v := ORDER_ID2;", false],
    ["ORDER_ID", { exact: true }, "v := XORDER_ID;", false],
    ["ORDER_ID", { exact: true }, "v := $ORDER_ID;", false],
    ["ORDER_ID", { exact: true }, "(ORDER_ID)", true],
    ["päivä", { exact: true }, "x := äpäivä;", false],
    ["a.b", { ignoreSpaces: false }, "axb", false],
    ["a.b", { ignoreSpaces: false }, "a.b", true],
    ["(x)", {}, "f( x )", true],
    ["[0-9]+", {}, "match [0-9]+ here", true],
    ["[0-9]+", {}, "match 123 here", false],
  ])("%s %j in %j: %s", (text, over, line, want) => {
    expect(lineMatches(line, term(text, over))).toBe(want);
  });

  it("finds every occurrence with its line and column", () => {
    const lines = [
      { line: 3, text: "total := total + 1;" },
      { line: 4, text: "return TOTAL;" },
    ];
    expect(positionsInLines(term("total"), lines)).toEqual([[3, 0], [3, 9], [4, 7]]);
  });
});

describe("name positions", () => {
  it("an exact term alone compares the whole name the server matched", () => {
    const t = term("calc_total", { exact: true, searchIn: "name" });
    expect(positionsInName(t, [t], "calc_total(integer)", "CALC_TOTAL")).toEqual([[0, 0]]);
    expect(positionsInName(t, [t], "calc_total2(integer)", "calc_total2")).toEqual([]);
    expect(positionsInName({ ...t, matchCase: true }, [t], "x", "CALC_TOTAL")).toEqual([]);
  });
  it("otherwise every plain occurrence, case as the term says", () => {
    const a = term("ab", { exact: true, searchIn: "both" });
    const b = term("x", { searchIn: "name" });
    expect(positionsInName(a, [a, b], "abXab")).toEqual([[0, 0], [0, 3]]);
    expect(positionsInName(term("x", { searchIn: "content" }), [a], "x")).toEqual([]);
    expect(positionsInName(term("A.B", { searchIn: "name" }), [], "a.b and axb")).toEqual([[0, 0]]);
  });
});

describe("matching all terms", () => {
  const lines = [
    { line: 1, text: "select customer" },
    { line: 2, text: "from orders" },
  ];
  const run = (terms: Term[], name: string) =>
    matchAll(
      terms,
      terms.map((t) => positionsInName(t, terms, name)),
      terms.map((t) => (t.searchIn === "name" ? [] : positionsInLines(t, lines))),
    );
  it.each<[string, Term[], string, ReturnType<typeof matchAll>]>([
    ["second text after the first", [term("customer"), term("orders", { position: "after" })], "v", { byName: false, byContent: true, contentTerms: [0, 1] }],
    ["second text standing before the first", [term("orders"), term("customer", { position: "after" })], "v", null],
    ["the same anywhere", [term("orders"), term("customer", { position: "any" })], "v", { byName: false, byContent: true, contentTerms: [0, 1] }],
    ["before the previous", [term("orders"), term("customer", { position: "before" })], "v", { byName: false, byContent: true, contentTerms: [0, 1] }],
    ["a missing first text is not rescued by an 'any' second", [term("nowhere"), term("orders")], "v", null],
    ["both by name, content by content", [term("sales", { searchIn: "both" }), term("orders")], "sales_view", { byName: true, byContent: true, contentTerms: [1] }],
    ["both by content", [term("customer", { searchIn: "both" }), term("orders")], "v", { byName: false, byContent: true, contentTerms: [0, 1] }],
    ["both held by neither", [term("nothing", { searchIn: "both" }), term("orders")], "v", null],
    ["a content text missing fails a name hit", [term("sales", { searchIn: "both" }), term("missing")], "sales_view", null],
    ["a name-only text", [term("SALES", { searchIn: "name" })], "sales_view", { byName: true, byContent: false, contentTerms: [] }],
  ])("%s", (_, terms, name, want) => {
    expect(run(terms, name)).toEqual(want);
  });
});

describe("name exclusions", () => {
  const ex = (text: string, match: "contains" | "exact", matchCase = false, searchIn: "name" | "content" | "both" = "both") => ({ text, match, matchCase, searchIn, ignoreSpaces: true });
  it.each([
    ["orders_old", [ex("OLD", "contains")], true],
    ["orders_old", [ex("OLD", "contains", true)], false],
    ["orders_old", [ex("orders", "exact")], false],
    ["ORDERS", [ex("orders", "exact")], true],
    ["orders_old", [ex("old", "contains", false, "content")], false],
  ] as const)("%s with %j: %s", (name, list, want) => {
    expect(nameExcluded(name, list)).toBe(want);
  });
});

describe("highlighting", () => {
  const marked = (text: string, re: RegExp | null) => highlightSegments(text, re).filter((s) => s.mark).map((s) => s.text);
  it("marks every term, longest first, case folded unless asked", () => {
    const h = highlightPatterns([term("ord"), term("order_id", { exact: true }), term("Total", { matchCase: true })]);
    expect(marked("ORDER_ID, xorder_id2 and total or Total", h.content)).toEqual(["ORDER_ID", "ord", "Total"]);
    // names: no whole-word framing
    expect(marked("xorder_id2", h.name)).toEqual(["order_id"]);
  });
  it("keeps the unmarked text between the marks", () => {
    const h = highlightPatterns([term("a=1")]);
    expect(highlightSegments("x a = 1 y", h.content)).toEqual([
      { text: "x ", mark: false },
      { text: "a = 1", mark: true },
      { text: " y", mark: false },
    ]);
    expect(highlightSegments("nothing", null)).toEqual([{ text: "nothing", mark: false }]);
  });
});

describe("SQL tests", () => {
  const sql = (t: Term) => {
    const b = new Binds();
    return [sqlTest("text", t, b), b.values];
  };
  it.each<[string, Term, string, Record<string, string>]>([
    ["substring, case ignored", term("order_id"), "strpos(upper(text), upper(:T1)) > 0", { T1: "order_id" }],
    ["substring, case kept", term("Order", { matchCase: true }), "strpos(text, :T1) > 0", { T1: "Order" }],
    ["spacing-tolerant", term("IS_ACTIVE=1"), "strpos(upper(text), upper(:T1)) > 0 and text ~* :T2", { T1: "IS_ACTIVE", T2: "IS_ACTIVE\\s*=\\s*1" }],
    ["whole word", term("ID", { exact: true, matchCase: true }), "strpos(text, :T1) > 0 and text ~ :T2", { T1: "ID", T2: "(^|[^A-Za-z0-9_$#])ID($|[^A-Za-z0-9_$#])" }],
    ["no literal part", term("= >"), "text ~* :T1", { T1: "=\\s*>" }],
    ["a quote stays in the bind", term("x' or 'a'='a", { ignoreSpaces: false }), "strpos(upper(text), upper(:T1)) > 0", { T1: "x' or 'a'='a" }],
  ])("%s", (_, t, want, binds) => {
    expect(sql(t)).toEqual([want, binds]);
  });

  it.each<[string, "exact" | "contains" | "starts" | "ends", boolean, string, Record<string, string>]>([
    ["ORDERS", "exact", false, "upper(c) = upper(:T1)", { T1: "ORDERS" }],
    ["50%", "contains", true, "c like :T1 escape E'\\\\'", { T1: "%50\\%%" }],
    ["a_b", "starts", false, "upper(c) like upper(:T1) escape E'\\\\'", { T1: "a\\_b%" }],
    ["back\\slash", "ends", true, "c like :T1 escape E'\\\\'", { T1: "%back\\\\slash" }],
  ])("LIKE test of %s (%s)", (text, kind, matchCase, want, binds) => {
    const b = new Binds();
    expect(likeTest("c", text, kind, matchCase, b)).toBe(want);
    expect(b.values).toEqual(binds);
  });

  it("writes server patterns with the ASCII word class", () => {
    expect(patternOf("a b", { ignoreSpaces: true, exact: true, server: true })).toBe("(^|[^A-Za-z0-9_$#])a\\s+b($|[^A-Za-z0-9_$#])");
  });
});
