// What the file flows need of the application, passed in so that they run
// the same in the real window and in tests.
import type { ChoiceOptions, ConfirmOptions } from "../../shell/services/dialogs";
import type { FileFilter, OpenDialogOptions } from "../../shell/services/desktop";
import type { WindowRecord } from "../../shell/services/windowManager";
import type { BackupOptions, SourceFile } from "../../files/sourceFiles";
import type { SqlWindowStore } from "../store";
import type { SqlWindowState } from "../state";
import type { RecentFiles } from "./recentFiles";

export interface FileDeps {
  store: SqlWindowStore;
  recent: RecentFiles;
  pref(key: string): unknown;
  read(path: string): Promise<SourceFile>;
  write(path: string, content: string, encoding: string, lineEnding: string, backup?: BackupOptions | null): Promise<number>;
  modified(path: string): Promise<number | null>;
  loadDocument(name: "recovery.json" | "session-marker"): Promise<string | null>;
  saveDocument(name: "recovery.json" | "session-marker", content: string): Promise<unknown>;
  deleteDocument(name: "recovery.json" | "session-marker"): Promise<unknown>;
  /** The editor's text of a window (its model, else the shell's copy). */
  text(id: string): string;
  /** Replaces a window's text as one undoable edit. */
  setText(id: string, text: string): void;
  windows(): WindowRecord[];
  activeId(): string | null;
  openWindow(options: { text: string; title: string; filePath: string | null; state: Partial<SqlWindowState> }): string;
  closeWindow(id: string): void;
  activate(id: string): void;
  setFile(id: string, path: string | null, title: string): void;
  confirm(options: ConfirmOptions): Promise<boolean>;
  choose(options: ChoiceOptions): Promise<string | null>;
  openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
  saveDialog(options: { title?: string; defaultPath?: string; filters?: FileFilter[] }): Promise<string | null>;
  /** Opens a comparison of two texts. */
  compare(title: string, left: { title: string; text: string }, right: { title: string; text: string }): void;
  format?(text: string): string | null;
  showError(error: unknown): void;
  setStatus(text: string): void;
  log(text: string, error?: unknown): void;
  now(): number;
  /** Called after every successful save. */
  saved?(id: string): void;
  /** Asked after every change that the snapshot should hold. */
  scheduleSnapshot?(): void;
}
