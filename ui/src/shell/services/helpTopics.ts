// F1 help: the nearest element carrying a `data-help` topic names the
// manual page; the stage or active window gives the fallback topic. The
// manual itself listens for the "tazlo:help" event.
import type { HelpTopic } from "../../help/manual/topics";

export const HELP_EVENT = "tazlo:help";

/** Asks for the manual, at a topic or at its start. */
export function openHelpTopic(topic?: HelpTopic | null): boolean {
  window.dispatchEvent(new CustomEvent<string | null>(HELP_EVENT, { detail: topic ?? null }));
  return true;
}

/** The topic of an element: its own or its nearest ancestor's `data-help`. */
export function helpTopicOf(el: Element | null | undefined): string | null {
  if (!el || el === document.body) return null;
  const found = el.closest?.("[data-help]");
  const topic = found?.getAttribute("data-help")?.trim();
  return topic || null;
}

/** True while the manual is shown. */
export function manualOpen(): boolean {
  return document.querySelector(".tazlo-manual") !== null;
}

/**
 * Installs the F1 handler (`HelpKeyHandler`). It listens in the capture
 * phase so that no editor or shortcut sees a plain F1 first; `fallback`
 * gives the topic when the focused element carries none.
 */
export function installHelpKey(fallback: () => string | null | undefined): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "F1" || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
    e.preventDefault();
    e.stopPropagation();
    if (manualOpen()) return;
    const topic = helpTopicOf(document.activeElement) ?? fallback() ?? null;
    // Topics from the page are texts; the manual copes with one it lacks.
    window.dispatchEvent(new CustomEvent<string | null>(HELP_EVENT, { detail: topic }));
  };
  window.addEventListener("keydown", onKey, true);
  return () => window.removeEventListener("keydown", onKey, true);
}
