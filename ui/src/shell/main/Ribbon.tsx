// The menu bar and the ribbon under it: classic (one group, large icons) or
// fluent (compact, grouped, overflow into "More commands", collapsible).
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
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

/**
 * A mouse press on a menu or ribbon button leaves the focus where it is: keys
 * typed just before the click may still be on their way, and they belong to
 * the editor, not to the button.
 */
export function keepFocus(e: { button: number; target: EventTarget | null; preventDefault(): void }): void {
  // a button that opens a drop-down takes the focus: its list is worked
  // from the keyboard (arrows, Escape) and hands the focus back to it
  if (e.button === 0 && e.target instanceof Element && e.target.closest("button:not([aria-haspopup])")) e.preventDefault();
}

export function MenuBar({ run, disabled, fluent }: RibbonProps) {
  const active = useChrome((s) => s.activeMenu);
  const aiOn = isCommandAvailable("view.assistant");
  return (
    <div className="tazlo-menubar" onMouseDown={keepFocus}>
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
      if (!(e.target instanceof Node)) return;
      if (ref.current?.contains(e.target)) return;
      // the open list floats outside the ribbon
      if (e.target instanceof Element && e.target.closest(".tazlo-ribbon-dropdown")) return;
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

function dropDownItems(list: HTMLElement | null): HTMLButtonElement[] {
  return list ? [...list.querySelectorAll<HTMLButtonElement>("[role=menuitem]:not(:disabled)")] : [];
}

/** Moves the focus through a menu's items with the arrow keys, Home and End. */
export function menuKeyTarget(key: string, count: number, at: number): number | null {
  if (count === 0) return null;
  if (key === "ArrowDown") return at < 0 ? 0 : (at + 1) % count;
  if (key === "ArrowUp") return at < 0 ? count - 1 : (at - 1 + count) % count;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  return null;
}

/**
 * A drop-down list of a ribbon button. It is drawn in a layer above the
 * whole window (the fluent ribbon row clips whatever hangs out of it), at
 * the button's place; Escape closes it and gives the focus back.
 */
function DropDown({
  items,
  onChoose,
  disabled,
  anchor,
  alignRight,
  focusFirst,
  onEscape,
}: {
  items: DropDownItem[];
  onChoose: (id: string) => void;
  disabled: ReadonlySet<string>;
  anchor: HTMLElement | null;
  alignRight?: boolean;
  focusFirst?: boolean;
  onEscape: () => void;
}) {
  const list = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ top: number; left?: number; right?: number } | null>(null);
  useLayoutEffect(() => {
    if (!anchor) return;
    const r = anchor.getBoundingClientRect();
    setPlace(alignRight ? { top: r.bottom + 2, right: Math.max(0, window.innerWidth - r.right) } : { top: r.bottom + 2, left: r.left });
  }, [anchor, alignRight]);
  useEffect(() => {
    if (place && focusFirst) dropDownItems(list.current)[0]?.focus();
  }, [place, focusFirst]);
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "Escape" || e.key === "Tab") {
      if (e.key === "Escape") e.preventDefault();
      e.stopPropagation();
      onEscape();
      return;
    }
    const buttons = dropDownItems(list.current);
    const next = menuKeyTarget(e.key, buttons.length, buttons.indexOf(document.activeElement as HTMLButtonElement));
    if (next == null) return;
    e.preventDefault();
    e.stopPropagation();
    buttons[next].focus();
  };
  const host = anchor?.closest(".tazlo-main") ?? document.body;
  if (!place) return null;
  const body = (
    <div
      ref={list}
      className="tazlo-ribbon-dropdown"
      role="menu"
      style={{ position: "fixed", top: place.top, left: place.left, right: place.right, maxHeight: `calc(100vh - ${place.top + 8}px)` }}
      onKeyDown={onKeyDown}
      onMouseDown={keepFocus}
    >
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
  return createPortal(body, host);
}

export function Ribbon({ run, disabled, fluent }: RibbonProps) {
  usePreferenceVersion();
  const menu = useChrome((s) => s.activeMenu);
  const collapsed = useChrome((s) => s.ribbonCollapsed);
  const [openId, setOpenId] = useState<string | null>(null);
  const [overflow, setOverflow] = useState<string[]>([]);
  const [moreOpen, setMoreOpen] = useState(false);
  // opened from the keyboard: the list takes the focus
  const [byKey, setByKey] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const buttonsById = useRef(new Map<string, HTMLButtonElement>());
  const moreButton = useRef<HTMLButtonElement>(null);
  const row = useRef<HTMLDivElement>(null);

  let entries = visibleEntries(MENU_TREE[menu]);
  if (fluent) entries = entries.filter((e) => e.id !== "file.preferences" && e.id !== "app.exit");

  const closeAll = () => {
    setOpenId(null);
    setMoreOpen(false);
    setByKey(false);
  };
  const escape = () => {
    const back = moreOpen ? moreButton.current : openId ? buttonsById.current.get(openId) : null;
    closeAll();
    back?.focus();
  };
  useOutsideClose(openId != null || moreOpen, root, closeAll);
  // the list is placed once, at the button: a resized window closes it
  useEffect(() => {
    if (openId == null && !moreOpen) return;
    window.addEventListener("resize", closeAll);
    return () => window.removeEventListener("resize", closeAll);
  }, [openId, moreOpen]);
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
    <div
      ref={root}
      className={`tazlo-ribbon ${fluent ? "tazlo-ribbon-fluent" : "tazlo-ribbon-classic"}`}
      role="toolbar"
      aria-label={`${menu} commands`}
      onMouseDown={keepFocus}
      onKeyDown={(k) => {
        if (k.key !== "Escape" || (openId == null && !moreOpen)) return;
        k.preventDefault();
        k.stopPropagation();
        escape();
      }}
    >
      <div className="tazlo-ribbon-group">
        <div ref={row} className="tazlo-ribbon-buttons">
          {entries.map((e) => {
            const isOpen = openId === e.id;
            const groupStart = fluent && RIBBON_GROUP_STARTS.has(e.id);
            return (
              <div key={e.id} data-entry={e.id} className={`tazlo-ribbon-slot${groupStart ? " tazlo-group-start" : ""}`}>
                <button
                  type="button"
                  ref={(b) => {
                    if (b) buttonsById.current.set(e.id, b);
                    else buttonsById.current.delete(e.id);
                  }}
                  className={`tazlo-ribbon-button tazlo-tone-${toneOf(e)}${isOpen ? " tazlo-open" : ""}`}
                  title={entryTooltip(e, getPreference)}
                  disabled={disabled.has(e.id)}
                  aria-haspopup={e.children ? "menu" : undefined}
                  aria-expanded={e.children ? isOpen : undefined}
                  onClick={() => {
                    if (e.children) {
                      setMoreOpen(false);
                      setByKey(false);
                      setOpenId(isOpen ? null : e.id);
                    } else choose(e.id);
                  }}
                  onKeyDown={(k) => {
                    if (!e.children || k.key !== "ArrowDown") return;
                    k.preventDefault();
                    setMoreOpen(false);
                    setByKey(true);
                    setOpenId(e.id);
                  }}
                >
                  <e.icon size={iconSize} className="tazlo-ribbon-icon" />
                  <span className="tazlo-ribbon-caption">
                    {e.caption}
                    {e.children ? <ChevronDown size={11} className="tazlo-ribbon-caret" /> : null}
                  </span>
                </button>
                {isOpen && e.children ? (
                  <DropDown
                    items={e.children.map((c) => ({ entry: c }))}
                    onChoose={choose}
                    disabled={disabled}
                    anchor={buttonsById.current.get(e.id) ?? null}
                    focusFirst={byKey}
                    onEscape={escape}
                  />
                ) : null}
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
                ref={moreButton}
                className="tazlo-ribbon-button tazlo-ribbon-more"
                title="More commands"
                aria-haspopup="menu"
                aria-expanded={moreOpen}
                onClick={() => {
                  setOpenId(null);
                  setByKey(false);
                  setMoreOpen(!moreOpen);
                }}
                onKeyDown={(k) => {
                  if (k.key !== "ArrowDown") return;
                  k.preventDefault();
                  setOpenId(null);
                  setByKey(true);
                  setMoreOpen(true);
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
                  anchor={moreButton.current}
                  alignRight
                  focusFirst={byKey}
                  onEscape={escape}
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
