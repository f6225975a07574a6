// What result editing needs of its SQL window: the statement guard, the
// transaction flag, Commit and the automatic-commit setting.
export interface EditHost {
  guard(sql: string): Promise<boolean>;
  transactionOpen(): boolean;
  setTransactionOpen(open: boolean): void;
  commit(): Promise<void>;
  autoCommit(): boolean;
}

const hosts = new Map<string, EditHost>();

export function registerEditHost(windowId: string, host: EditHost): () => void {
  hosts.set(windowId, host);
  return () => { if (hosts.get(windowId) === host) hosts.delete(windowId); };
}

export function editHost(windowId: string): EditHost | null {
  return hosts.get(windowId) ?? null;
}
