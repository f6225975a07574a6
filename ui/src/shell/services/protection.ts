// Production protection: the environment of a connection (its class,
// colour and whether it is protected), the one guard that every feature
// calls before it runs SQL, and the read-only lock of protected connections,
// which lasts until the user unlocks the connection for its current login.
import type { Connection } from "../../connection/model";
import { connectionName, sameIdentity } from "../../connection/model";
import { classificationOf, type Classification, type ConnectionPrefGetter } from "../main/classification";
import { analyseStatement, type StatementAnalysis, type StatementFacts } from "./statementKind";

export type ConnectionEnvironment = Classification;

/** The environment of a connection: nothing when it is not classified. */
export function connectionEnvironment(get: ConnectionPrefGetter, connectionId: string | null | undefined): ConnectionEnvironment | null {
  return classificationOf(get, connectionId);
}

export interface GuardOptions {
  windowTitle: string;
  /** The caller runs the text as a script (several statements in one go). */
  script?: boolean;
  /** The window's current schema, for the question. */
  schema?: string;
  /** Only tell whether the statement runs without a question: nothing is asked. */
  quiet?: boolean;
}

export type GuardAction = "run" | "ask" | "refuse";

export interface GuardDecision {
  action: GuardAction;
  /** Why it asks, one phrase each, in a fixed order. */
  reasons: string[];
  /** The question may offer "don't show again" for this preference. */
  dontShowAgainKey?: string;
}

const REASON = {
  everyRow: (verb: string) => `${verb} without a WHERE clause changes every row of the table`,
  drop: (what: string) => `it drops an object (${what})`,
  truncate: "it empties a table (TRUNCATE)",
  data: "it changes data",
  server: "it acts on other sessions or on the server",
  structure: "it changes the structure or the privileges of the database",
  transaction: "it controls the transaction",
  script: (n: number) => `it runs a script of ${n} ${n === 1 ? "statement" : "statements"}`,
  notRead: "it does more than read",
};

/**
 * What the guard does with these statements on this connection. `get`
 * reads a preference for the connection; `unlocked` tells whether the
 * user unlocked it for its current login.
 */
export function decide(
  statements: StatementAnalysis[],
  environment: ConnectionEnvironment | null,
  get: (key: string) => unknown,
  unlocked: boolean,
  options: { script?: boolean } = {},
): GuardDecision {
  const enforced = get("security.policy.enforce") === true;
  // Confirmations are on unless turned off; an enforced policy keeps them on.
  const on = (key: string) => enforced || get(key) !== false;
  const isProtected = !!environment?.protected;
  const reasons: string[] = [];
  const keys = new Set<string>();
  const add = (reason: string, key: string) => {
    if (!reasons.includes(reason)) reasons.push(reason);
    keys.add(key);
  };
  for (const s of statements) {
    if (s.everyRow && on("general.confirm.unsafeDml")) add(REASON.everyRow(s.everyRow), "general.confirm.unsafeDml");
    if (s.drop && on("general.confirm.drop")) add(REASON.drop(s.drop), "general.confirm.drop");
    if (s.truncate && on("general.confirm.truncate")) add(REASON.truncate, "general.confirm.truncate");
  }
  if (isProtected) {
    for (const s of statements) {
      if (s.kind === "data" && on("security.production.confirmDml")) add(REASON.data, "security.production.confirmDml");
      if (s.kind === "server" && on("security.production.confirmDml")) add(REASON.server, "security.production.confirmDml");
      if (s.kind === "structure" && on("security.production.confirmDdl")) add(REASON.structure, "security.production.confirmDdl");
      if (s.kind === "transaction" && on("security.production.confirmTransaction"))
        add(REASON.transaction, "security.production.confirmTransaction");
    }
    if ((options.script || statements.length > 1) && on("security.production.confirmScript"))
      add(REASON.script(statements.length), "security.production.confirmScript");
  }
  const locked = isProtected && get("security.production.readOnly") === true && !unlocked;
  if (locked && statements.some((s) => !s.readOnly)) {
    if (reasons.length === 0) reasons.push(REASON.notRead);
    return { action: "refuse", reasons };
  }
  if (reasons.length === 0) return { action: "run", reasons };
  // A single general confirmation may be turned off from the question;
  // protected connections and an enforced policy always ask.
  const only = keys.size === 1 ? [...keys][0] : undefined;
  const dontShowAgainKey = !isProtected && !enforced && only?.startsWith("general.") ? only : undefined;
  return { action: "ask", reasons, dontShowAgainKey };
}

// --- Unlocks --------------------------------------------------------------

export interface UnlockStore {
  /** The connection as it was when it was unlocked, by id (with the core's token). */
  get(): ReadonlyMap<string, Connection>;
  set(next: Map<string, Connection>): void;
}

type UnlockedLogin = Connection & { unlockToken?: string };

/** The core's token of an unlock, which every call for the connection carries. */
export function unlockToken(store: UnlockStore, c: Connection | string): string | undefined {
  const at = store.get().get(typeof c === "string" ? c : c.id) as UnlockedLogin | undefined;
  if (!at || (typeof c !== "string" && !sameIdentity(at, c))) return undefined;
  return at.unlockToken;
}

export function isUnlocked(store: UnlockStore, c: Connection): boolean {
  const at = store.get().get(c.id);
  // Unlocked for the login it was unlocked with: another identity is locked again.
  return !!at && sameIdentity(at, c);
}

// What identifies a login; nothing else of the profile (no secret) is kept.
const IDENTITY = ["id", "type", "hostname", "port", "database", "uri", "username", "sslMode"] as const;

export function unlock(store: UnlockStore, c: Connection, token?: string): void {
  const next = new Map(store.get());
  const login = Object.fromEntries(IDENTITY.map((k) => [k, c[k] ?? null])) as unknown as UnlockedLogin;
  if (token) login.unlockToken = token;
  next.set(c.id, login);
  store.set(next);
}

export function removeUnlock(store: UnlockStore, connectionId: string): void {
  if (!store.get().has(connectionId)) return;
  const next = new Map(store.get());
  next.delete(connectionId);
  store.set(next);
}

/** Whether statements for this connection must run inside a read-only transaction. */
export function mustRunReadOnly(get: ConnectionPrefGetter, store: UnlockStore, c: Connection): boolean {
  const env = connectionEnvironment(get, c.id);
  return !!env?.protected && get("security.production.readOnly", c.id) === true && !isUnlocked(store, c);
}

/**
 * The arguments of a statement command with the read-only frame asked for
 * when the connection is locked. Commands that run no statement pass as
 * they are.
 */
export function withReadOnlyFrame(
  command: string,
  args: Record<string, unknown>,
  locked: (c: Connection) => boolean,
): Record<string, unknown> {
  const c = args.connection as Connection | undefined;
  if (!c || typeof c !== "object" || typeof c.id !== "string") return args;
  if (command === "execute_worksheet_statement") {
    if (!locked(c)) return args;
    const options = args.options && typeof args.options === "object" && !Array.isArray(args.options) ? args.options : {};
    // "locked" rather than the window's own "readOnly": a refusal then says how to unlock
    return { ...args, options: { ...options, locked: true } };
  }
  if (command === "execute_worksheet_batch" && Array.isArray(args.statements)) {
    if (!locked(c)) return args;
    const statements = (args.statements as Record<string, unknown>[]).map((s) => {
      const options = s.options && typeof s.options === "object" && !Array.isArray(s.options) ? s.options : {};
      return { ...s, options: { ...options, locked: true } };
    });
    return { ...args, statements };
  }
  if (command === "execute_query" || command === "execute_query_page") {
    if (!locked(c)) return args;
    return { ...args, readOnly: true };
  }
  return args;
}

/**
 * The arguments with the unlock of their connection (`connection` or
 * `connectionId`), when it is unlocked: the core refuses writes without it.
 */
export function withUnlock(args: Record<string, unknown>, store: UnlockStore): Record<string, unknown> {
  if (store.get().size === 0 || "unlock" in args) return args;
  const c = args.connection as Connection | undefined;
  const token =
    c && typeof c === "object" && typeof c.id === "string"
      ? unlockToken(store, c)
      : typeof args.connectionId === "string"
        ? unlockToken(store, args.connectionId)
        : undefined;
  return token ? { ...args, unlock: token } : args;
}

// --- The guard --------------------------------------------------------------

export interface GuardDeps {
  classify(sql: string): Promise<StatementFacts[]>;
  pref(key: string, connectionId?: string | null): unknown;
  confirm(o: { message: string; confirmText: string; cancelText?: string; messageType?: "warning"; dontShowAgainKey?: string }): Promise<boolean>;
  choose(o: { message: string; choices: { id: string; label: string; variant?: "primary" | "default" }[]; messageType?: "warning" }): Promise<string | null>;
  setStatus(text: string): void;
  unlocks: UnlockStore;
  /** Records the unlock in the core; answers its token. */
  recordUnlock?(c: Connection): Promise<string>;
  /** The server's reading of each statement: whether it only reads (core check_read_only). */
  checkReads?(c: Connection, sql: string): Promise<{ allowed: boolean; reason: string }[]>;
}

/** The question with "Unlock and run"; true when the user unlocked the connection. */
async function askUnlock(deps: GuardDeps, c: Connection, message: string): Promise<boolean> {
  const answer = await deps.choose({
    message,
    choices: [
      { id: "unlock", label: "Unlock and run", variant: "primary" },
      { id: "cancel", label: "Cancel" },
    ],
    messageType: "warning",
  });
  if (answer !== "unlock") return false;
  const token = deps.recordUnlock ? await deps.recordUnlock(c) : undefined;
  unlock(deps.unlocks, c, token);
  deps.setStatus(`${connectionName(c)} unlocked until you disconnect`);
  return true;
}

const EXCERPT = 300;

function target(c: Connection, env: ConnectionEnvironment | null): string {
  const label = env ? ` [${env.label}]` : "";
  const who = [c.username, c.database].map((s) => (s ?? "").trim());
  const login = who[0] ? ` (${who[1] ? `${who[0]}@${who[1]}` : who[0]})` : "";
  return `${connectionName(c)}${label}${login}`;
}

function question(c: Connection, env: ConnectionEnvironment | null, sql: string, decision: GuardDecision, options: GuardOptions, locked: boolean): string {
  const lines: string[] = [];
  lines.push(
    locked
      ? `${target(c, env)} is read-only until you unlock it, and this statement needs more:`
      : `This statement runs on ${target(c, env)}, and`,
  );
  for (const r of decision.reasons) lines.push(`• ${r}`);
  const where = [`Window: ${options.windowTitle}`];
  if (options.schema) where.push(`Schema: ${options.schema}`);
  const text = sql.trim();
  const excerpt = text.length > EXCERPT ? `${text.slice(0, EXCERPT)}…` : text;
  const ending = locked
    ? "Unlock the connection until you disconnect (for this login) and run it?"
    : "Run it?";
  return `${lines.join("\n")}\n\n${where.join("\n")}\n\n${excerpt}\n\n${ending}`;
}

/**
 * The production guard: true when the statement may run, false when the
 * user declined (the status then says so).
 */
// Words without which no statement is a drop, a truncate or an UPDATE or
// DELETE of every row: the only questions of an unprotected connection.
const MAY_ASK = /\b(drop|truncate|update|delete)\b/i;

export async function guardStatement(deps: GuardDeps, c: Connection, sql: string, options: GuardOptions): Promise<boolean> {
  // A script's statements on a development connection skip the core's
  // classification round trip when no question can come of them.
  if (!MAY_ASK.test(sql) && !connectionEnvironment((k, id) => deps.pref(k, id), c.id)?.protected) return true;
  const facts = await deps.classify(sql);
  const statements = facts.map(analyseStatement);
  if (statements.length === 0) return true;
  const get = (key: string) => deps.pref(key, c.id);
  const env = connectionEnvironment((k, id) => deps.pref(k, id), c.id);
  const unlocked = isUnlocked(deps.unlocks, c);
  const decision = decide(statements, env, get, unlocked, { script: options.script });
  // A statement that reads by its words may still write through what it
  // calls (a function that writes, dblink, a signal): the server's reading
  // says so before it runs.
  if (env?.protected && deps.checkReads && decision.action !== "refuse" && statements.some((s) => s.readOnly)) {
    let checked: { allowed: boolean; reason: string }[] = [];
    try {
      checked = await deps.checkReads(c, sql);
    } catch (e) {
      checked = [{ allowed: false, reason: `the check failed: ${String(e)}` }];
    }
    const doubtful = checked.filter((r) => !r.allowed);
    if (doubtful.length) {
      for (const r of doubtful) {
        const reason = `it may write or act outside its transaction (${r.reason || "the check could not read it"})`;
        if (!decision.reasons.includes(reason)) decision.reasons.push(reason);
      }
      const locked = get("security.production.readOnly") === true && !unlocked;
      decision.action = locked ? "refuse" : "ask";
      decision.dontShowAgainKey = undefined;
    }
  }
  if (decision.action === "run") return true;
  if (options.quiet) return false;
  const cancelled = () => {
    deps.setStatus("Execution cancelled");
    return false;
  };
  if (decision.action === "refuse") {
    return (await askUnlock(deps, c, question(c, env, sql, decision, options, true))) || cancelled();
  }
  const ok = await deps.confirm({
    message: question(c, env, sql, decision, options, false),
    confirmText: "Run",
    cancelText: "Cancel",
    messageType: "warning",
    dontShowAgainKey: decision.dontShowAgainKey,
  });
  return ok ? true : cancelled();
}

/** How the core's refusals for a locked connection begin. */
export const LOCKED_REFUSAL = "This protected connection is read-only until you unlock it";

/**
 * After the server refused a write of a locked connection's statement (a
 * function behind a select, say): offers "Unlock and run". True when the
 * user unlocked the connection, so that the caller runs the statement again.
 */
export async function unlockAfterRefusal(deps: GuardDeps, c: Connection, sql: string, error: string, options: GuardOptions): Promise<boolean> {
  if (!error.includes(LOCKED_REFUSAL)) return false;
  // The core no longer holds this unlock (the login ended): ask again.
  if (isUnlocked(deps.unlocks, c)) {
    if (!deps.recordUnlock) return false;
    removeUnlock(deps.unlocks, c.id);
  }
  const env = connectionEnvironment((k, id) => deps.pref(k, id), c.id);
  const text = sql.trim();
  const excerpt = text.length > EXCERPT ? `${text.slice(0, EXCERPT)}…` : text;
  return askUnlock(
    deps,
    c,
    `${target(c, env)} is read-only until you unlock it: the server refused a write of this statement ` +
      `(perhaps made by a function it calls), and nothing was changed.\n\nWindow: ${options.windowTitle}\n\n${excerpt}\n\n` +
      "Unlock the connection until you disconnect (for this login) and run it again?",
  );
}

export interface WriteGuardOptions {
  windowTitle: string;
  /** What writes, as the subject of a sentence: "this restore". */
  what: string;
  /** What it does and to what, shown in the question. */
  details: string;
  /** The last line of the question on a connection that is not locked. */
  question: string;
  confirmText: string;
}

/**
 * One question before a feature writes to the database other than by a
 * statement of a SQL window (restore, import, debugger): on a locked
 * connection it names the lock and the target and offers "Unlock and run";
 * on other protected connections it names the target. True when the
 * feature may write.
 */
export async function guardWrite(deps: GuardDeps, c: Connection, o: WriteGuardOptions): Promise<boolean> {
  const env = connectionEnvironment((k, id) => deps.pref(k, id), c.id);
  const locked = !!env?.protected && deps.pref("security.production.readOnly", c.id) === true && !isUnlocked(deps.unlocks, c);
  const where = `Window: ${o.windowTitle}`;
  if (locked) {
    return askUnlock(
      deps,
      c,
      `${target(c, env)} is read-only until you unlock it, and ${o.what} writes to it:\n\n${o.details}\n\n${where}\n\n` +
        "Unlock the connection until you disconnect (for this login) and run it?",
    );
  }
  const head = env?.protected ? `${o.what[0].toUpperCase()}${o.what.slice(1)} writes to ${target(c, env)}:\n\n` : "";
  return deps.confirm({
    message: `${head}${o.details}\n\n${env?.protected ? where : `Connection: ${target(c, env)}`}\n\n${o.question}`,
    confirmText: o.confirmText,
    cancelText: "Cancel",
    messageType: "warning",
  });
}
