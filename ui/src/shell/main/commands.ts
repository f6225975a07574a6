// The main window's own commands: panels, layouts, tiles, full screen,
// closing windows and the look. The shell's router hands these ids here.
import { currentWindow } from "../../platform/window";
import { currentShortcut } from "../../commands/registry";
import { openCommandPalette } from "../../commands/palette";
import { PANEL_COMMANDS, resetLayout, saveLayout, showPanel } from "../docking/dockStore";
import { getPreference, setPreferences } from "../preferenceSource";
import { setStatus } from "../services/messages";
import { activeWindow } from "../services/windowManager";
import { CLOSE_COMMANDS, TILE_COMMANDS, closeWindow, closeWindows, setAreaLayout } from "./windowArea";

let fullScreen = false;

export function isFullScreen(): boolean {
  return fullScreen;
}

export async function toggleFullScreen(): Promise<void> {
  const next = !fullScreen;
  try {
    await currentWindow().setFullscreen(next);
  } catch (e) {
    console.error("[Tazlo IDE] Could not change full screen", e);
    return;
  }
  fullScreen = next;
  if (next) {
    const keys = currentShortcut("view.fullScreen", getPreference);
    setStatus(keys ? `Full screen (${keys} to leave)` : "Full screen");
  } else setStatus("Full screen off");
}

/** The ids this module runs. */
export const MAIN_WINDOW_COMMANDS: ReadonlySet<string> = new Set([
  ...Object.keys(PANEL_COMMANDS),
  ...Object.keys(TILE_COMMANDS),
  ...Object.keys(CLOSE_COMMANDS),
  "file.close",
  "view.saveLayout",
  "view.resetLayout",
  "view.fullScreen",
  "view.lookClassic",
  "view.lookFluent",
]);

/** Runs a main-window command; answers false for ids that are not ours. */
export function runMainWindowCommand(id: string): boolean {
  if (PANEL_COMMANDS[id]) {
    showPanel(PANEL_COMMANDS[id]);
    return true;
  }
  if (TILE_COMMANDS[id]) {
    setStatus(setAreaLayout(TILE_COMMANDS[id]));
    return true;
  }
  if (CLOSE_COMMANDS[id]) {
    void closeWindows(CLOSE_COMMANDS[id]);
    return true;
  }
  switch (id) {
    case "file.close": {
      const w = activeWindow();
      if (w) void closeWindow(w.id);
      else setStatus("No window is open");
      return true;
    }
    case "view.saveLayout":
      saveLayout();
      return true;
    case "view.resetLayout":
      void resetLayout();
      return true;
    case "view.fullScreen":
      void toggleFullScreen();
      return true;
    case "view.lookClassic":
    case "view.lookFluent":
      void setPreferences({ "appearance.ui.look": id === "view.lookClassic" ? "classic" : "fluent" });
      return true;
    default:
      return false;
  }
}

export { openCommandPalette };
