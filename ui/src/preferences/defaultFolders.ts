// The default document folders under the user's document folder: they become
// the text defaults of four folder preferences and are created when still used.
import type { PreferencesRegistry } from "./registry";
import type { CallFn, PreferencesStore } from "./store";

export const DOCUMENT_FOLDER_NAME = "Tazlo IDE for PostgreSQL";

export const DOCUMENT_FOLDERS: readonly (readonly [id: string, name: string])[] = [
  ["files.directory.sql", "SQL"],
  ["files.directory.templates", "Templates"],
  ["files.directory.reports", "Reports"],
  ["files.directory.dashboards", "Dashboards"],
];

/** Before the store loads: any failure leaves the defaults empty. */
export async function applyDefaultFolders(
  documentDir: () => Promise<string | null | undefined>,
  registry: PreferencesRegistry,
): Promise<Record<string, string>> {
  let base: string | null | undefined;
  try {
    base = await documentDir();
  } catch {
    return {};
  }
  if (typeof base !== "string" || base.trim() === "") return {};
  const root = `${base.replace(/\/+$/, "")}/${DOCUMENT_FOLDER_NAME}`;
  const folders = Object.fromEntries(DOCUMENT_FOLDERS.map(([id, name]) => [id, `${root}/${name}`]));
  registry.overrideStringDefaults(folders);
  return folders;
}

/** After the store has loaded: creates each folder whose preference still names it. */
export async function createDefaultFolders(store: PreferencesStore, folders: Record<string, string>, call: CallFn): Promise<void> {
  for (const [id, path] of Object.entries(folders)) {
    if (store.get(id, { connectionId: null }) !== path) continue;
    try {
      await call("create_folder", { path });
    } catch {
      // an existing folder answers "already exists"; nothing to do either way
    }
  }
}
