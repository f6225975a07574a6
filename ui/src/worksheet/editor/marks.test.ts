import { describe, expect, it } from "vitest";
import { NavigationHistory, nextBookmarkLine, normalizeBookmarks } from "./marks";

describe("bookmarks and navigation", () => {
  it("keeps one bookmark a line, within the text, sorted", () => {
    expect(normalizeBookmarks([{ line: 9 }, { line: 3, name: "a" }, { line: 3 }, { line: 0 }, { line: 50 }], 20))
      .toEqual([{ line: 1 }, { line: 3, name: "a" }, { line: 9 }, { line: 20 }]);
  });

  it.each([
    [[2, 8, 15], 8, 1, 15], [[2, 8, 15], 15, 1, 2], [[2, 8, 15], 8, -1, 2], [[2, 8, 15], 2, -1, 15], [[5], 5, 1, 5], [[], 1, 1, null],
  ])("from bookmarks %j at line %d going %d: %s", (lines, from, dir, want) => {
    expect(nextBookmarkLine((lines as number[]).map((line) => ({ line })), from as number, dir as 1 | -1)).toBe(want);
  });

  it("goes back and forward; a new entry clears the forward list; 100 back entries at most", () => {
    const h = new NavigationHistory();
    const at = (lineNumber: number) => ({ lineNumber, column: 1 });
    h.record(at(1));
    h.record(at(20));
    expect(h.back(at(40))).toEqual(at(20));
    expect(h.back(at(20))).toEqual(at(1));
    expect(h.back(at(1))).toBeNull();
    expect(h.forward(at(1))).toEqual(at(20));
    h.record(at(30));
    expect(h.forward(at(30))).toBeNull();
    for (let i = 0; i < 150; i++) h.record(at(i));
    expect(h.backList.length).toBe(100);
  });
});
