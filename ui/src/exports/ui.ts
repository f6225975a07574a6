// Where the grid and the result tabs ask for the export dialog.
import { create } from "zustand";
import type { ExportSelection } from "./run";
import type { ExportScope } from "./settings";

export interface ExportDialogRequest {
  windowId: string;
  /** Results to tick; empty ticks the first. */
  preselect: number[];
  scope?: ExportScope;
  workbook?: boolean;
  selection?: ExportSelection | null;
}

export const useExportDialog = create<{ request: ExportDialogRequest | null }>(() => ({ request: null }));

export function openExportDialog(request: ExportDialogRequest): void {
  useExportDialog.setState({ request });
}

export function closeExportDialog(): void {
  useExportDialog.setState({ request: null });
}
