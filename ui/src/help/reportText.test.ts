import { describe, expect, it } from "vitest";
import { buildReport, sentText, type ReportInput } from "./reportText";

const base: ReportInput = {
  kind: "problem",
  version: "26.1.2",
  frameworkVersion: "2.50.1",
  diagnostics: { os: "linux", arch: "x86_64", logDir: "/d", logPath: "/d/tazlo.log", logTail: "", crashTail: "boom" },
  replyTo: "  me@example.org ",
  description: "  Grid froze  ",
  includeLogs: true,
  now: new Date(Date.UTC(2026, 11, 31, 9, 5, 7)),
};

describe("report text", () => {
  it("a problem with logs and a crash text", () => {
    expect(buildReport({ ...base, crashText: " panic: x \n" })).toBe(
      [
        "Tazlo IDE problem report",
        "Tazlo IDE for PostgreSQL 26.1.2 (WebKitGTK 2.50.1) · linux x86_64",
        "Tazlo IDE for PostgreSQL (free)",
        "Created 2026-12-31 09:05:07 UTC",
        "Reply to: me@example.org",
        "",
        "What I did, what I expected and what happened instead:",
        "Grid froze",
        "",
        "--- Tazlo IDE stopped unexpectedly last time (crash log)",
        "panic: x",
        "",
        "--- Error log (end of /d/tazlo.log)",
        "(empty)",
        "",
        "--- Crash log (end)",
        "boom",
      ].join("\n"),
    );
  });

  it("feedback without logs or address ends after the description", () => {
    const text = buildReport({ ...base, kind: "feedback", includeLogs: false, replyTo: "" });
    expect(text.startsWith("Tazlo IDE feedback\n")).toBe(true);
    expect(text).not.toContain("Reply to");
    expect(text.endsWith("Feedback:\nGrid froze")).toBe(true);
  });

  it.each([
    ["problem", "", "", "Your report was sent. Thank you!"],
    ["feedback", "R-1", "a@b", "Your feedback was sent (R-1). Thank you! We answer at a@b."],
  ] as const)("sent text %s %j", (kind, ref, to, text) => {
    expect(sentText(kind, ref, to)).toBe(text);
  });
});
