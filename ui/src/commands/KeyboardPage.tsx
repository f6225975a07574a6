// The keyboard page: every command with its shortcut, grouped by category,
// with recording, removing and resetting. It edits the preferences through
// the host (the Preferences dialog's draft of the layer being edited).
import { useMemo, useState } from "react";
import { RotateCcw, Trash2 } from "lucide-react";
import {
  COMMAND_LIST,
  keyOfEvent,
  normalizeShortcut,
  presetShortcut,
  shortcutPreferenceId,
  shortcutWrite,
  validateShortcut,
  type UiCommand,
} from "./registry";
import "./commands.css";

export type Layer = "user" | "workspace" | "connection";

export interface KeyboardPageProps {
  layer: Layer;
  presetId: string;
  /** The current (draft) shortcut text of a command. */
  current: (commandId: string) => string;
  /** Stores a preference value in the layer; null removes it there. */
  setValue: (key: string, value: string | null) => void;
  /** The validation message of a command's shortcut, when the host has one. */
  message?: (commandId: string) => string | null;
  /** Reports a short confirmation (the status line). */
  report?: (text: string) => void;
}

/** The commands the filter keeps: label, category or shortcut (without case), or id, containing the text. */
export function filterCommands(commands: readonly UiCommand[], filter: string, current: (id: string) => string): UiCommand[] {
  const q = filter.trim().toLowerCase();
  if (!q) return [...commands];
  return commands.filter(
    (c) => c.label.toLowerCase().includes(q) || c.category.toLowerCase().includes(q) || current(c.id).toLowerCase().includes(q) || c.id.includes(q),
  );
}

/** Groups in the order categories first appear among the kept commands. */
export function groupByCategory(commands: UiCommand[]): [string, UiCommand[]][] {
  const groups = new Map<string, UiCommand[]>();
  for (const c of commands) {
    let g = groups.get(c.category);
    if (!g) groups.set(c.category, (g = []));
    g.push(c);
  }
  return [...groups.entries()];
}

export function KeyboardPage({ layer, presetId, current, setValue, message, report }: KeyboardPageProps) {
  const [filter, setFilter] = useState("");
  const [recording, setRecording] = useState<string | null>(null);
  const groups = useMemo(() => groupByCategory(filterCommands(COMMAND_LIST, filter, current)), [filter, current]);

  const write = (id: string, value: string) => {
    const w = shortcutWrite(id, value, layer);
    setValue(w.key, w.value);
  };

  const resetAll = () => {
    for (const c of COMMAND_LIST) write(c.id, presetShortcut(presetId, c));
    report?.(`All shortcuts reset to the ${presetId} keymap.`);
  };

  const onRecordKey = (e: React.KeyboardEvent, id: string) => {
    e.preventDefault();
    e.stopPropagation();
    const plain = !e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey;
    if (e.key === "Escape" && plain) {
      setRecording(null);
      return;
    }
    if ((e.key === "Backspace" || e.key === "Delete") && plain) {
      write(id, "");
      setRecording(null);
      return;
    }
    const key = keyOfEvent(e.nativeEvent);
    if (!key) return;
    write(id, normalizeShortcut(key));
    setRecording(null);
  };

  return (
    <div className="tazlo-keyboard-page">
      <div className="tazlo-keyboard-toolbar">
        <input className="tazlo-input" type="search" placeholder="Search commands or keys" aria-label="Search commands or keys" value={filter} onChange={(e) => setFilter(e.target.value)} />
        <button type="button" className="tazlo-btn" onClick={resetAll}>
          Reset all
        </button>
      </div>
      <table className="tazlo-keyboard-table">
        <thead>
          <tr>
            <th>Command</th>
            <th>Shortcut</th>
            <th aria-label="Actions" />
          </tr>
        </thead>
        {groups.map(([category, commands]) => (
          <tbody key={category}>
            <tr className="tazlo-keyboard-group">
              <th colSpan={3}>{category}</th>
            </tr>
            {commands.map((c) => {
              const value = current(c.id);
              const shown = normalizeShortcut(value);
              const preset = normalizeShortcut(presetShortcut(presetId, c));
              const msg = message ? message(c.id) : validateShortcut(c.id, value, current);
              const isRec = recording === c.id;
              return (
                <tr key={c.id} className={msg ? "tazlo-invalid" : undefined}>
                  <td>
                    <div className="tazlo-keyboard-label">{c.label}</div>
                    {msg ? <div className="tazlo-field-message">{msg}</div> : null}
                  </td>
                  <td>
                    <button
                      type="button"
                      data-shortcut-capture
                      className={`tazlo-shortcut-button${isRec ? " tazlo-recording" : ""}`}
                      aria-label={`Shortcut for ${c.label}: ${shown || "none"}. Press Enter to record a new shortcut.`}
                      onClick={() => setRecording(isRec ? null : c.id)}
                      onBlur={() => isRec && setRecording(null)}
                      onKeyDown={isRec ? (e) => onRecordKey(e, c.id) : undefined}
                    >
                      {isRec ? "Press keys… (Esc cancels)" : shown || "—"}
                    </button>
                  </td>
                  <td className="tazlo-keyboard-actions">
                    {shown ? (
                      <button type="button" className="tazlo-icon-button" title="Remove shortcut" aria-label="Remove shortcut" onClick={() => write(c.id, "")}>
                        <Trash2 size={13} />
                      </button>
                    ) : null}
                    {shown !== preset ? (
                      <button type="button" className="tazlo-icon-button" title={`Reset to ${preset || "none"}`} onClick={() => write(c.id, preset)}>
                        <RotateCcw size={13} />
                      </button>
                    ) : null}
                  </td>
                </tr>
              );
            })}
          </tbody>
        ))}
      </table>
    </div>
  );
}

export { shortcutPreferenceId };
