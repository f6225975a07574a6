// The Preferences dialog as far as it goes now: the Keyboard › Shortcuts
// page, editing the user layer of the window's preferences.
import { useCallback, useEffect, useRef, useState } from "react";
import { create } from "zustand";
import { KeyboardPage } from "../../commands/KeyboardPage";
import { KEYMAP_PRESETS, currentPresetId, presetById, shortcutGetter, validateShortcut } from "../../commands/registry";
import { usePreferenceVersion } from "../../shell/main/usePreferences";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { prefs } from "../../shell/services/prefs";
import "./preferencesDialog.css";
import { checkShortcutBatch, presetSwitchValues, type Values } from "./keyboardEdits";

export const usePreferencesDialog = create<{ open: boolean }>(() => ({ open: false }));

export function openPreferences(): void {
  usePreferencesDialog.setState({ open: true });
}

export function closePreferences(): void {
  usePreferencesDialog.setState({ open: false });
}

function reason(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function PreferencesDialog({ onClose }: { onClose(): void }) {
  usePreferenceVersion();
  const access = prefs();
  const get = useCallback((key: string) => access.get(key, null), [access]);
  const current = shortcutGetter(get);
  const presetId = currentPresetId(get);
  const [refused, setRefused] = useState<Record<string, string>>({});
  const [status, setStatus] = useState("");
  const pending = useRef<Values | null>(null);

  const store = (values: Values) => {
    Promise.resolve(access.set(values, "user")).catch((e) => setStatus(`The change was not stored: ${reason(e)}`));
  };

  const choosePreset = (id: string) => {
    pending.current = null;
    setRefused({});
    store(presetSwitchValues(id));
    setStatus(`Keymap set to ${presetById(id)?.label ?? id}.`);
  };

  // Writes of one moment (a capture, or Reset all) are checked and stored together.
  const setValue = (key: string, value: string | null) => {
    const first = pending.current === null;
    pending.current = { ...(pending.current ?? {}), [key]: value };
    if (!first) return;
    queueMicrotask(() => {
      const batch = pending.current;
      pending.current = null;
      if (!batch) return;
      const { accepted, refused: now } = checkShortcutBatch(batch, get);
      setRefused((old) => {
        const next = { ...old };
        for (const k of Object.keys(batch)) delete next[k.slice("keyboard.shortcut.".length)];
        return { ...next, ...now };
      });
      if (Object.keys(accepted).length > 0) store(accepted);
    });
  };

  useEffect(() => () => void (pending.current = null), []);

  return (
    <DialogFrame
      title="Preferences"
      width={760}
      onClose={onClose}
      bodyClassName="tazlo-preferences-body"
      footer={
        <button type="button" className="tazlo-button tazlo-button-primary" onClick={onClose}>
          Close
        </button>
      }
    >
      <div className="tazlo-preferences-page" data-page="keyboard.shortcuts">
        <h2 className="tazlo-preferences-page-title">Keyboard › Shortcuts</h2>
        <p className="tazlo-preferences-note">The other preference pages are not available yet.</p>
        <label className="tazlo-preferences-row">
          <span>Keymap</span>
          <select className="tazlo-input" data-field="keyboard.preset" data-autofocus value={presetId} onChange={(e) => choosePreset(e.target.value)}>
            {KEYMAP_PRESETS.map((p) => (
              <option key={p.id} value={p.id}>
                {p.label}
              </option>
            ))}
          </select>
        </label>
        <div className="tazlo-preferences-status" role="status" data-testid="preferences-status">
          {status}
        </div>
        <div className="tazlo-preferences-keyboard">
          <KeyboardPage
            layer="user"
            presetId={presetId}
            current={current}
            setValue={setValue}
            message={(id) => refused[id] ?? validateShortcut(id, current(id), current)}
            report={setStatus}
          />
        </div>
      </div>
    </DialogFrame>
  );
}

/** Draws the dialog while it is open. */
export function PreferencesDialogHost() {
  const open = usePreferencesDialog((s) => s.open);
  return open ? <PreferencesDialog onClose={closePreferences} /> : null;
}
