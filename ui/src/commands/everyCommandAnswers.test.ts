// Every command of the registry does something: none answers "… is not
// available yet." from the SQL window, a Program Unit window or the router.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { COMMAND_LIST } from "./commandList";
import { routedToOwner } from "../shell/services/commands";
import { MAIN_WINDOW_COMMANDS } from "../shell/main/commands";
import { runWindowCommand } from "../worksheet/windowCommands";
import { fakeDeps } from "../worksheet/testing/fakeDeps";
import { TextPort } from "../worksheet/editor/port";
import { setFormatter } from "../worksheet/editor/format";
import { formatSql, recaseSql, formatterOptions } from "../code/formatter";

// the window's fallback for ids it has no case for counts as unanswered too
const NOT_YET = /not available yet|no such command of a SQL Window/i;
const SRC = join(__dirname, "..");

function sources(dir: string, out: string[] = []): string[] {
  for (const name of readdirSync(dir)) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) sources(p, out);
    else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) out.push(p);
  }
  return out;
}

/** The ids areas register as owners, read from their calls of registerCommandOwner. */
function registeredOwners(): Set<string> {
  const ids = new Set<string>(MAIN_WINDOW_COMMANDS);
  for (const file of sources(SRC)) {
    const text = readFileSync(file, "utf8");
    for (const m of text.matchAll(/registerCommandOwner\(\s*(\[[^\]]*\]|"[^"]*")/g)) {
      for (const id of m[1].matchAll(/"([^"]+)"/g)) ids.add(id[1]);
    }
  }
  return ids;
}

const SCRIPT = [
  "-- a script with comments and a dollar-quoted body",
  "create table t (a int);",
  "create function f(n int) returns int language plpgsql as $$",
  "begin",
  "  for i in 1..n loop raise notice '%', i; end loop;",
  "  return n;",
  "end $$;",
  "--@echo on",
  "select f(3);",
].join("\n");

describe("every registry command answers", () => {
  it("in a SQL window, none says it is not available yet", async () => {
    // the formatter as the application installs it
    setFormatter({
      format: (text, profile) => {
        const r = formatSql(text, profile);
        return r.ok ? { ok: true, text: r.text, keptLines: r.keptLines } : { ok: false };
      },
      recase: (text, profile) => ({ ok: true, text: recaseSql(text, formatterOptions(profile, () => undefined)) }),
    });
    const said: string[] = [];
    for (const c of COMMAND_LIST) {
      // the router hands Convert to Report to the reports area, never to the window
      if (c.id === "editor.convertToReport") continue;
      if (!/^(editor|monaco)\./.test(c.id) && !["file.duplicate", "file.toggleReadOnlyFile", "file.print"].includes(c.id)) continue;
      const deps = fakeDeps({ answers: { pick: null, prompt: null, confirm: false, choose: null } });
      deps.store.create("w1", SCRIPT);
      const port = new TextPort(SCRIPT, SCRIPT.indexOf("begin"));
      try {
        await runWindowCommand(
          {
            deps,
            id: "w1",
            port: () => port,
            clipboard: { writeText: async () => {}, readText: async () => "" },
            view: { toggleSplit() {}, compare() {}, toggleOutput() {}, chooseConnection() {} },
            services: { setPrefs() {}, duplicate: () => null, print() {} },
          },
          c.id,
        );
      } catch {
        // a failure is another test's business; only the answer counts here
      }
      for (const t of [...deps.rec.status, ...deps.rec.notices.map((n) => n.text)]) if (NOT_YET.test(t)) said.push(`${c.id}: ${t}`);
    }
    expect(said).toEqual([]);
  });

  it("every command the router hands to an area has an owner", () => {
    const owners = registeredOwners();
    const missing = COMMAND_LIST.map((c) => c.id).filter((id) => routedToOwner(id) && !owners.has(id));
    expect(missing).toEqual([]);
  });

  it("every Program Unit command has a case of its own in the window", () => {
    const text = readFileSync(join(SRC, "programUnit", "commands.ts"), "utf8");
    const missing = COMMAND_LIST.filter((c) => c.id.startsWith("programUnit.") && !text.includes(`case "${c.id}"`)).map((c) => c.id);
    expect(missing).toEqual([]);
  });
});
