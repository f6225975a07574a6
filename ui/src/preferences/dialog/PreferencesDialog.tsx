// The Preferences dialog as far as it goes now: the Keyboard › Shortcuts
// page, editing a draft of the user layer of the window's preferences that
// OK stores and Cancel drops.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { create } from "zustand";
import { KeyboardPage } from "../../commands/KeyboardPage";
import { KEYMAP_PRESETS, currentPresetId, presetById, shortcutGetter, validateShortcut } from "../../commands/registry";
import { usePreferenceVersion } from "../../shell/main/usePreferences";
import { DialogFrame } from "../../shell/services/DialogFrame";
import { confirm } from "../../shell/services/dialogs";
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

/** The draft laid over the stored values: null in the draft reads as "back to the default". */
export function overlay(draft: Values, stored: (key: string) => unknown): (key: string) => unknown {
  return (key) => (key in draft ? (draft[key] ?? undefined) : stored(key));
}

/** The draft entries that differ from what is stored. */
export function changedEntries(draft: Values, stored: (key: string) => unknown): Values {
  const out: Values = {};
  for (const [k, v] of Object.entries(draft)) {
    const now = stored(k);
    if ((v ?? undefined) !== (now ?? undefined)) out[k] = v;
  }
  return out;
}

export function PreferencesDialog({ onClose }: { onClose(): void }) {
  usePreferenceVersion();
  const access = prefs();
  const stored = useCallback((key: string) => access.get(key, null), [access]);
  // Edits stay a draft until OK; Cancel and Escape drop them.
  const [draft, setDraft] = useState<Values>({});
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const get = useMemo(() => overlay(draft, stored), [draft, stored]);
  const current = useMemo(() => shortcutGetter(get), [get]);
  const presetId = currentPresetId(get);
  const [refused, setRefused] = useState<Record<string, string>>({});
  const [status, setStatus] = useState("");
  const [saving, setSaving] = useState(false);
  const pending = useRef<Values | null>(null);

  const choosePreset = (id: string) => {
    pending.current = null;
    setRefused({});
    setDraft((d) => ({ ...d, ...presetSwitchValues(id) }));
    setStatus(`Keymap set to ${presetById(id)?.label ?? id}. OK saves it.`);
  };

  // Writes of one moment (a capture, or Reset all) are checked and taken together.
  const setValue = (key: string, value: string | null) => {
    const first = pending.current === null;
    pending.current = { ...(pending.current ?? {}), [key]: value };
    if (!first) return;
    queueMicrotask(() => {
      const batch = pending.current;
      pending.current = null;
      if (!batch) return;
      const { accepted, refused: now } = checkShortcutBatch(batch, overlay(draftRef.current, stored));
      setRefused((old) => {
        const next = { ...old };
        for (const k of Object.keys(batch)) delete next[k.slice("keyboard.shortcut.".length)];
        return { ...next, ...now };
      });
      if (Object.keys(accepted).length > 0) setDraft((d) => ({ ...d, ...accepted }));
    });
  };

  useEffect(() => () => void (pending.current = null), []);

  const changes = changedEntries(draft, stored);
  const conflicts = Object.values(refused);

  const save = async () => {
    if (conflicts.length) {
      setStatus(`Not saved: ${conflicts[0]} Choose another key, or press Cancel to drop the change.`);
      return;
    }
    if (Object.keys(changes).length === 0) return onClose();
    setSaving(true);
    try {
      await access.set(changes, "user");
      onClose();
    } catch (e) {
      setStatus(`The changes were not stored: ${reason(e)}`);
    } finally {
      setSaving(false);
    }
  };

  const cancel = async () => {
    if (Object.keys(changes).length === 0 && conflicts.length === 0) return onClose();
    const discard = await confirm({
      message: "Discard the changes to the keyboard shortcuts?",
      confirmText: "Discard",
      cancelText: "Cancel",
      messageType: "warning",
    });
    if (discard) onClose();
  };

  return (
    <DialogFrame
      title="Preferences"
      width={760}
      onClose={() => void cancel()}
      bodyClassName="tazlo-preferences-body"
      footer={
        <>
          <button type="button" className="tazlo-button tazlo-button-primary" data-action="ok" disabled={saving} onClick={() => void save()}>
            OK
          </button>
          <button type="button" className="tazlo-button" data-action="cancel" onClick={() => void cancel()}>
            Cancel
          </button>
        </>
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
