// The application's identity, desktop notifications, updates and the process.
import { invoke } from "./core";

export const getName = () => invoke<string>("plugin:app|name");
export const getVersion = () => invoke<string>("plugin:app|version");
export const getIdentifier = () => invoke<string>("plugin:app|identifier");

/** A desktop notification; fails with a text when the desktop has no notification service. */
export function notify(title: string, body: string): Promise<number> {
  return invoke<number>("plugin:notification|notify", { options: { title, body } });
}

export interface UpdateInfo {
  available: true;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

/** Null when this is the newest version; `timeout` in milliseconds. */
export function checkForUpdate(timeout = 20000): Promise<UpdateInfo | null> {
  return invoke("plugin:updater|check", { timeout });
}

/** Downloads the update found by the last check; fails unless its signature verifies. */
export function downloadUpdate(): Promise<void> {
  return invoke("plugin:updater|download", {});
}

export function installUpdate(): Promise<void> {
  return invoke("plugin:updater|install", {});
}

export function exit(code = 0): Promise<void> {
  return invoke("plugin:process|exit", { code });
}

export function restart(): Promise<void> {
  return invoke("plugin:process|restart", {});
}
