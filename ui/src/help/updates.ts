// The update check: when it is due, the check itself (which remembers the
// time of the last successful one) and the flow that offers, downloads and
// installs through the exit routine.
import type { UpdateInfo } from "../platform/app";

export const LAST_CHECK_KEY = "tazlo.updates.lastCheck";
export const DAY_MS = 86_400_000;
export const CHECK_TIMEOUT_MS = 20_000;
export const AUTO_CHECK_DELAY_MS = 15_000;

const INTERVAL_DAYS: Record<string, number> = { startup: 0, daily: 1, weekly: 7, monthly: 30 };

export function intervalDays(frequency: unknown): number {
  return typeof frequency === "string" && frequency in INTERVAL_DAYS ? INTERVAL_DAYS[frequency] : 7;
}

export interface LastCheckStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** The time of the last successful check, or null for "never". */
export function readLastCheck(storage: LastCheckStorage): number | null {
  let raw: string | null;
  try {
    raw = storage.getItem(LAST_CHECK_KEY);
  } catch {
    return null;
  }
  if (raw === null || raw.trim() === "") return null;
  const value = Number(raw);
  return Number.isFinite(value) && value > 0 ? value : null;
}

export function isDue(frequency: unknown, last: number | null, now: number): boolean {
  const days = intervalDays(frequency);
  return last === null || days === 0 || now - last >= days * DAY_MS;
}

export interface CheckDeps {
  check(timeoutMs: number): Promise<UpdateInfo | null>;
  storage: LastCheckStorage;
  now(): number;
}

/** Asks the updater; an answer (with or without an update) stores the time. */
export async function checkForUpdates(deps: CheckDeps): Promise<UpdateInfo | null> {
  const found = await deps.check(CHECK_TIMEOUT_MS);
  try {
    deps.storage.setItem(LAST_CHECK_KEY, String(deps.now()));
  } catch {
    // storage errors are ignored: the next start checks again
  }
  return found;
}

export interface FlowDeps extends CheckDeps {
  setStatus(text: string): void;
  message(text: string): Promise<void> | void;
  /** True for "Install and restart". */
  ask(text: string): Promise<boolean>;
  download(): Promise<void>;
  /** The exit routine with the install step; it shows a failed install itself. */
  exitForUpdate(update: { install(): Promise<void>; restart(): Promise<void> }): Promise<boolean>;
  install(): Promise<void>;
  restart(): Promise<void>;
  warn(text: string, error: unknown): void;
  /** Host name of the update site. */
  site: string;
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : typeof e === "string" ? e : String(e);
}

export function latestText(version: string): string {
  const major = Number.parseInt(version.split(".")[0] ?? "", 10);
  const of = Number.isFinite(major) && major !== 0 ? ` of Tazlo IDE ${major}` : "";
  return `Tazlo IDE ${version} is the latest release${of}.`;
}

export function offerText(info: UpdateInfo): string {
  const notes = (info.body ?? "").trim();
  return (
    `Tazlo IDE ${info.version} is available (you have ${info.currentVersion}).` +
    (notes ? `\n\n${notes}` : "") +
    "\n\nInstall it now? Tazlo IDE asks about unsaved work first, then restarts on the new version."
  );
}

const UNREACHABLE = /error sending request|dns|connect|reset|timed? ?out/i;

export function failureText(error: string, site: string): string {
  return UNREACHABLE.test(error)
    ? `Tazlo IDE could not reach the update site (${site}). This computer may have no internet connection, or a firewall or proxy may block the site.\n\n${error}`
    : `Tazlo IDE could not check for updates: ${error}`;
}

/** The whole flow; `version` is the running version (for the up-to-date text). */
export async function runUpdateFlow(deps: FlowDeps, options: { silent: boolean; version: string }): Promise<void> {
  const { silent } = options;
  let info: UpdateInfo | null;
  try {
    if (!silent) deps.setStatus("Checking for updates…");
    info = await checkForUpdates(deps);
  } catch (e) {
    if (silent) deps.warn("[Tazlo IDE] The update check failed", e);
    else {
      deps.setStatus("");
      await deps.message(failureText(errorText(e), deps.site));
    }
    return;
  }
  if (!info) {
    if (!silent) {
      deps.setStatus("Tazlo IDE is up to date");
      await deps.message(latestText(options.version));
    }
    return;
  }
  if (!(await deps.ask(offerText(info)))) return;
  // The user chose to install: from here on failures are shown, silent or not.
  try {
    deps.setStatus(`Downloading Tazlo IDE ${info.version}…`);
    await deps.download();
    deps.setStatus(`Tazlo IDE ${info.version} is ready to install`);
  } catch (e) {
    deps.setStatus("");
    await deps.message(`The update could not be installed: ${errorText(e)}`);
    return;
  }
  await deps.exitForUpdate({ install: deps.install, restart: deps.restart });
}
