// The interface's own documents, kept by the core in the settings folder.
import { call } from "../commands/client";
import { prefs } from "../shell/services/prefs";

export type AppDocument =
  | "sql-history.json"
  | "recent-files.json"
  | "pinned-files.json"
  | "recovery.json"
  | "session-marker"
  | "file-trees.json"
  | "grid-layouts.json"
  | "recent-connections.json"
  | "dashboard-metrics.json"
  | "breakpoints.json"
  | "program-unit-watches.json"
  | "program-unit-history.json"
  | "program-unit-tests.json";

/** The folder a document is asked for in: the caller's, else the recovery preference for recovery.json. */
function folderFor(name: AppDocument, directory?: string | null): string | undefined {
  if (directory != null) return directory;
  if (name !== "recovery.json") return undefined;
  const raw = prefs().get<unknown>("files.directory.recovery");
  const folder = typeof raw === "string" ? raw.trim().replace(/[/\\]+$/, "") : "";
  return folder || undefined;
}

function args(name: AppDocument, directory?: string | null, extra: Record<string, unknown> = {}) {
  const folder = folderFor(name, directory);
  return folder === undefined ? { name, ...extra } : { name, directory: folder, ...extra };
}

/** The document's text, or null before its first save. */
export const loadAppDocument = (name: AppDocument, directory?: string | null) => call<string | null>("load_app_document", args(name, directory));
export const saveAppDocument = (name: AppDocument, content: string, directory?: string | null) =>
  call<null>("save_app_document", args(name, directory, { content }));
export const deleteAppDocument = (name: AppDocument, directory?: string | null) => call<null>("delete_app_document", args(name, directory));
