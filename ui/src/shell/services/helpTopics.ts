// F1 help: the nearest element carrying a `data-help` topic names the
// manual page; the stage or active window gives the fallback topic.

type TopicOpener = (topic: string) => void;

let opener: TopicOpener | null = null;

/** The user manual registers how a topic is opened. */
export function setHelpTopicOpener(fn: TopicOpener | null): void {
  opener = fn;
}

export function openHelpTopic(topic: string): boolean {
  if (!opener) return false;
  opener(topic);
  return true;
}

/** The topic of an element: its own or its nearest ancestor's `data-help`. */
export function helpTopicOf(el: Element | null | undefined): string | null {
  const found = el?.closest?.("[data-help]");
  const topic = found?.getAttribute("data-help")?.trim();
  return topic || null;
}

/**
 * Installs the F1 handler; `fallback` gives the topic when the focused
 * element carries none. `unavailable` is told when no manual is there.
 */
export function installHelpKey(fallback: () => string, unavailable: (topic: string) => void): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "F1" || e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
    e.preventDefault();
    e.stopPropagation();
    const topic = helpTopicOf(document.activeElement) ?? fallback();
    if (!openHelpTopic(topic)) unavailable(topic);
  };
  window.addEventListener("keydown", onKey);
  return () => window.removeEventListener("keydown", onKey);
}
