// The default document folders under the user's documents folder: they become
// the text defaults of four folder preferences and are created while in use.
import { invoke } from "../../platform/core";
import { takeEarlyRead } from "../../platform/earlyReads";

export const DOCUMENT_FOLDER_NAME = "Tazlo IDE for PostgreSQL";

/** Folder preference → its folder's name below the documents folder. */
export const DOCUMENT_FOLDERS: readonly (readonly [id: string, name: string])[] = [
  ["files.directory.sql", "SQL"],
  ["files.directory.templates", "Templates"],
  ["files.directory.reports", "Reports"],
  ["files.directory.dashboards", "Dashboards"],
];

export type DocumentDir = () => Promise<string | null | undefined>;
export type FolderCall = (command: string, args: Record<string, unknown>) => Promise<unknown>;

/** The user's documents folder as the desktop shell resolves it. */
export const platformDocumentDir: DocumentDir = () => {
  const ask = () => invoke<string>("plugin:path|resolve_directory", { directory: "Document" });
  return takeEarlyRead<string>("documentDir")?.catch(ask) ?? ask();
};

export function joinPath(...parts: string[]): string {
  return parts
    .map((p, i) => (i === 0 ? p.replace(/\/+$/, "") : p.replace(/^\/+|\/+$/g, "")))
    .filter((p, i) => i === 0 || p)
    .join("/");
}

/** The default folder of each folder preference; empty when the documents folder is unknown. */
export async function defaultDocumentFolders(documentDir: DocumentDir = platformDocumentDir): Promise<Record<string, string>> {
  let docs: string | null | undefined;
  try {
    docs = await documentDir();
  } catch {
    return {};
  }
  if (typeof docs !== "string" || docs.trim() === "") return {};
  const root = joinPath(docs, DOCUMENT_FOLDER_NAME);
  return Object.fromEntries(DOCUMENT_FOLDERS.map(([id, name]) => [id, joinPath(root, name)]));
}

/**
 * Creates each folder whose preference still names it, one after the other.
 * The platform call is used rather than the command client: an existing
 * folder answers "already exists" at every start, which is no failure to report.
 */
export async function createDefaultFolders(
  defaults: Record<string, string>,
  current: (key: string) => unknown,
  call: FolderCall = invoke,
): Promise<void> {
  for (const [key, path] of Object.entries(defaults)) {
    if (current(key) !== path) continue;
    await call("create_folder", { path }).catch(() => {}); // a folder that cannot be made shows its failure when something is saved into it
  }
}
