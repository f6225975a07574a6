// Session records and what the Sessions page computes from them: texts,
// formats, filtering, sorting, the lock tree and the head of a wait chain.

export interface SessionRecord {
  pid: number;
  username: string;
  database: string;
  state: string;
  backendType: string;
  applicationName: string;
  clientAddr: string;
  clientHostname: string;
  clientPort: string;
  backendStart: string;
  xactSeconds: number | null;
  querySeconds: number | null;
  stateSeconds: number | null;
  waitEventType: string;
  waitEvent: string;
  query: string;
  backendXmin: string;
  blockedBy: number[];
  isCurrent: boolean;
}

export interface QueryRows {
  columns: string[];
  rows: string[][];
  nulls?: number[][];
}

/** Reads values by column name without regard to case; NULL and missing read as "". */
export function reader(r: QueryRows): (row: number, name: string) => string {
  const index = new Map(r.columns.map((c, i) => [c.toLowerCase(), i]));
  return (row, name) => {
    const i = index.get(name.toLowerCase());
    if (i === undefined) return "";
    if (r.nulls?.[row]?.includes(i)) return "";
    return r.rows[row]?.[i] ?? "";
  };
}

const num = (t: string): number | null => {
  if (t.trim() === "") return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
};

export function sessionsOf(r: QueryRows): SessionRecord[] {
  const get = reader(r);
  return r.rows.map((_, i) => ({
    pid: num(get(i, "pid")) ?? 0,
    username: get(i, "username"),
    database: get(i, "database_name"),
    state: get(i, "state"),
    backendType: get(i, "backend_type"),
    applicationName: get(i, "application_name"),
    clientAddr: get(i, "client_addr"),
    clientHostname: get(i, "client_hostname"),
    clientPort: get(i, "client_port"),
    backendStart: get(i, "backend_start"),
    xactSeconds: num(get(i, "xact_seconds")),
    querySeconds: num(get(i, "query_seconds")),
    stateSeconds: num(get(i, "state_seconds")),
    waitEventType: get(i, "wait_event_type"),
    waitEvent: get(i, "wait_event"),
    query: get(i, "query"),
    backendXmin: get(i, "backend_xmin"),
    blockedBy: get(i, "blocked_by")
      .split(",")
      .map((s) => s.trim())
      .filter((s) => /^\d+$/.test(s))
      .map(Number),
    isCurrent: get(i, "is_current") === "Y",
  }));
}

export const sessionKey = (s: SessionRecord) => `${s.pid} ${s.backendStart}`;
export const isClient = (s: SessionRecord) => s.backendType === "client backend";

export function clientText(s: SessionRecord): string {
  const host = s.clientHostname || s.clientAddr;
  if (host) return s.clientPort && s.clientPort !== "-1" ? `${host}:${s.clientPort}` : host;
  return isClient(s) ? "local socket" : "";
}

export function waitText(s: SessionRecord): string {
  if (!s.waitEventType) return "";
  if (s.waitEventType === "Client" && s.state.startsWith("idle")) return "";
  return `${s.waitEventType}: ${s.waitEvent}`;
}

export const userText = (s: SessionRecord) => s.username || (isClient(s) ? "" : s.backendType);

export function duration(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds < 0) return "";
  const s = Math.floor(seconds);
  if (s < 60) return `${s} s`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h} h ${String(m % 60).padStart(2, "0")} min`;
  return `${Math.floor(h / 24)} d ${h % 24} h`;
}

const UNITS = ["bytes", "kB", "MB", "GB", "TB", "PB"];

export function bytes(n: number): string {
  let v = n;
  let u = 0;
  while (Math.abs(v) >= 1024 && u < UNITS.length - 1) {
    v /= 1024;
    u++;
  }
  if (u === 0) return `${v} bytes`;
  return `${Math.abs(v) >= 100 ? Math.round(v) : Math.round(v * 10) / 10} ${UNITS[u]}`;
}

export interface Filter {
  text: string;
  activeOnly: boolean;
  background: boolean;
}

export function filterSessions(list: SessionRecord[], f: Filter): SessionRecord[] {
  const words = f.text.toLowerCase().split(/\s+/).filter(Boolean);
  return list.filter((s) => {
    if (!isClient(s) && !f.background) return false;
    if (f.activeOnly) {
      if (s.state === "idle") return false;
      if (!isClient(s) && !waitText(s) && s.state !== "active") return false;
    }
    if (!words.length) return true;
    const hay = [s.username, s.database, s.applicationName, clientText(s), s.state, s.backendType, waitText(s), s.query, String(s.pid)].join(" ").toLowerCase();
    return words.every((w) => hay.includes(w));
  });
}

export type SortKey = "pid" | "username" | "database" | "state" | "applicationName" | "client" | "xactSeconds" | "querySeconds" | "wait" | "query";

export function sortValue(s: SessionRecord, key: SortKey): string | number | null {
  switch (key) {
    case "client":
      return clientText(s);
    case "wait":
      return waitText(s);
    case "query":
      return s.query.trim();
    case "username":
      return userText(s);
    default:
      return s[key];
  }
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

/** Empty values last in both directions; numbers as numbers; texts without case or accents; ties by pid. */
export function compareValues(a: string | number | null, b: string | number | null, descending: boolean): number {
  const ea = a === null || a === "";
  const eb = b === null || b === "";
  if (ea || eb) return ea && eb ? 0 : ea ? 1 : -1;
  const r = typeof a === "number" && typeof b === "number" ? a - b : collator.compare(String(a), String(b));
  return descending ? -r : r;
}

export function sortSessions(list: SessionRecord[], key: SortKey, descending: boolean): SessionRecord[] {
  return [...list].sort((x, y) => compareValues(sortValue(x, key), sortValue(y, key), descending) || x.pid - y.pid);
}

export interface TreeEntry {
  session: SessionRecord;
  depth: number;
}

/** Who blocks whom among the filtered sessions; each session once, cycles included. */
export function lockTree(filtered: SessionRecord[]): TreeEntry[] {
  const pids = new Set(filtered.map((s) => s.pid));
  const blockers = new Set(filtered.flatMap((s) => s.blockedBy));
  const inTree = filtered.filter((s) => s.blockedBy.length > 0 || blockers.has(s.pid)).sort((a, b) => a.pid - b.pid);
  const out: TreeEntry[] = [];
  const done = new Set<number>();
  const visit = (s: SessionRecord, depth: number) => {
    if (done.has(s.pid)) return;
    done.add(s.pid);
    out.push({ session: s, depth });
    for (const w of inTree) if (w.blockedBy.includes(s.pid)) visit(w, depth + 1);
  };
  for (const s of inTree) if (s.blockedBy.length === 0) visit(s, 0);
  for (const s of inTree) if (s.blockedBy.some((p) => !pids.has(p))) visit(s, 0);
  for (const s of inTree) visit(s, 0);
  return out;
}

/** The processes at the head of a session's wait chain, in ascending pid order. */
export function waitChainHeads(s: SessionRecord, all: SessionRecord[]): number[] {
  const byPid = new Map(all.map((x) => [x.pid, x]));
  const seen = new Set<number>([s.pid]);
  const heads = new Set<number>();
  const walk = (blockers: number[]) => {
    for (const b of blockers) {
      if (seen.has(b)) continue;
      seen.add(b);
      const rec = byPid.get(b);
      if (!rec || rec.blockedBy.length === 0) heads.add(b);
      else walk(rec.blockedBy);
    }
  };
  walk(s.blockedBy);
  return [...heads].sort((a, b) => a - b);
}

export function describe(pid: number, all: SessionRecord[]): string {
  const s = all.find((x) => x.pid === pid);
  if (!s || !s.username) return String(pid);
  return `${pid} (${[s.username, s.applicationName, s.state].filter(Boolean).join(", ")})`;
}

/** The one process to blame: the single head that is not a direct blocker, else the only listed direct blocker. */
export function blamed(s: SessionRecord, all: SessionRecord[]): number | null {
  const heads = waitChainHeads(s, all);
  if (heads.length === 1 && !s.blockedBy.includes(heads[0]) && all.some((x) => x.pid === heads[0])) return heads[0];
  const listed = s.blockedBy.filter((p) => all.some((x) => x.pid === p));
  return listed.length === 1 ? listed[0] : null;
}

export function percent(done: string, total: string): string {
  const d = Number(done);
  const t = Number(total);
  if (!(t > 0) || !Number.isFinite(d)) return "";
  return `${Math.min(100, Math.round((1000 * d) / t) / 10)} %`;
}

/** A privilege hint for a failed read or signal. */
export function withHint(message: string): string {
  const m = message.toLowerCase();
  if (/must be a .*(superuser|member of the role)/.test(m) || /permission denied to .*(cancel|terminate)/.test(m) || m.includes("pg_signal_backend"))
    return `${message}\n\nA session can be cancelled or ended by its own role (or a member of it), a member of pg_signal_backend or a superuser; a superuser's session only by a superuser.`;
  if (m.includes("permission denied"))
    return `${message}\n\nThe Session Manager reads pg_stat_activity, pg_locks and the statistics views: pg_monitor (or pg_read_all_stats) shows other roles' statements and replication.`;
  return message;
}
