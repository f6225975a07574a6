import { describe, expect, it } from "vitest";
import { layoutGrid, type ReportData } from "./layout";
import { newReport, type ReportDefinition } from "./model";
import { accentOf, fillPlaceholders, reportDocument, tint, type RunContext } from "./render";

const ctx: RunContext = {
  ranAt: new Date(2024, 2, 5, 9, 7), user: "ALICE", database: "fixture", rows: 12345, title: "Sales",
  params: [{ name: "REGION", title: "Region", value: "East, West" }],
};
const HOSTILE = `<img src=x onerror=alert(1)></script>"'&`;

function data(rows: (string | null)[][], columns = ["NAME", "AMOUNT"]): ReportData {
  return { columns, kinds: ["text", "number"], rows, iso: [], dateOnly: new Set(), truncated: false, elapsedMs: 0, fetchedAt: 0 };
}

describe("placeholders", () => {
  it.each([
    ["Sales {param:region} {date}", "Sales East, West 2024-03-05"],
    ["{TIME} {datetime}", "09:07 2024-03-05 09:07"],
    ["{user}@{database}: {rows} rows of {title}", "ALICE@fixture: 12,345 rows of Sales"],
    ["{param} {param:NONE} {other} {date:x}", "{param}  {other} {date:x}"],
  ])("%j", (t, want) => expect(fillPlaceholders(t, ctx)).toBe(want));
});

describe("accent", () => {
  it.each([["#ABCDEF", "#ABCDEF"], ["red", "#1f4e79"], ["#12345", "#1f4e79"], ["#1f4e79;}body{", "#1f4e79"]])("%s", (a, want) => expect(accentOf({ accent: a })).toBe(want));
  it("tints toward white", () => expect(tint("#000000", 0.1)).toBe("#e6e6e6"));
});

describe("the HTML document", () => {
  const hostileDef = (): ReportDefinition => {
    const d = newReport("q");
    d.header = { ...d.header, title: HOSTILE, text: HOSTILE, subtitle: HOSTILE };
    d.footer = { ...d.footer, text: HOSTILE };
    d.columns = [{ field: "NAME", label: HOSTILE, total: "" }, { field: "AMOUNT", label: "", total: "sum" }];
    d.groups = ["NAME"];
    d.style = { ...d.style, accent: "red;}</style><script>x()</script>" };
    return d;
  };
  const render = (sanitize: boolean) => {
    const d = hostileDef();
    const grid = layoutGrid(d, data([[HOSTILE, "1"], [HOSTILE, "2"]]));
    return reportDocument(d, [{ grid, placeholder: "" }, { title: HOSTILE, grid: null, placeholder: `The query failed: ${HOSTILE}` }], { ...ctx, params: [{ name: "P", title: HOSTILE, value: HOSTILE }] }, { sanitize });
  };

  it.each([false, true])("keeps hostile texts as text (sanitized %s)", (sanitize) => {
    const html = render(sanitize);
    expect(html).not.toContain("<img");
    expect(html).not.toContain("x()");
    // the one script is the fixed fold script
    expect(html.match(/<script>/g)).toHaveLength(1);
    expect(html.match(/<\/script>/g)).toHaveLength(1);
    expect(html).toContain("&lt;img src=x onerror=alert(1)&gt;&lt;/script&gt;");
    expect(html).toContain("<title>&lt;img");
    expect(html).not.toContain("red;}");
  });

  it("parses so that no element comes from data", () => {
    const doc = new DOMParser().parseFromString(render(true), "text/html");
    expect(doc.querySelectorAll("img").length).toBe(0);
    expect(doc.querySelectorAll("script").length).toBe(1);
    expect(doc.querySelector("h1")!.textContent).toBe(HOSTILE);
    expect(doc.querySelector("th.colHeader")!.textContent).toBe(HOSTILE);
    expect(doc.querySelector("[data-opens]")!.getAttribute("title")).toBe("Click to collapse or expand the group");
  });

  it("previews 2,000 of 5,000 rows with the note; the export has all", () => {
    const d = newReport("q");
    d.columns = [{ field: "NAME", label: "", total: "" }, { field: "AMOUNT", label: "", total: "" }];
    d.grandTotals = false;
    const rows = Array.from({ length: 5000 }, (_, i) => [`n${i}`, String(i)]);
    const preview = reportDocument(d, [{ grid: layoutGrid(d, data(rows), 2000), placeholder: "" }], ctx, { limit: 2000 });
    expect(preview).toContain("The preview shows the first 2,000 of 5,000 report rows. Print and exports include every row.");
    expect(preview.match(/<tr/g)).toHaveLength(2001);
    const all = reportDocument(d, [{ grid: layoutGrid(d, data(rows)), placeholder: "" }], ctx);
    expect(all.match(/<tr/g)).toHaveLength(5001);
    expect(all).not.toContain(`class="preview-note"`);
    expect(all).toContain("5,000 rows");
    expect(all).not.toContain("<script>");
  });

  it("header lines and the run line", () => {
    const d = newReport("q");
    d.header.title = "Sales {param:REGION}";
    const html = reportDocument(d, [{ grid: null, placeholder: "Run the query (F5) to see the report." }], ctx);
    const doc = new DOMParser().parseFromString(html, "text/html");
    expect(doc.querySelector("h1")!.textContent).toBe("Sales East, West");
    expect(doc.querySelector(".run-line")!.textContent).toBe("Run 2024-03-05 09:07 · Region: East, West");
    expect(doc.querySelector(".placeholder")!.textContent).toBe("Run the query (F5) to see the report.");
    expect(doc.querySelector(".footer")).toBeNull();
    expect(doc.documentElement.getAttribute("dir")).toBe("ltr");
  });
});
