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
