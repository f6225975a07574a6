import { describe, expect, it } from "vitest";
import type { Connection } from "../connection/model";
import { windowTitle } from "./title";
import { crashOfferMessage, NO_CRASH_ENTRY, offerCrashReport, type CrashOfferDeps } from "./crashOffer";
import { handleDrop, sourcePaths } from "./droppedFiles";

const basic = (over: Partial<Connection> = {}): Connection => ({ id: "c", name: "Sales", type: "Basic", ...over });

describe("window title", () => {
  const on = () => undefined;
  it.each([
    { c: null, cls: null, want: "Tazlo IDE for PostgreSQL" },
    { c: basic({ username: "ann", database: "sales" }), cls: null, want: "Tazlo IDE for PostgreSQL - ann@sales" },
    { c: basic({ username: "ann" }), cls: null, want: "Tazlo IDE for PostgreSQL - ann" },
    { c: basic({ database: "sales" }), cls: null, want: "Tazlo IDE for PostgreSQL" },
    {
      c: basic({ type: "URI", username: "ann", uri: "postgresql://ann@db:5432/stock?sslmode=require" }),
      cls: null,
      want: "Tazlo IDE for PostgreSQL - ann@stock",
    },
    {
      c: basic({ type: "URI", username: "ann", database: "own", uri: "postgresql://ann@db/stock" }),
      cls: null,
      want: "Tazlo IDE for PostgreSQL - ann@own",
    },
    { c: basic({ username: "ann", database: "s" }), cls: "PRODUCTION", want: "[PRODUCTION] Tazlo IDE for PostgreSQL - ann@s" },
  ])("$want", ({ c, cls, want }) => {
    expect(windowTitle(c, on, cls)).toBe(want);
  });

  it.each(["appearance.indicator.enabled", "appearance.indicator.windowTitle"])("no classification when %s is off", (key) => {
    expect(windowTitle(basic({ username: "a", database: "b" }), (k) => (k === key ? false : undefined), "UAT")).toBe(
      "Tazlo IDE for PostgreSQL - a@b",
    );
  });
});

describe("crash report offer", () => {
  function deps(crash: string | Error, marker: boolean, answer: string | null, prefs: Record<string, unknown> = {}, recoveryAsked = false) {
    const log: string[] = [];
    const asked: string[] = [];
    let reported: string | undefined;
    const d: CrashOfferDeps = {
      pref: (k) => prefs[k],
      call: async (cmd) => {
        if (cmd === "build_settings") return { supportEmail: "help@maker.test" };
        log.push(cmd);
        if (cmd === "crash_report_pending") {
          if (crash instanceof Error) throw crash.message;
          return crash;
        }
        return null;
      },
      choose: async (o) => {
        asked.push(o.message);
        log.push(`ask: ${o.message.split("\n")[0]}`);
        return answer;
      },
      ext: {
        previousRunMarker: async () => marker,
        sessionRestored: async () => void log.push("restored"),
        recoveryOffered: async () => recoveryAsked,
        openProblemReport: (kind, text) => {
          reported = `${kind}: ${text}`;
        },
      },
      unavailable: () => {},
    };
    return { d, log, asked, reported: () => reported };
  }

  it.each([
    {
      name: "crash text without marker: error wording, acknowledged before asking",
      crash: "panic at x",
      marker: false,
      want: ["crash_report_pending", "crash_report_acknowledge", "restored", "ask: Tazlo IDE did not close normally last time: it stopped because of an error."],
    },
    {
      name: "marker without crash text: stopped-responding wording, nothing acknowledged",
      crash: "",
      marker: true,
      want: [
        "crash_report_pending",
        "restored",
        "ask: Tazlo IDE did not close normally last time: it may have stopped responding, or it was closed from outside.",
      ],
    },
    { name: "neither: nothing asked", crash: "", marker: false, want: ["crash_report_pending"] },
    { name: "failing pending counts as none", crash: new Error("io"), marker: false, want: ["crash_report_pending"] },
  ])("$name", async (c) => {
    const h = deps(c.crash, c.marker, "later");
    await offerCrashReport(h.d);
    expect(h.log).toEqual(c.want);
  });

  it("is skipped when the preference is off", async () => {
    const h = deps("panic", true, "report", { "general.reports.offerAfterCrash": false });
    expect(await offerCrashReport(h.d)).toBe("none");
    expect(h.log).toEqual([]);
  });

  it.each([
    { crash: "panic at x", marker: false, want: "problem: panic at x" },
    { crash: "", marker: true, want: `problem: ${NO_CRASH_ENTRY}` },
  ])("Report… opens the problem report with $want", async (c) => {
    const h = deps(c.crash, c.marker, "report");
    expect(await offerCrashReport(h.d)).toBe("report");
    expect(h.reported()).toBe(c.want);
  });

  it("uses neutral wording and names the support address the core was built with", async () => {
    expect(NO_CRASH_ENTRY).not.toMatch(/Windows|Task Manager/);
    expect(crashOfferMessage(true, "a@b.test")).toMatch(/\(a@b\.test\)\? You see the report first and can change it; nothing is sent without you\.$/);
    expect(crashOfferMessage(true, "")).toMatch(/report this to the maker\? You see/);
    const h = deps("panic at x", false, "later");
    await offerCrashReport(h.d);
    expect(h.asked[0]).toContain("(help@maker.test)");
    expect(h.asked[0]).not.toContain("tazlo.example");
  });

  it.each([
    { name: "an end without crash entry whose recovery question was asked: no second question", crash: "", asked: 0 },
    { name: "a crash entry is still offered after the recovery question", crash: "panic at x", asked: 1 },
  ])("$name", async (c) => {
    const h = deps(c.crash, true, "later", {}, true);
    await offerCrashReport(h.d);
    expect(h.asked).toHaveLength(c.asked);
  });
});

describe("dropped files", () => {
  const sql = [".sql"];
  const plsql = [".fnc", ".prc", ".trg", ".psql", ".pgsql"];
  it.each([
    { paths: ["/a/x.sql", "/a/y.SQL", "/a/z.Pgsql"], want: ["/a/x.sql", "/a/y.SQL", "/a/z.Pgsql"] },
    { paths: ["/a/folder", "/a/readme.txt", "/a/archive.sql.gz", "/a/sql"], want: [] },
    { paths: ["/a/dir.sql/", "/b/p.prc"], want: ["/a/dir.sql/", "/b/p.prc"] },
  ])("$paths", ({ paths, want }) => {
    expect(sourcePaths(paths, sql, plsql)).toEqual(want);
  });

  it("accepts extensions without leading dots and in any case", () => {
    expect(sourcePaths(["/x/a.DDL", "/x/b.sql"], ["DDL"], [])).toEqual(["/x/a.DDL"]);
  });

  it("opens qualifying files in order, goes on after a failure, and explains when none qualify", async () => {
    const opened: string[] = [];
    const statuses: string[] = [];
    const errors: unknown[] = [];
    const deps = {
      pref: (k: string) => (k === "files.extensions.sql" ? sql : plsql),
      openSqlFile: async (p: string) => {
        if (p.includes("bad")) throw "Permission denied";
        opened.push(p);
      },
      setStatus: (t: string) => statuses.push(t),
      showError: (e: unknown) => errors.push(e),
    };
    await handleDrop(deps, ["/a/bad.sql", "/a/notes.md", "/a/good.sql"]);
    expect(opened).toEqual(["/a/good.sql"]);
    expect(errors).toEqual(["Permission denied"]);
    await handleDrop(deps, ["/a/folder", "/a/notes.md"]);
    expect(statuses).toEqual(["Only SQL source files can be opened (Preferences › Files › Extensions)."]);
  });
});
