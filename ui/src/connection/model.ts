// The connection profile as the core reads and writes it. Keys and their
// order match the profile file; absent values stay absent (or null) so a
// profile survives a load and save unchanged.

export interface SshTunnel {
  enabled: boolean;
  host: string;
  port?: string | null;
  user: string;
  auth: string; // "key", "agent", anything else: password
  keyFile?: string | null;
  secret?: string | null;
  keepAlive?: string | null;
}

export interface ProxySettings {
  enabled: boolean;
  kind: string; // "http", "socks4", anything else: SOCKS5
  host: string;
  port?: string | null;
  user?: string | null;
  secret?: string | null;
}

export interface PasswordSource {
  kind: string;
  region?: string | null;
  profile?: string | null;
  tenant?: string | null;
  project?: string | null;
  vault?: string | null;
  secret?: string | null;
  version?: string | null;
  field?: string | null;
  command?: string | null;
}

export interface Connection {
  id: string;
  name: string;
  type: string; // "Basic" or "URI"
  username?: string | null;
  password?: string | null;
  savePassword?: boolean | null;
  hostname?: string | null;
  port?: string | null;
  sidOrService?: string | null;
  tnsAlias?: string | null;
  ldapServer?: string | null;
  ldapContext?: string | null;
  ldapDbService?: string | null;
  jarLocation?: string | null;
  customJdbc?: string | null;
  connectAs?: string | null;
  database?: string | null;
  sslMode?: string | null;
  sslRootCert?: string | null;
  sslCert?: string | null;
  sslKey?: string | null;
  uri?: string | null;
  ssh?: SshTunnel | null;
  proxy?: ProxySettings | null;
  initSql?: string | null;
  beforeConnect?: string | null;
  beforeConnectWait?: boolean | null;
  afterDisconnect?: string | null;
  showTemplateDatabases?: boolean | null;
  showAllDatabases?: boolean | null;
  passwordSource?: PasswordSource | null;
}

export interface ConnectionSummary {
  id: string;
  name: string;
  type: string;
  username: string | null;
  savePassword: boolean;
}

/** Keys kept for profiles written by other tools; they have no behaviour here. */
export const KEPT_KEYS = [
  "sidOrService",
  "tnsAlias",
  "ldapServer",
  "ldapContext",
  "ldapDbService",
  "jarLocation",
  "customJdbc",
  "connectAs",
] as const;

export const SSL_MODES = ["disable", "allow", "prefer", "require", "verify-ca", "verify-full"] as const;

export const PASSWORD_SOURCES: { kind: string; label: string; fields: (keyof PasswordSource)[] }[] = [
  { kind: "saved", label: "Typed or saved password", fields: [] },
  { kind: "command", label: "Output of a command", fields: ["command"] },
  { kind: "vault", label: "HashiCorp Vault", fields: ["secret", "field", "vault"] },
  { kind: "aws-secret", label: "AWS Secrets Manager", fields: ["secret", "region", "profile"] },
  { kind: "aws-iam", label: "AWS RDS IAM token", fields: ["region", "profile"] },
  { kind: "gcp-secret", label: "Google Cloud Secret Manager", fields: ["secret", "version", "project", "profile"] },
  { kind: "gcp-iam", label: "Google Cloud access token", fields: ["profile"] },
  { kind: "azure-entra", label: "Azure Entra access token", fields: ["tenant"] },
  { kind: "azure-keyvault", label: "Azure Key Vault", fields: ["vault", "secret"] },
];

function newId(): string {
  const c: Crypto | undefined = globalThis.crypto;
  if (c?.randomUUID) return c.randomUUID();
  return "c" + Date.now().toString(36) + Math.random().toString(36).slice(2, 10);
}

export function newConnection(): Connection {
  return {
    id: newId(),
    name: "",
    type: "Basic",
    username: "",
    savePassword: true,
    hostname: "localhost",
    port: "5432",
    database: "postgres",
    sslMode: "prefer",
  };
}

export function blankSsh(): SshTunnel {
  return { enabled: false, host: "", port: "22", user: "", auth: "password" };
}

export function blankProxy(): ProxySettings {
  return { enabled: false, kind: "socks5", host: "", port: "1080" };
}

/** A deep copy, secrets included. */
export function copyConnection(c: Connection): Connection {
  return JSON.parse(JSON.stringify(c));
}

/**
 * The profile as it goes to the core: empty optional texts become absent,
 * so "no port" is not sent as an empty port.
 */
export function cleanConnection(c: Connection): Connection {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(c)) {
    if (v === undefined) continue;
    if (typeof v === "string" && v === "" && k !== "name" && k !== "id" && k !== "password") {
      out[k] = null;
      continue;
    }
    if (v && typeof v === "object") {
      const part: Record<string, unknown> = {};
      for (const [pk, pv] of Object.entries(v)) {
        if (pv === undefined) continue;
        const requiredText = ["host", "user", "auth", "kind"].includes(pk);
        part[pk] = typeof pv === "string" && pv === "" && !requiredText ? null : pv;
      }
      out[k] = part;
      continue;
    }
    out[k] = v;
  }
  if (out.password === "") out.password = null;
  return out as unknown as Connection;
}

function norm(v: unknown): string {
  return typeof v === "string" ? v.trim().toLowerCase() : v == null ? "" : String(v).trim().toLowerCase();
}

/** Whether two profiles reach the same server as the same user. */
export function sameIdentity(a: Connection, b: Connection): boolean {
  const keys: (keyof Connection)[] = ["id", "type", "hostname", "port", "database", "uri", "username", "sslMode"];
  return keys.every((k) => norm(a[k]) === norm(b[k]));
}

function uriDatabase(uri: string | null | undefined): string {
  if (!uri) return "";
  const m = /^[a-z]+:\/\/[^/?#]*\/([^?#]*)/i.exec(uri.trim());
  if (!m) return "";
  try {
    return decodeURIComponent(m[1]);
  } catch {
    return m[1];
  }
}

/** "{user}@{database}", "{user}" alone without a database, or "" without a user. */
export function connectionLabel(c: Connection | null | undefined): string {
  if (!c) return "";
  const user = (c.username ?? "").trim();
  if (!user) return "";
  let db = (c.database ?? "").trim();
  if (c.type === "URI" && !db) db = uriDatabase(c.uri);
  return db ? `${user}@${db}` : user;
}

/** The name shown for a connection: its name, else its user, else "database". */
export function connectionName(c: Connection | null | undefined): string {
  if (!c) return "database";
  return (c.name ?? "").trim() || (c.username ?? "").trim() || "database";
}

/** The SSH port to trust: the profile's port as a number, 22 when empty. */
export function sshPortOf(c: Connection): number | null {
  const text = (c.ssh?.port ?? "").trim();
  if (!text) return 22;
  return /^\d+$/.test(text) && Number(text) <= 65535 ? Number(text) : null;
}
