// Files dropped on the window: SQL and PL/pgSQL sources open as SQL windows.

function extensionsOf(value: unknown): string[] {
  const list = Array.isArray(value) ? value : typeof value === "string" ? value.split(",") : [];
  return list.map((e) => String(e).trim().replace(/^\.+/, "").toLowerCase()).filter(Boolean);
}

/** The dropped paths that qualify, in the order they were dropped. */
export function sourcePaths(paths: string[], sqlExtensions: unknown, plsqlExtensions: unknown): string[] {
  const allowed = new Set([...extensionsOf(sqlExtensions), ...extensionsOf(plsqlExtensions)]);
  return paths.filter((p) => {
    const name = p.replace(/\/+$/, "").split("/").pop() ?? "";
    const dot = name.lastIndexOf(".");
    if (dot < 0) return false;
    return allowed.has(name.slice(dot + 1).toLowerCase());
  });
}

export interface DropDeps {
  pref(key: string): unknown;
  openSqlFile?(path: string): Promise<void>;
  setStatus(text: string): void;
  showError(error: unknown): void;
}

export async function handleDrop(deps: DropDeps, paths: string[]): Promise<void> {
  if (paths.length === 0) return;
  const wanted = sourcePaths(paths, deps.pref("files.extensions.sql"), deps.pref("files.extensions.plsql"));
  if (wanted.length === 0) {
    deps.setStatus("Only SQL source files can be opened (Preferences › Files › Extensions).");
    return;
  }
  if (!deps.openSqlFile) {
    deps.setStatus("Opening SQL files is not available yet.");
    return;
  }
  for (const p of wanted) {
    try {
      await deps.openSqlFile(p);
    } catch (e) {
      deps.showError(e);
    }
  }
}
