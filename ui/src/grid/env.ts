// What the result model needs of the rest of the interface. The shell's
// services plug in by default; tests give their own.
import { call } from "../commands/client";
import { Channel } from "../platform/core";
import { getPreference } from "../shell/preferenceSource";
import { choose, confirm } from "../shell/services/dialogs";
import { notify, setStatus, showError } from "../shell/services/messages";

export interface ChannelLike {
  close(): void;
}

export interface SessionTarget {
  connection: unknown;
  sessionId: string;
}

export interface GridEnv {
  call<T = unknown>(command: string, args: Record<string, unknown>): Promise<T>;
  channel<T>(onRecord: (record: T) => void): ChannelLike;
  pref(key: string): unknown;
  status(text: string): void;
  error(text: string): void;
  info(text: string): void;
  confirm(message: string, confirmText: string, cancelText: string): Promise<boolean>;
  choose(message: string, choices: Array<{ id: string; label: string }>): Promise<string | null>;
  /** The window's connection and worksheet session, or null when it has none. */
  target(windowId: string): SessionTarget | null;
  /** True while the window runs statements. */
  windowExecuting(windowId: string): boolean;
}

const targets = new Map<string, () => SessionTarget | null>();
const executing = new Map<string, () => boolean>();

/** The SQL window tells the model where its results come from. */
export function registerWindowTarget(windowId: string, target: () => SessionTarget | null, busy?: () => boolean): () => void {
  targets.set(windowId, target);
  if (busy) executing.set(windowId, busy);
  return () => {
    targets.delete(windowId);
    executing.delete(windowId);
  };
}

export const shellEnv: GridEnv = {
  call: (command, args) => call(command, args),
  channel: (onRecord) => new Channel(onRecord as (r: unknown) => void),
  pref: (key) => getPreference(key),
  status: setStatus,
  error: (text) => showError(text),
  info: (text) => notify.info(text),
  confirm: (message, confirmText, cancelText) => confirm({ message, confirmText, cancelText, messageType: "confirm" }),
  choose: (message, choices) => choose({ message, choices, messageType: "confirm" }),
  target: (windowId) => targets.get(windowId)?.() ?? null,
  windowExecuting: (windowId) => executing.get(windowId)?.() ?? false,
};

let env: GridEnv = shellEnv;

export function gridEnv(): GridEnv {
  return env;
}

export function setGridEnv(next: GridEnv): void {
  env = next;
}
