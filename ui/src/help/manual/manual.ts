// The manual's document, parsed once into its sections, with the search
// over them and the news that the Welcome window shows.
import manualHtml from "./manual.html?raw";

export const MANUAL_HTML: string = manualHtml;

export interface ManualSection {
  id: string;
  title: string;
  html: string;
  /** The whole text, lower-cased, for searching. */
  text: string;
}

export function parseSections(html: string): ManualSection[] {
  const doc = new DOMParser().parseFromString(html, "text/html");
  return Array.from(doc.querySelectorAll("section[id]")).map((s) => ({
    id: s.id,
    title: s.querySelector("h2")?.textContent?.trim() || s.id,
    html: s.innerHTML,
    text: (s.textContent ?? "").toLowerCase(),
  }));
}

export const MANUAL_SECTIONS: readonly ManualSection[] = parseSections(MANUAL_HTML);

export const SHORTCUTS_SECTION = "shortcuts";

export function searchQuery(search: string): string {
  return search.trim().toLowerCase();
}

/** The sections a search shows, in document order; "shortcuts" also by a command label. */
export function matchingSections(sections: readonly ManualSection[], search: string, labels: readonly string[]): ManualSection[] {
  const q = searchQuery(search);
  if (!q) return [...sections];
  return sections.filter((s) => s.text.includes(q) || (s.id === SHORTCUTS_SECTION && labels.some((l) => l.toLowerCase().includes(q))));
}

export function noMatchText(search: string): string {
  return `Nothing in the manual matches "${search}".`;
}

export interface NewsEntry {
  date: string;
  items: string[];
}

/** The newest `count` entries of "What's new": an h3 directly followed by a ul. */
export function newsEntries(html: string, count: number): NewsEntry[] {
  const start = html.indexOf('<section id="whats-new">');
  if (start < 0) return [];
  const end = html.indexOf("</section>", start);
  const text = html.slice(start, end < 0 ? undefined : end);
  const doc = new DOMParser().parseFromString(text, "text/html");
  const out: NewsEntry[] = [];
  const section = doc.querySelector("section");
  if (!section) return out;
  for (const h of Array.from(section.querySelectorAll(":scope > h3"))) {
    if (out.length >= count) break;
    const next = h.nextElementSibling;
    // "directly": only white space between the heading and its list
    let between = "";
    for (let n = h.nextSibling; n && n !== next; n = n.nextSibling) between += n.textContent ?? "";
    if (!next || next.tagName !== "UL" || between.trim()) continue;
    out.push({
      date: (h.textContent ?? "").trim(),
      items: Array.from(next.children).filter((c) => c.tagName === "LI").map((li) => li.innerHTML.trim()),
    });
  }
  return out;
}

/** Where a news link leads: its id, or "whats-new" for an empty address. */
export function newsLinkTopic(href: string | null): string {
  const id = (href ?? "").replace(/^#/, "").trim();
  return id || "whats-new";
}
