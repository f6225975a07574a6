// Keymap presets: each replaces some default shortcuts. An empty value removes
// the key. `keyboard.preset` names the chosen one.

export interface KeymapPreset {
  id: string;
  label: string;
  overrides: Readonly<Record<string, string>>;
}

export const DEFAULT_PRESET_ID = "tazlo";

export const KEYMAP_PRESETS: readonly KeymapPreset[] = [
  { id: "tazlo", label: "Tazlo IDE", overrides: {} },
  {
    id: "plsqldev",
    label: "F8 runs, F9 debugs",
    overrides: {
      "session.run": "F8",
      "editor.runStatement": "Ctrl+Enter",
      "editor.commit": "F10",
      "editor.rollback": "Shift+F10",
      "editor.formatDocument": "Ctrl+Shift+F",
      "programUnit.debug": "F9",
      "programUnit.continue": "Ctrl+R",
      "programUnit.stepInto": "Ctrl+N",
      "programUnit.stepOver": "Ctrl+O",
      "programUnit.stepOut": "Ctrl+T",
    },
  },
  {
    id: "toad",
    label: "Toad style",
    overrides: {
      "session.run": "",
      "editor.runScript": "F5",
      "editor.runStatement": "F9",
      "editor.runSelection": "Shift+F9",
      "editor.formatDocument": "Ctrl+Shift+F",
      "editor.commit": "",
      "editor.rollback": "",
      // F9 runs the statement here; leaving the debug key on F9 would make the
      // preset conflict with itself and the dialog refuse to apply it.
      "programUnit.debug": "",
    },
  },
  {
    id: "sqldeveloper",
    label: "SQL Developer style",
    overrides: {
      "session.run": "",
      "editor.runScript": "F5",
      "editor.explainPlan": "F10",
      "editor.runStatement": "Ctrl+Enter",
      "editor.runSelection": "",
      "editor.formatDocument": "Ctrl+F7",
      "editor.commit": "F11",
      "view.fullScreen": "",
      "editor.rollback": "F12",
      "monaco.revealDefinition": "Ctrl+F12",
    },
  },
  {
    id: "vscode",
    label: "VS Code style",
    overrides: {
      "session.run": "",
      "editor.runScript": "F5",
      "editor.runStatement": "Ctrl+Enter",
      "editor.formatDocument": "Shift+Alt+F",
      "editor.toggleComment": "Ctrl+/",
      "editor.commit": "",
      "editor.rollback": "",
      "view.objectBrowser": "Ctrl+Shift+E",
      "file.close": "Ctrl+F4",
    },
  },
];

export function presetById(id: string | null | undefined): KeymapPreset | undefined {
  return KEYMAP_PRESETS.find((p) => p.id === id);
}
