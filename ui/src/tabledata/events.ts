// The table-changed notice: raised when rows were loaded into a table, so
// its open editors can read their page again.
type Listener = (connectionId: string, schema: string, table: string) => void;
const listeners = new Set<Listener>();

export function onTableChanged(l: Listener): () => void {
  listeners.add(l);
  return () => void listeners.delete(l);
}

export function tableChanged(connectionId: string, schema: string, table: string): void {
  for (const l of [...listeners]) l(connectionId, schema, table);
}
