// What the Preferences dialog hands a formatter panel.
import type { FileFilter } from "../../../shell/services/desktop";

export interface FormatterPanelProps {
  /** Reads the draft at the dialog's target layer. */
  get(key: string): unknown;
  /** Writes into the draft's target layer. */
  set(values: Record<string, unknown>): void;
  /** Whether the dialog edits the user layer (profiles are stored only there). */
  userLayer: boolean;
  report(status: string): void;
  /** File access; the desktop's dialogs and files by default. */
  files?: PanelFiles;
}

export interface PanelFiles {
  saveDialog(options: { defaultPath?: string; filters?: FileFilter[] }): Promise<string | null>;
  openDialog(options: { filters?: FileFilter[] }): Promise<string | null>;
  read(path: string): Promise<string>;
  write(path: string, text: string): Promise<void>;
}
