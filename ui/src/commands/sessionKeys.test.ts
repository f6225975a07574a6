import { describe, expect, it } from "vitest";
import { addressSessionsByKey, NOT_ATTACHED } from "./sessionKeys";

type Sent = [string, Record<string, unknown>];

// A core that holds attached profiles as the real one does and answers
// statements only for ids it holds.
function fakeCore(opts: { failAttach?: boolean } = {}) {
  const sent: Sent[] = [];
  const held = new Map<string, unknown>();
  const send = async (command: string, args: Record<string, unknown>) => {
    sent.push([command, args]);
    await Promise.resolve();
    if (command === "attach_worksheet_session") {
      if (opts.failAttach) throw "no such profile";
      held.set(args.sessionId as string, args.connection);
      return null;
    }
    if (command === "close_worksheet_session") {
      held.delete(args.sessionId as string);
      return null;
    }
    if ("connection" in args || !("sessionId" in args)) return "ran";
    if (!held.has(args.sessionId as string)) throw NOT_ATTACHED;
    return "ran";
  };
  return { sent, held, call: addressSessionsByKey(send), names: () => sent.map(([c]) => c) };
}

const profile = { id: "c1", name: "Prod", hostname: "db.example", port: 5432, username: "app", password: "secret" };
const statement = (extra: Record<string, unknown> = {}) => ({ connection: profile, sessionId: "c1:w", sql: "select 1", ...extra });

describe("statements address their session by its id", () => {
  it("sends the profile once, then only the id, and again when the profile changes", async () => {
    const core = fakeCore();
    await core.call("execute_worksheet_statement", statement());
    await core.call("execute_query_page", statement({ page: 1 }));
    await core.call("execute_worksheet_statement", statement({ connection: { ...profile, port: 5433 } }));
    expect(core.names()).toEqual([
      "attach_worksheet_session", "execute_worksheet_statement", "execute_query_page",
      "attach_worksheet_session", "execute_worksheet_statement",
    ]);
    for (const [command, args] of core.sent)
      if (command !== "attach_worksheet_session") expect(args).not.toHaveProperty("connection");
    expect(core.held.get("c1:w")).toEqual({ ...profile, port: 5433 });
  });

  it("leaves calls without a session id, and other commands, as they are", async () => {
    const core = fakeCore();
    const cases: Sent[] = [
      ["execute_query", { connection: profile, sql: "select 1" }],
      ["explain_worksheet_statement", { connection: profile, sessionId: "c1:w", sql: "select 1" }],
      ["check_read_only", { connection: profile, sql: "select 1" }],
      ["execute_worksheet_statement", { sessionId: "c1:w", sql: "select 1", connection: null }],
    ];
    for (const [command, args] of cases) await core.call(command, args).catch(() => "refused by the fake core");
    expect(core.sent).toEqual(cases);
  });

  it("attaches again once when the core let the session go, and stops there", async () => {
    const core = fakeCore();
    await core.call("execute_worksheet_statement", statement());
    core.held.clear(); // the core closed the window's sessions
    await expect(core.call("execute_worksheet_statement", statement())).resolves.toBe("ran");
    expect(core.names().slice(2)).toEqual(["execute_worksheet_statement", "attach_worksheet_session", "execute_worksheet_statement"]);

    // a core that keeps refusing is not asked forever
    const stubborn = addressSessionsByKey(async (command) => (command === "attach_worksheet_session" ? null : Promise.reject(NOT_ATTACHED)));
    await expect(stubborn("execute_worksheet_statement", statement())).rejects.toBe(NOT_ATTACHED);
  });

  it("attaches once for two calls at once, and forgets what the window closed", async () => {
    const core = fakeCore();
    await Promise.all([core.call("execute_worksheet_statement", statement()), core.call("fetch_result_rows", statement())]);
    expect(core.names().filter((c) => c === "attach_worksheet_session")).toHaveLength(1);
    await core.call("close_worksheet_session", { sessionId: "c1:w", commit: false });
    await core.call("execute_worksheet_statement", statement());
    expect(core.names().slice(-2)).toEqual(["attach_worksheet_session", "execute_worksheet_statement"]);
  });

  it("sends no statement when the attach fails, and tries the attach again next time", async () => {
    const core = fakeCore({ failAttach: true });
    await expect(core.call("execute_worksheet_statement", statement())).rejects.toBe("no such profile");
    await expect(core.call("execute_worksheet_statement", statement())).rejects.toBe("no such profile");
    expect(core.names()).toEqual(["attach_worksheet_session", "attach_worksheet_session"]);
  });
});
