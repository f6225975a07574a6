// Modal questions: confirm, choice, prompt, pick list and message dialogs.
// Each answers through a promise; the dialog host draws the open ones.
import { create } from "zustand";
import { prefs } from "./prefs";

export type MessageType = "warning" | "confirm" | "info" | "error";

export interface ConfirmOptions {
  message: string;
  confirmText: string;
  cancelText?: string;
  messageType?: MessageType;
  /** A preference that, once the box is ticked, turns the question off. */
  dontShowAgainKey?: string;
}

export interface Choice {
  id: string;
  label: string;
  variant?: "primary" | "danger" | "default";
}

export interface ChoiceOptions {
  message: string;
  choices: Choice[];
  messageType?: MessageType;
}

export interface PromptOptions {
  title: string;
  value?: string;
  placeholder?: string;
  label?: string;
  validate?: (text: string) => string | null | undefined;
}

export interface PickItem {
  id: string;
  label: string;
  description?: string;
  detail?: string;
}

export interface PickOptions {
  title: string;
  items: PickItem[];
  placeholder?: string;
}

export interface MessageOptions {
  title?: string;
  message: string;
  kind: "info" | "warning" | "error";
}

export type DialogRequest =
  | { id: number; type: "confirm"; options: ConfirmOptions; resolve: (v: boolean) => void }
  | { id: number; type: "choice"; options: ChoiceOptions; resolve: (v: string | null) => void }
  | { id: number; type: "prompt"; options: PromptOptions; resolve: (v: string | null) => void }
  | { id: number; type: "pick"; options: PickOptions; resolve: (v: string | null) => void }
  | { id: number; type: "message"; options: MessageOptions; resolve: (v: void) => void };

interface DialogState {
  open: DialogRequest[];
  hostMounted: boolean;
}

export const useDialogs = create<DialogState>(() => ({ open: [], hostMounted: false }));

let nextId = 1;
let markReady: () => void = () => {};
const ready = new Promise<void>((r) => (markReady = r));

/** Resolves once a dialog host is mounted and questions can be asked. */
export function dialogsReady(): Promise<void> {
  return ready;
}

export function setDialogHostMounted(mounted: boolean): void {
  useDialogs.setState({ hostMounted: mounted });
  if (mounted) markReady();
}

/** True while any modal dialog is open (global keys are then ignored). */
export function anyDialogOpen(): boolean {
  return useDialogs.getState().open.length > 0;
}

function open<T>(make: (id: number, resolve: (v: T) => void) => DialogRequest, fallback: T): Promise<T> {
  if (!useDialogs.getState().hostMounted) return Promise.resolve(fallback);
  return new Promise<T>((resolve) => {
    const id = nextId++;
    const done = (v: T) => {
      useDialogs.setState((s) => ({ open: s.open.filter((d) => d.id !== id) }));
      resolve(v);
    };
    useDialogs.setState((s) => ({ open: [...s.open, make(id, done)] }));
  });
}

/** True when confirmed; false when cancelled or no dialog can be shown. */
export function confirm(options: ConfirmOptions): Promise<boolean> {
  if (options.dontShowAgainKey && prefs().get(options.dontShowAgainKey) === false) return Promise.resolve(true);
  return open<boolean>((id, resolve) => ({ id, type: "confirm", options, resolve }), false);
}

export function choose(options: ChoiceOptions): Promise<string | null> {
  return open<string | null>((id, resolve) => ({ id, type: "choice", options, resolve }), null);
}

export function prompt(options: PromptOptions): Promise<string | null> {
  return open<string | null>((id, resolve) => ({ id, type: "prompt", options, resolve }), null);
}

export function pickFromList(options: PickOptions): Promise<string | null> {
  return open<string | null>((id, resolve) => ({ id, type: "pick", options, resolve }), null);
}

export function showMessage(options: MessageOptions): Promise<void> {
  return open<void>((id, resolve) => ({ id, type: "message", options, resolve }), undefined);
}

/** Closes every open dialog with its cancel answer. */
export function cancelAllDialogs(): void {
  for (const d of [...useDialogs.getState().open]) {
    if (d.type === "confirm") d.resolve(false);
    else if (d.type === "message") d.resolve();
    else d.resolve(null);
  }
}
