// SQL and other text files through the core, which keeps each file's
// encoding and line ending: the text here always has plain line feeds.
import { call } from "../commands/client";

export type Encoding = "utf8" | "utf8bom" | "ansi";
export type LineEnding = "lf" | "crlf";

export interface SourceFile {
  content: string;
  encoding: Encoding;
  lineEnding: LineEnding;
  modifiedMs: number;
  readOnly: boolean;
}

export interface BackupOptions {
  directory?: string;
  count?: number;
}

type WriteListener = (path: string) => void;
const writeListeners = new Set<WriteListener>();

/** Called with the path after every successful write; gives the unsubscribe. */
export function onSourceFileWritten(listener: WriteListener): () => void {
  writeListeners.add(listener);
  return () => writeListeners.delete(listener);
}

/** "system" and "auto" mean no encoding: the core detects it. */
export const readSourceFile = (path: string, encoding?: string | null) =>
  call<SourceFile>("read_source_file", encoding && encoding !== "system" && encoding !== "auto" ? { path, encoding } : { path });

export async function writeSourceFile(path: string, content: string, encoding: string, lineEnding: string, backup?: BackupOptions | null): Promise<number> {
  const modifiedMs = await call<number>("write_source_file", backup ? { path, content, encoding, lineEnding, backup } : { path, content, encoding, lineEnding });
  for (const l of [...writeListeners]) {
    try {
      l(path);
    } catch {
      // a listener's fault does not undo the save
    }
  }
  return modifiedMs;
}

/** Null when the path has no metadata (missing, unreachable). */
export const sourceFileModified = (path: string) => call<number | null>("source_file_modified", { path });
