// The user manual: contents, search and the sections of manual.html, at a
// topic. The shortcut section is drawn from the user's current keys.
import { BookOpen, X } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { CommandRegistry } from "../../commands/registry";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { showError } from "../../shell/services/messages";
import { copyText } from "../../shell/services/desktop";
import { openUrl } from "../../platform/opener";
import { downloadPageUrl } from "../../ai/models";
import { MANUAL_SECTIONS, SHORTCUTS_SECTION, matchingSections, noMatchText, searchQuery } from "./manual";
import { ShortcutReference } from "./ShortcutReference";
import "./manual.css";

const LABELS = CommandRegistry.map((c) => c.label);
const SHORTCUT_INTRO = "Your current shortcuts, by category. Change them in Preferences › Keyboard › Shortcuts.";
const PREFIX = "manual-";

/** Addresses the build sets, keyed by a link's data-build-link. */
const BUILD_LINKS: Record<string, () => string> = { aiDownloadPage: () => downloadPageUrl() };

export interface UserManualDialogProps {
  topic?: string | null;
  onClose(): void;
}

function findTarget(pane: HTMLElement, id: string): HTMLElement | null {
  const all = Array.from(pane.querySelectorAll<HTMLElement>("[id]"));
  return all.find((e) => e.id === PREFIX + id) ?? all.find((e) => e.id === id) ?? null;
}

export function UserManualDialog({ topic, onClose }: UserManualDialogProps) {
  const [search, setSearch] = useState("");
  const [active, setActive] = useState<string>(topic || MANUAL_SECTIONS[0].id);
  const [goal, setGoal] = useState<{ id: string | null; n: number }>({ id: topic || null, n: 0 });
  const pane = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const timers = useRef<number[]>([]);

  const query = searchQuery(search);
  const shown = useMemo(() => matchingSections(MANUAL_SECTIONS, search, LABELS), [search]);

  useEffect(() => {
    field.current?.focus();
    const t = timers.current;
    return () => t.forEach((id) => window.clearTimeout(id));
  }, []);

  const navigate = (id: string) => setGoal((g) => ({ id, n: g.n + 1 }));

  // once the sections are drawn: mark the section holding the target and scroll it up
  useLayoutEffect(() => {
    const p = pane.current;
    if (!p || !goal.id) return;
    const el = findTarget(p, goal.id);
    if (!el) {
      setActive(goal.id);
      return;
    }
    const section = el.closest<HTMLElement>(`section[id^="${PREFIX}"]`);
    setActive(section ? section.id.slice(PREFIX.length) : goal.id);
    p.scrollTop += el.getBoundingClientRect().top - p.getBoundingClientRect().top;
  }, [goal]);

  const onPaneClick = (e: React.MouseEvent) => {
    const target = e.target as Element;
    const copy = target.closest?.("button[data-copy]");
    if (copy) {
      const text = copy.parentElement?.querySelector("pre")?.textContent ?? "";
      void copyText(text).then((ok) => {
        if (!ok) return;
        copy.textContent = "Copied";
        timers.current.push(window.setTimeout(() => (copy.textContent = "Copy"), 1500));
      });
      return;
    }
    const link = target.closest?.("a");
    if (!link) return;
    e.preventDefault();
    const href = link.getAttribute("href") ?? "";
    if (href.startsWith("#")) {
      navigate(href.slice(1));
      return;
    }
    const fromBuild = BUILD_LINKS[link.getAttribute("data-build-link") ?? ""];
    const url = fromBuild ? fromBuild() : href;
    if (url) void openUrl(url).catch(showError);
  };

  const shortcutFilter = (text: string) => (query && !text.includes(query) ? query : "");

  return (
    <DialogFrame
      width={1000}
      label="Tazlo IDE User Manual"
      onClose={onClose}
      overlayClassName="tazlo-dialog-overlay tazlo-manual"
      bodyClassName="tazlo-manual-body"
    >
      <div className="tazlo-manual-header">
        <BookOpen size={18} aria-hidden="true" />
        <h1>Tazlo IDE User Manual</h1>
        <input
          ref={field}
          data-autofocus
          className="tazlo-input"
          type="search"
          placeholder="Search the manual"
          aria-label="Search the manual"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <button type="button" className="tazlo-icon-button" title="Close (Esc)" aria-label="Close" onClick={onClose}>
          <X size={16} />
        </button>
      </div>
      <div className="tazlo-manual-main">
        <nav className="tazlo-manual-contents" aria-label="Contents">
          {shown.map((s) => (
            <button
              key={s.id}
              type="button"
              data-section={s.id}
              className={s.id === active ? "tazlo-active" : undefined}
              aria-current={s.id === active ? "true" : undefined}
              onClick={() => navigate(s.id)}
            >
              {s.title}
            </button>
          ))}
        </nav>
        <div className="tazlo-manual-content" ref={pane} onClick={onPaneClick}>
          {shown.length === 0 && <p className="tazlo-manual-empty">{noMatchText(search)}</p>}
          {shown.map((s) =>
            s.id === SHORTCUTS_SECTION ? (
              <section key={s.id} id={PREFIX + s.id}>
                <h2>{s.title}</h2>
                <p>{SHORTCUT_INTRO}</p>
                <ShortcutReference filter={shortcutFilter(s.text)} />
              </section>
            ) : (
              // our own compiled document, checked by its test to hold no script
              <section key={s.id} id={PREFIX + s.id} dangerouslySetInnerHTML={{ __html: s.html }} />
            ),
          )}
        </div>
      </div>
    </DialogFrame>
  );
}
