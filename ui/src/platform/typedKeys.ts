// Keys typed just before a click can still be on their way to the page: the
// view hands key events on one at a time, while a click goes on its own and
// may arrive first. A command that reads what the user typed waits here
// first: the shell puts a marker key behind the keys it still holds, and
// once the page sees the marker every earlier key has reached the editor.
import { inShell, invoke } from "./core";

/** With no marker and no other key for this long, nothing more is coming (the marker is lost). */
export const QUIET_MS = 10_000;

interface Waiter {
  done(): void;
  more(): void;
}

const waiting: Waiter[] = [];
let installed = false;

/** The shell's marker: a key no keyboard sends, with every modifier held. */
export function isKeyMarker(e: KeyboardEvent): boolean {
  return e.key === "Unidentified" && e.code === "Unidentified" && e.keyCode === 0 && e.shiftKey && e.ctrlKey && e.altKey && e.metaKey;
}

function onKey(e: KeyboardEvent): void {
  if (isKeyMarker(e)) {
    e.preventDefault();
    e.stopImmediatePropagation();
    // markers come back in the order they were sent
    if (e.type === "keydown") waiting[0]?.done();
    return;
  }
  for (const w of waiting) w.more();
}

/** Listens for the marker ahead of every other key listener; main calls it first. */
export function installKeyMarker(target: Window = window): void {
  if (installed) return;
  installed = true;
  target.addEventListener("keydown", onKey, true);
  target.addEventListener("keyup", onKey, true);
}

/** A key event is being handled now: the view handed on every key typed before it. */
function inKeyEvent(): boolean {
  const e = typeof window === "undefined" ? undefined : window.event;
  return e instanceof KeyboardEvent && (e.type === "keydown" || e.type === "keyup") && !isKeyMarker(e);
}

/**
 * Resolves once every key typed before the call has reached the page. Outside
 * the shell, with `keyInHandSuffices` when the call comes from a key's own
 * handler, or when the shell cannot send the marker, it resolves at once; it
 * never waits past a quiet spell with no key arriving at all.
 */
export function typedKeysArrived(options: { keyInHandSuffices?: boolean } = {}): Promise<void> {
  if (!inShell() || (options.keyInHandSuffices && inKeyEvent())) return Promise.resolve();
  installKeyMarker();
  return new Promise<void>((resolve) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const w: Waiter = {
      done() {
        clearTimeout(timer);
        const at = waiting.indexOf(w);
        if (at >= 0) waiting.splice(at, 1);
        resolve();
      },
      more() {
        clearTimeout(timer);
        timer = setTimeout(() => w.done(), QUIET_MS);
      },
    };
    waiting.push(w);
    w.more();
    invoke("plugin:webview|send_key_marker").catch(() => w.done()); // handled: without the marker the keys are taken as delivered
  });
}
