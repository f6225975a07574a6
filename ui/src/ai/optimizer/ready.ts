// Whether the optimizer's model is there, shared by Optimize with AI and the
// Assistant: tells the user what is missing and offers the way to get it.
import type { ChoiceOptions } from "../../shell/services/dialogs";

export interface ReadyDeps {
  status(): Promise<{ state: string; message?: string; modelPath?: string | null }>;
  choose(o: ChoiceOptions): Promise<string | null>;
  download(): void;
  preferences(): void;
}

export function notReadyMessage(state: string, status: { message?: string; modelPath?: string | null }, name: string, action: string): string {
  if (state === "notInstalled") return `The AI engine is not in this installation of Tazlo IDE, so ${action} cannot run.\n\n${(status.message ?? "").trim()}`;
  if (status.modelPath)
    return `The AI query optimizer's model file was not found:\n${status.modelPath}\n\nInstall the Tazlo AI Optimizer Model, or choose another file in Preferences › Code Completion › AI Tools.`;
  return `${name} needs its model, which is not installed.\n\nDownload lets Tazlo IDE download it now (Qwen2.5-Coder 7B Instruct, 4.7 GB, free), install it and test it; you can keep working meanwhile. Or choose a model file in Preferences › Code Completion › AI Tools.`;
}

export async function optimizerReady(d: ReadyDeps, name: string, action: string): Promise<boolean> {
  let s: Awaited<ReturnType<ReadyDeps["status"]>>;
  try {
    s = await d.status();
  } catch {
    return true;
  }
  if (s.state !== "noModel" && s.state !== "notInstalled") return true;
  const choices = [
    ...(s.state === "noModel" ? [{ id: "download", label: "Download", variant: "primary" as const }] : []),
    { id: "preferences", label: "Preferences" },
    { id: "cancel", label: "Cancel" },
  ];
  const picked = await d.choose({ message: notReadyMessage(s.state, s, name, action), messageType: "warning", choices });
  if (picked === "download") d.download();
  else if (picked === "preferences") d.preferences();
  return false;
}
