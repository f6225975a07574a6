import { describe, expect, it } from "vitest";
import { createErrorLogger, describeValue, install, isSecretKey, redactSecrets, resetInstallForTests } from "./errorLog";

function harness(start = 1_000_000) {
  const written: string[] = [];
  let t = start;
  const logger = createErrorLogger((level, msg) => {
    expect(level).toBe("error");
    written.push(msg);
  }, () => t);
  return { logger, written, advance: (ms: number) => (t += ms) };
}

describe("rate limit", () => {
  it("drops the 31st entry in a minute and reports it with the next one", () => {
    const h = harness();
    for (let i = 0; i < 31; i++) h.logger.log("console", `e${i}`);
    expect(h.written).toHaveLength(30);
    h.advance(59_999);
    h.logger.log("console", "still inside the window");
    expect(h.written).toHaveLength(30);
    h.advance(1);
    h.logger.log("console", "after");
    expect(h.written).toHaveLength(31);
    expect(h.written[30]).toBe("[console] after (2 more entries were not logged)");
    h.logger.log("console", "next");
    expect(h.written[31]).toBe("[console] next");
  });

  it("a failing writer does not reach the caller", () => {
    const logger = createErrorLogger(() => {
      throw new Error("no core");
    });
    expect(logger.log("console", "x")).toBe("[console] x");
    const rejecting = createErrorLogger(() => Promise.reject("gone"));
    expect(rejecting.log("console", "y")).toBe("[console] y");
  });
});

describe("long tasks", () => {
  it.each<[number, string, string | null]>([
    [1_999, "", null],
    [2_000, "", "[busy] Tazlo IDE did not respond for 2.0 s."],
    [2_345, "", "[busy] Tazlo IDE did not respond for 2.3 s."],
    [2_345, "session.run", "[busy] Tazlo IDE did not respond for 2.3 s (last command: session.run)."],
  ])("%i ms (last command %j)", (ms, last, expected) => {
    const h = harness();
    if (last) h.logger.setLastCommand(last);
    h.logger.longTask(ms);
    expect(h.written[0] ?? null).toBe(expected);
  });
});

describe("describing values", () => {
  const withStack = new Error("boom");
  withStack.stack = "Error: boom\n    at f (a.js:1:1)";
  const foreignStack = new TypeError("bad");
  foreignStack.stack = "    at g (b.js:2:2)";
  const noStack = new RangeError("far");
  noStack.stack = undefined;
  const caused = new Error("outer", { cause: "inner text" });
  caused.stack = "Error: outer\n    at h";
  const circular: Record<string, unknown> = { a: 1 };
  circular.self = circular;

  it.each<[string, unknown, string]>([
    ["stack holding the message", withStack, "Error: boom\n    at f (a.js:1:1)"],
    ["stack without the message", foreignStack, "TypeError: bad\n    at g (b.js:2:2)"],
    ["no stack", noStack, "RangeError: far"],
    ["with a cause", caused, "Error: outer\n    at h\nCaused by: inner text"],
    ["text", "plain words", "plain words"],
    ["number", 42, "42"],
    ["object", { code: 7, detail: ["x"] }, '{"code":7,"detail":["x"]}'],
    ["undefined", undefined, "undefined"],
    ["circular", circular, '{"a":1,"self":"[circular]"}'],
  ])("%s", (_name, value, expected) => {
    expect(describeValue(value)).toBe(expected);
  });

  it.each<[string, boolean]>([
    ["dbPassword", true],
    ["SSH_PWD", true],
    ["githubToken", true],
    ["openaiApiKey", true],
    ["apiKeyName", true],
    ["privateKey", true],
    ["host", false],
    ["user", false],
    ["keyboard.shortcut.file.open", false],
  ])("%s is secret: %s", (key, secret) => {
    expect(isSecretKey(key)).toBe(secret);
  });

  it("redacts secret-looking keys at every depth", () => {
    const value = { host: "db", password: "hunter2", ssh: { secret: "s", user: "u" }, list: [{ apiKey: "k", n: 1 }] };
    expect(redactSecrets(value)).toEqual({ host: "db", password: "[redacted]", ssh: { secret: "[redacted]", user: "u" }, list: [{ apiKey: "[redacted]", n: 1 }] });
    const h = harness();
    h.logger.log("unhandled rejection", { profile: { name: "p", password: "hunter2" } });
    expect(h.written[0]).toBe('[unhandled rejection] {"profile":{"name":"p","password":"[redacted]"}}');
    expect(h.written[0]).not.toContain("hunter2");
  });
});

describe("install", () => {
  it("logs window errors, rejections and console errors, but not editor cancellations", async () => {
    resetInstallForTests();
    const written: string[] = [];
    const logger = createErrorLogger((_l, m) => written.push(m));
    const originalError = console.error;
    console.error = () => {};
    try {
      install(window, logger);
      install(window, logger); // second call does nothing
      console.error("bad thing", { token: "abc" });
      const rejection = (reason: unknown) => {
        const e = new Event("unhandledrejection", { cancelable: true }) as PromiseRejectionEvent;
        Object.defineProperty(e, "reason", { value: reason });
        window.dispatchEvent(e);
        return e;
      };
      const cancelled = rejection(Object.assign(new Error("Canceled"), { name: "Canceled" }));
      rejection("plain reason");
      window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
      expect(cancelled.defaultPrevented).toBe(true);
      expect(written).toEqual(['[console] bad thing {"token":"[redacted]"}', "[unhandled rejection] plain reason", "[uncaught] Script error."]);
    } finally {
      console.error = originalError;
    }
  });
});
