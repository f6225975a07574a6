import { describe, expect, it } from "vitest";
import { CUT_MARKER, MAILTO_LIMIT, mailSubject, mailtoLink } from "./mailto";

describe("mailto link", () => {
  it("a short report fits whole, with CRLF line ends", () => {
    const link = mailtoLink("help@example.org", mailSubject("problem", "26.1.2", "It  broke\n badly"), "line 1\nline 2\r\nend\n\n");
    expect(link.complete).toBe(true);
    expect(link.url).toBe(
      "mailto:help@example.org?subject=Tazlo%20IDE%20for%20PostgreSQL%2026.1.2%20problem%3A%20It%20broke%20badly&body=line%201%0D%0Aline%202%0D%0Aend",
    );
  });

  it("the subject cuts a long description to 57 characters and an ellipsis", () => {
    expect(mailSubject("feedback", "1.0", "")).toBe("Tazlo IDE for PostgreSQL 1.0 feedback");
    expect(mailSubject("feedback", "1.0", "x".repeat(60))).toBe(`Tazlo IDE for PostgreSQL 1.0 feedback: ${"x".repeat(60)}`);
    expect(mailSubject("feedback", "1.0", "x".repeat(61))).toBe(`Tazlo IDE for PostgreSQL 1.0 feedback: ${"x".repeat(57)}…`);
  });

  it.each([
    ["plain text", "word ".repeat(2000)],
    ["emoji (surrogate pairs)", "😀".repeat(3000)],
    ["emoji after one letter", "a" + "😀".repeat(3000)],
    ["accents and new lines", "é\n".repeat(2000)],
  ])("a long report of %s is cut to fit, on a character boundary", (_name, report) => {
    const link = mailtoLink("help@example.org", "s", report);
    expect(link.complete).toBe(false);
    expect(link.url.length).toBeLessThanOrEqual(MAILTO_LIMIT);
    const body = decodeURIComponent(link.url.slice(link.url.indexOf("&body=") + 6));
    expect(body.endsWith("\r\n" + CUT_MARKER)).toBe(true);
    const kept = body.slice(0, -(CUT_MARKER.length + 2)).replace(/\r\n/g, "\n");
    expect(report.startsWith(kept)).toBe(true);
    expect(kept).toBe(kept.trimEnd());
    expect(kept.length).toBeGreaterThan(100);
  });

  it("a lone surrogate in the report does not break the link", () => {
    expect(() => mailtoLink("a@b", "s", "x\ud800y")).not.toThrow();
  });
});
