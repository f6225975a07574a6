// Texts of the Connection Manager's list and questions.
import type { Connection, ConnectionSummary } from "./model";

/** Whether a profile as loaded has a secret from the keyring. */
export function hasStoredSecret(c: Connection | undefined): boolean {
  if (!c || !c.savePassword) return false;
  return [c.password, c.ssh?.secret, c.proxy?.secret].some((s) => typeof s === "string" && s !== "");
}

/** The line under a profile's name: its user, and whether a password is stored. */
export function summaryDetail(s: ConnectionSummary, loaded: Connection | undefined): string {
  const parts: string[] = [];
  const user = (s.username ?? "").trim();
  if (user) parts.push(user);
  if (hasStoredSecret(loaded)) parts.push("password saved");
  return parts.join(" · ");
}

/** Where a profile points, to tell profiles of one name apart. */
export function whereText(c: Connection): string {
  if (c.type === "URI") return (c.uri ?? "").trim();
  const user = (c.username ?? "").trim();
  const host = (c.hostname ?? "").trim() || "localhost";
  const port = (c.port ?? "").trim();
  const db = (c.database ?? "").trim();
  return `${user ? user + "@" : ""}${host}${port ? ":" + port : ""}${db ? "/" + db : ""}`;
}

/** The delete question; it says where the profile points when another has the same name. */
export function deleteQuestion(c: Connection, saved: Connection[]): string {
  const name = c.name.trim();
  const twin = saved.some((o) => o.id !== c.id && o.name.trim().toLowerCase() === name.toLowerCase());
  const where = twin ? whereText(c) : "";
  return `Delete the connection ${name}${where ? ` (${where})` : ""}? Its passwords are removed from the keyring.`;
}

/** Readable labels of the fields kept for profiles written by other tools. */
export const KEPT_LABELS: Record<string, string> = {
  sidOrService: "SID or service name",
  tnsAlias: "TNS alias",
  ldapServer: "LDAP server",
  ldapContext: "LDAP context",
  ldapDbService: "LDAP database service",
  jarLocation: "Driver JAR location",
  customJdbc: "Custom JDBC URL",
  connectAs: "Connect as (role)",
};
