// Which Help dialog is open.
import { create } from "zustand";

export type HelpDialog =
  | { kind: "report"; reportKind: "problem" | "feedback"; crashText?: string }
  | { kind: "about" }
  | { kind: "document"; doc: "notices" | "eula" };

export const useHelp = create<{ dialog: HelpDialog | null }>(() => ({ dialog: null }));

export function openHelpDialog(dialog: HelpDialog): void {
  useHelp.setState({ dialog });
}

export function closeHelpDialog(): void {
  useHelp.setState({ dialog: null });
}
