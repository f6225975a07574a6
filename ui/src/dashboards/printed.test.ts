import { describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { dashboardHtml } from "./exporting";
import { newDashboard, newPart } from "./model";

const CHROMIUM = "/usr/bin/chromium";

// The printed dashboard read back the way a user gets its PDF: printed by a browser, read by pdftotext.
describe.skipIf(!existsSync(CHROMIUM))("the printed dashboard", () => {
  it("a 4,800-character name leaves the Top N values whole and in view", () => {
    const d = newDashboard("u");
    d.name = "Sales";
    const tab = d.tabs[0];
    tab.columns = 3;
    const top = newPart(tab, "topN");
    top.label = "Best customers";
    top.config = { ...top.config, dimension: "customer", measure: "amount", format: { decimals: 2, compact: false, prefix: "$", suffix: "" } };
    const card = { ...newPart(tab), label: "Orders", orderNo: 2 };
    tab.parts = [top, card];
    const long = "Q".repeat(4800);
    const rows = [
      { rank: 1, dimension: long, value: 4375548.11 },
      { rank: 2, dimension: "Short & plain", value: 1234.5 },
      { rank: 3, dimension: null, value: 7 },
    ];
    const html = dashboardHtml(d, [tab], { [top.id]: { state: "topN", rows, truncated: false, ms: 1 }, [card.id]: { state: "card", value: 42, ms: 1 } }, [], { ranAt: null, connection: "c", user: "u" });
    const dir = mkdtempSync(join(tmpdir(), "tazlo-dashboard-print-"));
    writeFileSync(join(dir, "d.html"), html);
    execFileSync(CHROMIUM, ["--headless", "--no-sandbox", "--disable-gpu", `--user-data-dir=${join(dir, "profile")}`, "--no-pdf-header-footer",
      `--print-to-pdf=${join(dir, "d.pdf")}`, `file://${join(dir, "d.html")}`], { stdio: "ignore", timeout: 120_000 });
    const text = execFileSync("pdftotext", ["-layout", join(dir, "d.pdf"), "-"], { encoding: "utf8" });
    const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [join(dir, "d.pdf")], { encoding: "utf8" }))![1]);
    for (const v of ["$ 4,375,548.11", "$ 1,234.50", "$ 7.00", "Short & plain", "(none)", "Orders", "42"]) expect(text).toContain(v);
    // the name is cut, not spread over pages
    expect(pages).toBe(1);
    expect(text).toContain("…");
  }, 150_000);
});
