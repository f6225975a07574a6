// The menu bar and the ribbon under it: classic (one group, large icons) or
// fluent (compact, grouped, overflow into "More commands", collapsible).
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { ChevronDown, ChevronUp, MoreHorizontal, Bot, Check, Undo } from "lucide-react";
import { isCommandAvailable } from "../../commands/registry";
import { getPreference } from "../preferenceSource";
import { chooseMenu, setRibbonCollapsed, useChrome } from "./chrome";
import { AI_ENTRIES, MENU_NAMES, MENU_TREE, RIBBON_GROUP_STARTS, toneOf, type MenuEntry } from "./menuTree";
import { entryTooltip } from "./ribbonState";
import { usePreferenceVersion } from "./usePreferences";

export interface RibbonProps {
  run: (id: string) => void;
  disabled: ReadonlySet<string>;
  fluent: boolean;
}

function visibleEntries(entries: readonly MenuEntry[]): MenuEntry[] {
  return entries.filter((e) => !AI_ENTRIES.has(e.id) || isCommandAvailable(e.id));
}

export function MenuBar({ run, disabled, fluent }: RibbonProps) {
  const active = useChrome((s) => s.activeMenu);
  const aiOn = isCommandAvailable("view.assistant");
  return (
    <div className="tazlo-menubar">
      <nav aria-label="Main menu" className="tazlo-menubar-menus">
        {MENU_NAMES.map((name) => (
          <button
            key={name}
            type="button"
            className={`tazlo-menubar-item${name === active ? " tazlo-active" : ""}`}
            aria-pressed={name === active}
            onClick={() => chooseMenu(name, fluent)}
          >
            {name}
          </button>
        ))}
      </nav>
      {fluent ? (
        <div className="tazlo-menubar-actions">
          <button type="button" className="tazlo-chip tazlo-tone-commit" title="Commit the changes of the current transaction" disabled={disabled.has("editor.commit")} onClick={() => run("editor.commit")}>
            <Check size={14} /> Commit
          </button>
          <button type="button" className="tazlo-chip tazlo-tone-rollback" title="Undo the changes of the current transaction" disabled={disabled.has("editor.rollback")} onClick={() => run("editor.rollback")}>
            <Undo size={14} /> Rollback
          </button>
          {aiOn ? (
            <button type="button" className="tazlo-chip" title="Ask about the database in your own words" onClick={() => run("view.assistant")}>
              <Bot size={14} /> AI Assistant
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

function useOutsideClose(open: boolean, ref: React.RefObject<HTMLElement | null>, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const down = (e: MouseEvent) => {
      if (ref.current && e.target instanceof Node && ref.current.contains(e.target)) return;
      close();
    };
    document.addEventListener("mousedown", down, true);
    return () => document.removeEventListener("mousedown", down, true);
  }, [open, ref, close]);
}

interface DropDownItem {
  entry: MenuEntry;
  heading?: boolean;
}

function DropDown({ items, onChoose, disabled }: { items: DropDownItem[]; onChoose: (id: string) => void; disabled: ReadonlySet<string> }) {
  return (
    <div className="tazlo-ribbon-dropdown" role="menu">
      {items.map(({ entry, heading }, i) =>
        heading ? (
          <div key={`${entry.id}-h-${i}`} className="tazlo-ribbon-dropdown-heading">
            {entry.caption}
          </div>
        ) : (
          <button
            key={`${entry.id}-${i}`}
            type="button"
            role="menuitem"
            className={`tazlo-ribbon-dropdown-item tazlo-tone-${toneOf(entry)}`}
            disabled={disabled.has(entry.id)}
            title={entryTooltip(entry, getPreference)}
            onClick={() => onChoose(entry.id)}
          >
            <entry.icon size={16} />
            <span>{entry.caption}</span>
          </button>
        ),
      )}
    </div>
  );
}

export function Ribbon({ run, disabled, fluent }: RibbonProps) {
  usePreferenceVersion();
  const menu = useChrome((s) => s.activeMenu);
  const collapsed = useChrome((s) => s.ribbonCollapsed);
  const [openId, setOpenId] = useState<string | null>(null);
  const [overflow, setOverflow] = useState<string[]>([]);
  const [moreOpen, setMoreOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const row = useRef<HTMLDivElement>(null);

  let entries = visibleEntries(MENU_TREE[menu]);
  if (fluent) entries = entries.filter((e) => e.id !== "file.preferences" && e.id !== "app.exit");

  const closeAll = () => {
    setOpenId(null);
    setMoreOpen(false);
  };
  useOutsideClose(openId != null || moreOpen, root, closeAll);
  useEffect(closeAll, [menu]);

  // Fluent: hide the buttons that wrapped to a second row, list them under "More commands".
  useLayoutEffect(() => {
    if (!fluent || collapsed) {
      setOverflow([]);
      return;
    }
    const el = row.current;
    if (!el) return;
    const measure = () => {
      const buttons = [...el.querySelectorAll<HTMLElement>("[data-entry]")];
      for (const b of buttons) b.style.visibility = "";
      if (!buttons.length) return setOverflow([]);
      const top = buttons[0].offsetTop;
      const hidden = buttons.filter((b) => b.offsetTop - top > 4).map((b) => b.dataset.entry!);
      for (const b of buttons) if (hidden.includes(b.dataset.entry!)) b.style.visibility = "hidden";
      setOverflow((old) => (old.join() === hidden.join() ? old : hidden));
    };
    measure();
    const ro = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    window.addEventListener("resize", measure);
    return () => {
      ro?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [fluent, collapsed, menu, entries.length]);

  if (fluent && collapsed) return null;

  const choose = (id: string) => {
    closeAll();
    run(id);
  };

  const iconSize = fluent ? 16 : 22;
  const overflowEntries = entries.filter((e) => overflow.includes(e.id));
  return (
    <div ref={root} className={`tazlo-ribbon ${fluent ? "tazlo-ribbon-fluent" : "tazlo-ribbon-classic"}`} role="toolbar" aria-label={`${menu} commands`}>
      <div className="tazlo-ribbon-group">
        <div ref={row} className="tazlo-ribbon-buttons">
          {entries.map((e) => {
            const isOpen = openId === e.id;
            const groupStart = fluent && RIBBON_GROUP_STARTS.has(e.id);
            return (
              <div key={e.id} data-entry={e.id} className={`tazlo-ribbon-slot${groupStart ? " tazlo-group-start" : ""}`}>
                <button
                  type="button"
                  className={`tazlo-ribbon-button tazlo-tone-${toneOf(e)}${isOpen ? " tazlo-open" : ""}`}
                  title={entryTooltip(e, getPreference)}
                  disabled={disabled.has(e.id)}
                  aria-haspopup={e.children ? "menu" : undefined}
                  aria-expanded={e.children ? isOpen : undefined}
                  onClick={() => {
                    if (e.children) {
                      setMoreOpen(false);
                      setOpenId(isOpen ? null : e.id);
                    } else choose(e.id);
                  }}
                >
                  <e.icon size={iconSize} className="tazlo-ribbon-icon" />
                  <span className="tazlo-ribbon-caption">
                    {e.caption}
                    {e.children ? <ChevronDown size={11} className="tazlo-ribbon-caret" /> : null}
                  </span>
                </button>
                {isOpen && e.children ? <DropDown items={e.children.map((c) => ({ entry: c }))} onChoose={choose} disabled={disabled} /> : null}
              </div>
            );
          })}
        </div>
        {!fluent ? <div className="tazlo-ribbon-group-caption">{menu}</div> : null}
      </div>
      {fluent ? (
        <div className="tazlo-ribbon-end">
          {overflowEntries.length ? (
            <div className="tazlo-ribbon-slot">
              <button
                type="button"
                className="tazlo-ribbon-button tazlo-ribbon-more"
                title="More commands"
                aria-haspopup="menu"
                aria-expanded={moreOpen}
                onClick={() => {
                  setOpenId(null);
                  setMoreOpen(!moreOpen);
                }}
              >
                <MoreHorizontal size={16} />
                <span className="tazlo-ribbon-caption">More commands</span>
              </button>
              {moreOpen ? (
                <DropDown
                  items={overflowEntries.flatMap((e) => (e.children ? [{ entry: e, heading: true }, ...e.children.map((c) => ({ entry: c }))] : [{ entry: e }]))}
                  onChoose={choose}
                  disabled={disabled}
                />
              ) : null}
            </div>
          ) : null}
          <button type="button" className="tazlo-icon-button" title="Collapse the ribbon (click a tab to show it again)" onClick={() => setRibbonCollapsed(true)}>
            <ChevronUp size={16} />
          </button>
        </div>
      ) : null}
    </div>
  );
}
