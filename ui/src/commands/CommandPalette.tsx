import { useEffect, useMemo, useRef, useState } from "react";
import { currentShortcuts } from "./keyListener";
import { closeCommandPalette, filterPalette, getActiveEditor, paletteItems, usePalette, type PaletteItem } from "./palette";
import "./commands.css";

/** The picker of commands; choosing one hands its id to the shell. */
export function CommandPalette({ run }: { run: (id: string) => void }) {
  const open = usePalette((s) => s.open);
  if (!open) return null;
  return <PaletteBody run={run} />;
}

function PaletteBody({ run }: { run: (id: string) => void }) {
  const [query, setQuery] = useState("");
  const [index, setIndex] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const editor = getActiveEditor();
  const all = useMemo(() => paletteItems(currentShortcuts, editor), [editor]);
  const shown = useMemo(() => filterPalette(all, query), [all, query]);

  useEffect(() => input.current?.focus(), []);
  useEffect(() => setIndex(0), [query]);
  useEffect(() => {
    listRef.current?.querySelector<HTMLElement>(`[data-index="${index}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [index]);

  const cancel = () => {
    closeCommandPalette();
    editor?.focus();
  };
  const choose = (it: PaletteItem | undefined) => {
    if (!it) return;
    closeCommandPalette();
    if (it.kind === "editorAction") {
      editor?.focus();
      editor?.runAction(it.id);
    } else run(it.id);
  };

  return (
    <div className="tazlo-pick-overlay" onMouseDown={(e) => e.target === e.currentTarget && cancel()}>
      <div className="tazlo-palette" role="dialog" aria-label="Command Palette">
        <div className="tazlo-palette-title">Command Palette</div>
        <input
          ref={input}
          className="tazlo-input tazlo-palette-input"
          placeholder="Type the name of a command"
          value={query}
          aria-label="Type the name of a command"
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "ArrowDown") setIndex((i) => Math.min(shown.length - 1, i + 1));
            else if (e.key === "ArrowUp") setIndex((i) => Math.max(0, i - 1));
            else if (e.key === "PageDown") setIndex((i) => Math.min(shown.length - 1, i + 10));
            else if (e.key === "PageUp") setIndex((i) => Math.max(0, i - 10));
            else if (e.key === "Enter") choose(shown[index]);
            else if (e.key === "Escape") cancel();
            else return;
            e.preventDefault();
            e.stopPropagation();
          }}
        />
        <ul ref={listRef} className="tazlo-palette-list" role="listbox">
          {shown.map((it, i) => (
            <li
              key={`${it.kind}:${it.id}`}
              data-index={i}
              role="option"
              aria-selected={i === index}
              className={`tazlo-palette-item${i === index ? " tazlo-active" : ""}`}
              onMouseEnter={() => setIndex(i)}
              onClick={() => choose(it)}
            >
              <span className="tazlo-palette-label">{it.label}</span>
              <span className="tazlo-palette-category">{it.description}</span>
              {it.shortcut ? <kbd className="tazlo-kbd">{it.shortcut}</kbd> : null}
            </li>
          ))}
          {shown.length === 0 ? <li className="tazlo-palette-empty">No command matches.</li> : null}
        </ul>
      </div>
    </div>
  );
}
