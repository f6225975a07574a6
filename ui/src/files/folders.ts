// Folders of the user's file system through the core.
import { call } from "../commands/client";

export interface FolderEntry {
  name: string;
  path: string;
  isDir: boolean;
  modifiedMs: number;
  /** False for a name that is not UTF-8: its path names no file, or another one. */
  openable?: boolean;
}

export interface DirectoryEntry {
  path: string;
  relativePath: string;
  modifiedMs: number;
}

/** Both listings stop at this many entries. */
export const LISTING_CAP = 2000;

export const listFolder = (directory: string, extensions: string[] = []) => call<FolderEntry[]>("list_folder", { directory, extensions });
export const listDirectory = (directory: string, extensions: string[] = []) => call<DirectoryEntry[]>("list_directory", { directory, extensions });
export const createFolder = (path: string) => call<null>("create_folder", { path });
export const renamePath = (from: string, to: string) => call<null>("rename_path", { from, to });
export const deletePath = (path: string) => call<null>("delete_path", { path });
