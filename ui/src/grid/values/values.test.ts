import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { evaluate } from "./evaluate";
import { firstMode, hexDump, indentXml, utf8 } from "./layout";
import { parseArray, parseHstore, parseRange, repeatedKey, richKindOf, writeArray, writeHstore, writeRange } from "./literals";

describe("array literals", () => {
  it.each([
    ["{}", []],
    ["{ }", []],
    ["{1,2,3}", ["1", "2", "3"]],
    ['{"a b",NULL,null,"NULL",""}', ["a b", null, null, "NULL", ""]],
    ['{"x\\"y","back\\\\slash", plain }', ['x"y', "back\\slash", "plain"]],
    ["{{1,2},{3,4}}", null],
    ["{1,{2}}", null],
    ["[1:2]={1,2}", null],
    ["not an array", null],
  ])("%s", (text, want) => expect(parseArray(text)).toEqual(want));

  it("round-trips any list of elements", () => {
    fc.assert(fc.property(fc.array(fc.option(fc.string(), { nil: null })), (items) => {
      expect(parseArray(writeArray(items))).toEqual(items);
    }));
  });
});

describe("hstore literals", () => {
  it.each([
    ["", []],
    ['"a"=>"1", b=>NULL, "c"=>"NULL"', [{ key: "a", value: "1" }, { key: "b", value: null }, { key: "c", value: "NULL" }]],
    ['"k\\"q"=>"v\\\\"', [{ key: 'k"q', value: "v\\" }]],
    ["a=>", null],
    ["a b", null],
  ])("%s", (text, want) => expect(parseHstore(text)).toEqual(want));

  it("keeps a repeated key and warns of it", () => {
    const pairs = parseHstore('a=>1, a=>2')!;
    expect(pairs).toHaveLength(2);
    expect(repeatedKey(pairs)).toBe("a");
    expect(writeHstore(pairs)).toBe('"a"=>"1", "a"=>"2"');
  });

  it("round-trips any pairs", () => {
    const pair = fc.record({ key: fc.string(), value: fc.option(fc.string(), { nil: null }) });
    fc.assert(fc.property(fc.array(pair), (pairs) => { expect(parseHstore(writeHstore(pairs))).toEqual(pairs); }));
  });
});

describe("range literals", () => {
  it.each([
    ["EMPTY", "empty"],
    ["(,10]", "(,10]"],
    ["[1,10)", "[1,10)"],
    ['["2024-01-01 10:00","2024-01-02 00:00")', '["2024-01-01 10:00","2024-01-02 00:00")'],
    ["[,)", "(,)"],
  ])("%s writes %s", (text, want) => expect(writeRange(parseRange(text)!)).toBe(want));

  it("refuses text that is not a range", () => {
    expect(parseRange("1,2")).toBeNull();
    expect(parseRange("[12]")).toBeNull();
  });

  it("round-trips any bounds", () => {
    const bound = fc.option(fc.string({ minLength: 1 }), { nil: null });
    fc.assert(fc.property(bound, bound, fc.boolean(), fc.boolean(), (lower, upper, li, ui) => {
      const r = { empty: false, lower, upper, lowerIncluded: lower !== null && li, upperIncluded: upper !== null && ui };
      expect(parseRange(writeRange(r))).toEqual(r);
    }));
  });
});

describe("rich editor kinds", () => {
  it.each([["integer[]", "array"], ["JSONB", "json"], ["int4range", "range"], ["int4multirange", null], ["public.hstore", "hstore"], ["text", null]])(
    "%s", (t, k) => expect(richKindOf(t)).toBe(k));
});

describe("the = evaluator", () => {
  it.each([
    ["(1+2)*3", 9],
    ["1 + 2 * 3", 7],
    ["-(2-5)/2", 1.5],
    ["10/4*2", 5],
    [".5+.25", 0.75],
    ["0.1+0.2", 0.3],
    ["1/0", null],
    ["2**3", null],
    ["alert(1)", null],
    ["(1+2", null],
    ["", null],
  ])("%s", (input, want) => expect(evaluate(input)).toBe(want));
});

describe("viewer layouts", () => {
  it("dumps 16 bytes a line with offset, hex and characters", () => {
    const dump = hexDump(utf8("Hello, world!\n\u0001ABCDEFGH"));
    expect(dump.split("\n")).toEqual([
      "00000000  48 65 6c 6c 6f 2c 20 77 6f 72 6c 64 21 0a 01 41  Hello, world!..A",
      "00000010  42 43 44 45 46 47 48                             BCDEFGH",
    ]);
  });

  it("stops the dump at 64 KiB", () => {
    const lines = hexDump(new Uint8Array(65536 + 10)).split("\n");
    expect(lines).toHaveLength(4097);
    expect(lines[4096]).toBe("… 10 more bytes");
  });

  it("indents XML, keeping attributes, comments and single text children", () => {
    expect(indentXml('<a x="1" y="2"><!-- note --><b>text</b><c/><d></d></a>')).toBe(
      ['<a x="1" y="2">', "  <!-- note -->", "  <b>text</b>", "  <c/>", "  <d/>", "</a>"].join("\n"));
    expect(indentXml("<a><b></a>")).toBeNull();
  });

  it.each([
    ['{"a":1}', "json"],
    ["<p>hello</p>", "html"],
    ["<root><x/></root>", "xml"],
    ["plain", "text"],
  ])("chooses the first mode of %s", (text, mode) => expect(firstMode(text, false)).toBe(mode));
});
