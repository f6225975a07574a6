// The profile commands of the core, and connecting with the host-key trust flow.
import { call } from "../commands/client";
import { confirm } from "../shell/services/dialogs";
import type { Connection, ConnectionSummary } from "./model";
import { cleanConnection } from "./model";
import { callWithHostKeyTrust } from "./trustFlow";
import type { UnattendedLogin } from "./unattended";

export const listConnectionSummaries = () => call<ConnectionSummary[]>("list_connection_summaries");
export const listUnattendedLogins = () => call<UnattendedLogin[]>("list_unattended_logins");
export const loadConnections = () => call<Connection[]>("load_connections");
export const saveConnections = (connections: Connection[]) =>
  call<null>("save_connections", { connections: connections.map(cleanConnection) });
export const deleteConnectionPassword = (connectionId: string) => call<null>("delete_connection_password", { connectionId });
export const forgetConnectionPassword = (connectionId: string) => call<null>("forget_connection_password", { connectionId });

const trustDeps = { call, confirm };

export const testConnection = (connection: Connection) =>
  callWithHostKeyTrust<string>(trustDeps, "test_connection", cleanConnection(connection));
export const connectToDatabase = (connection: Connection) =>
  callWithHostKeyTrust<string>(trustDeps, "connect_to_database", cleanConnection(connection));

const LAST_USED = "tazlo.connection.lastUsed";

/** The connection last connected from the Connection Manager. */
export function lastUsedConnectionId(): string | null {
  try {
    return window.localStorage.getItem(LAST_USED);
  } catch {
    return null;
  }
}

export function rememberLastUsed(id: string): void {
  try {
    window.localStorage.setItem(LAST_USED, id);
  } catch {
    // local storage may be unavailable; reconnecting at start then finds nothing
  }
}
