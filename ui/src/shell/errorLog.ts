// The interface's own error log: every entry goes to the application log
// through `write_app_log` at level "error", at most 30 a minute.
import { call } from "../commands/client";

export const WINDOW_MS = 60_000;
export const MAX_ENTRIES = 30;
export const LONG_TASK_MS = 2_000;

const SECRET_WORDS = ["password", "passwd", "pwd", "secret", "token", "apikey", "api_key", "privatekey"];

/** Keys that look like secrets; the same rule the preferences file uses. */
export function isSecretKey(key: string): boolean {
  const lower = key.replace(/[A-Z]/g, (c) => c.toLowerCase());
  return SECRET_WORDS.some((w) => lower.includes(w));
}

export const REDACTED = "[redacted]";

/** A copy of a JSON-like value with the values of secret-looking keys replaced, at every depth. */
export function redactSecrets(value: unknown, seen = new WeakSet<object>()): unknown {
  if (Array.isArray(value)) {
    if (seen.has(value)) return "[circular]";
    seen.add(value);
    return value.map((v) => redactSecrets(v, seen));
  }
  if (value && typeof value === "object") {
    if (seen.has(value)) return "[circular]";
    seen.add(value);
    const maybeJson = value as { toJSON?: () => unknown };
    if (typeof maybeJson.toJSON === "function") return redactSecrets(maybeJson.toJSON(), seen);
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = isSecretKey(k) ? REDACTED : redactSecrets(v, seen);
    return out;
  }
  return value;
}

function isErrorLike(v: unknown): v is Error {
  return v instanceof Error || (!!v && typeof v === "object" && typeof (v as Error).message === "string" && typeof (v as Error).name === "string" && "stack" in (v as object));
}

/** One value as text: errors with their stack and causes, texts as they are, the rest as JSON with secrets redacted. */
export function describeValue(value: unknown, depth = 0): string {
  if (isErrorLike(value)) {
    const stack = typeof value.stack === "string" ? value.stack : "";
    let text = stack && stack.includes(value.message) ? stack : `${value.name}: ${value.message}${stack ? "\n" + stack : ""}`;
    const cause = (value as { cause?: unknown }).cause;
    if (cause !== undefined && depth < 8) text += "\nCaused by: " + describeValue(cause, depth + 1);
    return text;
  }
  if (typeof value === "string") return value;
  try {
    const json = JSON.stringify(redactSecrets(value));
    if (json !== undefined) return json;
  } catch {
    // fall through to plain text
  }
  try {
    return String(value);
  } catch {
    return "[value that cannot be shown]";
  }
}

export type LogWriter = (level: string, message: string) => Promise<unknown> | unknown;

const defaultWriter: LogWriter = (level, message) => call("write_app_log", { level, message });

export interface ErrorLogger {
  log(source: string, ...values: unknown[]): string | null;
  setLastCommand(id: string): void;
  lastCommand(): string;
  longTask(durationMs: number): void;
}

export function createErrorLogger(write: LogWriter = defaultWriter, now: () => number = () => Date.now()): ErrorLogger {
  let times: number[] = [];
  let dropped = 0;
  let last = "";
  const logger: ErrorLogger = {
    log(source, ...values) {
      const t = now();
      times = times.filter((x) => t - x < WINDOW_MS);
      if (times.length >= MAX_ENTRIES) {
        dropped++;
        return null;
      }
      times.push(t);
      let text = `[${source}] ` + values.map((v) => describeValue(v)).join(" ");
      if (dropped > 0) text += ` (${dropped} more entries were not logged)`;
      dropped = 0;
      try {
        Promise.resolve(write("error", text)).catch(() => {}); // the log is where failures go: there is nowhere left to report this one
      } catch {
        // the log must never fail its caller
      }
      return text;
    },
    setLastCommand(id) {
      last = id;
    },
    lastCommand() {
      return last;
    },
    longTask(durationMs) {
      if (durationMs < LONG_TASK_MS) return;
      const s = (Math.round(durationMs / 100) / 10).toFixed(1);
      logger.log("busy", last ? `Tazlo IDE did not respond for ${s} s (last command: ${last}).` : `Tazlo IDE did not respond for ${s} s.`);
    },
  };
  return logger;
}

const shared = createErrorLogger();

export function log(source: string, ...values: unknown[]): string | null {
  return shared.log(source, ...values);
}

export function setLastCommand(id: string): void {
  shared.setLastCommand(id);
}

function isEditorCancellation(reason: unknown): boolean {
  return !!reason && typeof reason === "object" && (reason as Error).name === "Canceled" && (reason as Error).message === "Canceled";
}

let installed = false;

/** Hooks the error sources once, before the interface renders; later calls do nothing. */
export function install(target: Window = window, logger: ErrorLogger = shared): void {
  if (installed) return;
  installed = true;
  const PO = (target as unknown as { PerformanceObserver?: typeof PerformanceObserver }).PerformanceObserver;
  if (PO && Array.isArray(PO.supportedEntryTypes) && PO.supportedEntryTypes.includes("longtask")) {
    try {
      const observer = new PO((list) => {
        for (const entry of list.getEntries()) logger.longTask(entry.duration);
      });
      observer.observe({ type: "longtask", buffered: true });
    } catch {
      // no long-task reports in this web view
    }
  }
  target.addEventListener("error", (e: ErrorEvent) => {
    logger.log("uncaught", e.error ?? e.message);
  });
  target.addEventListener("unhandledrejection", (e: PromiseRejectionEvent) => {
    if (isEditorCancellation(e.reason)) {
      e.preventDefault();
      return;
    }
    logger.log("unhandled rejection", e.reason);
  });
  const con = (target as unknown as { console: Console }).console;
  const original = con.error.bind(con);
  con.error = (...args: unknown[]) => {
    original(...args);
    logger.log("console", ...args);
  };
}

/** For tests: lets install() run again. */
export function resetInstallForTests(): void {
  installed = false;
}

export { isEditorCancellation };
