// The status line, short notices and the error display.
import { create } from "zustand";

export type NoticeKind = "info" | "success" | "warning" | "error";

export interface Notice {
  id: number;
  kind: NoticeKind;
  text: string;
  helpUrl?: string;
}

interface MessagesState {
  status: string;
  notices: Notice[];
}

export const useMessages = create<MessagesState>(() => ({ status: "Ready", notices: [] }));

let nextNotice = 1;
export const NOTICE_MS = 6000;
// an error stands longer, but it fades too: old ones would cover the window's work
export const ERROR_NOTICE_MS = 30000;

export function setStatus(text: string): void {
  useMessages.setState({ status: text || "Ready" });
}

export function getStatus(): string {
  return useMessages.getState().status;
}

// The time each shown notice has left; none runs while the pointer is over them.
const fading = new Map<number, { left: number; since: number; timer: ReturnType<typeof setTimeout> | null }>();
let held = false;

function startFade(id: number): void {
  const f = fading.get(id);
  if (!f || f.timer) return;
  f.since = Date.now();
  f.timer = setTimeout(() => dismissNotice(id), f.left);
}

export function dismissNotice(id: number): void {
  const f = fading.get(id);
  if (f?.timer) clearTimeout(f.timer);
  fading.delete(id);
  useMessages.setState((s) => ({ notices: s.notices.filter((n) => n.id !== id) }));
  // the stack is gone with its last notice, and the pointer's hold with it
  if (!useMessages.getState().notices.length) held = false;
}

/** While held (the pointer over the notices) none fades; the rest of its time runs after. */
export function holdNotices(hold: boolean): void {
  if (hold === held) return;
  held = hold;
  for (const [id, f] of fading) {
    if (hold && f.timer) {
      clearTimeout(f.timer);
      f.timer = null;
      f.left = Math.max(0, f.left - (Date.now() - f.since));
    } else if (!hold) startFade(id);
  }
}

function push(kind: NoticeKind, text: string, helpUrl?: string): number {
  const id = nextNotice++;
  const kept = useMessages.getState().notices.slice(-4);
  for (const n of useMessages.getState().notices) if (!kept.includes(n)) dismissNotice(n.id);
  useMessages.setState((s) => ({ notices: [...s.notices, { id, kind, text, helpUrl }] }));
  fading.set(id, { left: kind === "error" ? ERROR_NOTICE_MS : NOTICE_MS, since: 0, timer: null });
  if (!held) startFade(id);
  return id;
}

export const notify = {
  info: (text: string) => push("info", text),
  success: (text: string) => push("success", text),
  warning: (text: string) => push("warning", text),
};

const TRAILERS = ["Prepared SQL:", "Executed SQL:", "Binds:"];

/**
 * Splits an error text into the short form shown to the user and an
 * optional help link: the text is cut where a blank line starts a SQL or
 * binds trailer, and a "Help:" line becomes the link.
 */
export function shortError(text: string): { short: string; helpUrl?: string } {
  let short = text;
  for (const t of TRAILERS) {
    const at = short.indexOf("\n\n" + t);
    if (at >= 0) short = short.slice(0, at);
  }
  let helpUrl: string | undefined;
  const lines = short.split("\n");
  const kept: string[] = [];
  for (const line of lines) {
    const m = /^Help:\s*(\S+)\s*$/.exec(line.trim());
    if (m && !helpUrl) helpUrl = m[1];
    else kept.push(line);
  }
  return { short: kept.join("\n").trimEnd(), helpUrl };
}

type ErrorLogger = (text: string) => void;
let errorLogger: ErrorLogger = (text) => console.error(text);

/** Where the full text of shown errors goes (the interface error log). */
export function setErrorLogger(logger: ErrorLogger): void {
  errorLogger = logger;
}

/** Shows a failure's message as it stands; logs the full text. */
export function showError(error: unknown): void {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  const { short, helpUrl } = shortError(text);
  if (short !== text) errorLogger(text);
  push("error", short, helpUrl);
}
