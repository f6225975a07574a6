import { describe, expect, it } from "vitest";
import { rowCountText, rowPlaceText } from "./rowCount";

describe("row count texts", () => {
  it.each([
    [null, 3, false, "3 rows fetched"],
    [null, 1, false, "1 row fetched"],
    [null, 1, true, "1+ rows fetched"],
    [null, 0, false, "0 rows fetched"],
    [null, 835000, true, "835,000+ rows fetched"],
    [2, 3, false, "Row 2 of 3 fetched"],
    [1200, 835000, true, "Row 1,200 of 835,000+ fetched"],
  ] as const)("focus %s of %s (more %s) reads %s", (focus, n, more, text) => {
    expect(rowPlaceText(focus, n, more)).toBe(text);
  });

  it("groups thousands the same way whatever the page's locale", () => {
    expect(rowCountText(835000, true)).toBe("835,000+");
    expect(rowCountText(12, false)).toBe("12");
  });
});
