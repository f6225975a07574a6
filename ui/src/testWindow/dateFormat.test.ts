import { describe, expect, it } from "vitest";
import { formatDate, formatOfFamily, parseDate } from "./dateFormat";

describe("test values in the user's date format", () => {
  const at = new Date(2024, 1, 29, 7, 5, 9, 40);
  const cases: [string, string][] = [
    ["YYYY-MM-DD HH24:MI:SS", "2024-02-29 07:05:09"],
    ["DD.MM.YYYY", "29.02.2024"],
    [formatOfFamily("timestamp", "YYYY-MM-DD HH24:MI:SS"), "2024-02-29 07:05:09.040"],
    ["MM/DD/YYYY HH:MI", "02/29/2024 07:05"],
  ];
  it.each(cases)("%s writes and reads back", (format, text) => {
    expect(formatDate(at, format)).toBe(text);
    const back = parseDate(text, format)!;
    expect(formatDate(back, format)).toBe(text);
  });

  it("refuses text that does not fit the format or the calendar", () => {
    expect(parseDate("2023-02-29 00:00:00", "YYYY-MM-DD HH24:MI:SS")).toBeNull();
    expect(parseDate("2024-02-10 25:00:00", "YYYY-MM-DD HH24:MI:SS")).toBeNull();
    expect(parseDate("10.02.2024", "YYYY-MM-DD")).toBeNull();
    expect(parseDate("", "YYYY-MM-DD")).toBeNull();
  });
});
