// Default document folders under the user's documents folder.
import { invoke } from "../../platform/core";

export const DOCUMENT_KINDS = ["sql", "templates", "reports", "dashboards"] as const;
const FOLDER_NAMES: Record<(typeof DOCUMENT_KINDS)[number], string> = {
  sql: "SQL",
  templates: "Templates",
  reports: "Reports",
  dashboards: "Dashboards",
};

export function joinPath(...parts: string[]): string {
  return parts
    .map((p, i) => (i === 0 ? p.replace(/\/+$/, "") : p.replace(/^\/+|\/+$/g, "")))
    .filter((p, i) => i === 0 || p)
    .join("/");
}

/** The default folder of each kind, or null when the documents folder is unknown. */
export async function defaultDocumentFolders(): Promise<Record<string, string> | null> {
  try {
    const docs = await invoke<string>("plugin:path|resolve_directory", { directory: "Document" });
    if (!docs || typeof docs !== "string") return null;
    const root = joinPath(docs, "Tazlo IDE for PostgreSQL");
    const out: Record<string, string> = {};
    for (const k of DOCUMENT_KINDS) out[`files.directory.${k}`] = joinPath(root, FOLDER_NAMES[k]);
    return out;
  } catch {
    return null;
  }
}

/** Creates the folders whose preference still holds the default (failures ignored). */
export async function createDefaultFolders(
  defaults: Record<string, string>,
  current: (key: string) => unknown,
): Promise<void> {
  for (const [key, path] of Object.entries(defaults)) {
    if (current(key) !== path) continue;
    await invoke("create_folder", { path }).catch(() => {});
  }
}
