import { describe, expect, it } from "vitest";
import { planPaste, splitPaste } from "./paste";

describe("paste", () => {
  it("splits rows and cells, with quoted cells and line ends", () => {
    expect(splitPaste('a\t"b\tc"\r\n"say ""hi""\nthere"\t\r\n')).toEqual([["a", "b\tc"], ['say "hi"\nthere', ""]]);
    expect(splitPaste("x")).toEqual([["x"]]);
  });

  it.each([
    ["cells go to the visible columns from the current one", "1\t2", 1, { rows: [{ 2: "1", 0: "2" }], asNewRows: false }],
    ["a header maps by name, any case, dropping unknown names", "NAME\tid\n\tx\n7\t8", 0, { rows: [{ 1: null, 0: "x" }, { 1: "7", 0: "8" }], asNewRows: false }],
    ["rows as wide as the grid go in as new rows", "a\tb\tc\nd\te\tf", 2, { rows: [{ 1: "a", 2: "b", 0: "c" }, { 1: "d", 2: "e", 0: "f" }], asNewRows: true }],
  ])("%s", (_, text, pos, want) => expect(planPaste(text as string, ["id", "name", "note"], [1, 2, 0], pos as number)).toEqual(want));
});

describe("paste of the grid's own copy", () => {
  const columns = ["id", "name", "note"];
  const own = { text: "1\t\n2\tx", columns: ["id", "note"], values: [["1", null], ["2", "x"]] };
  it.each([
    ["NULLs and columns come from the copy", own, "1\t\n2\tx", 2, { rows: [{ 0: "1", 2: null }, { 0: "2", 2: "x" }], asNewRows: false }],
    ["an empty text stays empty", { text: "\t", columns: ["name", "note"], values: [["", null]] }, "\t", 0, { rows: [{ 1: "", 2: null }], asNewRows: false }],
    ["one copied column goes to the current column", { text: "", columns: ["note"], values: [[null]] }, "", 1, { rows: [{ 1: null }], asNewRows: false }],
    ["whole rows by name go in as new rows", { text: "a", columns: ["note", "id", "name"], values: [["n", "9", null]] }, "a", 1, { rows: [{ 2: "n", 0: "9", 1: null }], asNewRows: true }],
    ["another text is parsed as usual", own, "5\t6", 0, { rows: [{ 0: "5", 1: "6" }], asNewRows: false }],
  ])("%s", (_, copy, text, pos, want) => expect(planPaste(text as string, columns, [0, 1, 2], pos as number, false, copy)).toEqual(want));
});
