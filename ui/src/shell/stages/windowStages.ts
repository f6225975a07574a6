// Window size and decorations of each start stage, through the shell's
// window commands. Failures only go to the console.
import { currentWindow } from "../../platform/window";

export const CONNECTION_SIZE = { width: 980, height: 640 };
export const APP_SIZE = { width: 1600, height: 900 };
/** The smallest main window the layout fits in (ribbon row, docked panels, status bar). */
export const APP_MIN_SIZE = { width: 1024, height: 640 };

/** Shows the window; resolves once its first frame is drawn (the shell answers then). */
export async function showStartWindow(): Promise<void> {
  try {
    await currentWindow().show();
  } catch (e) {
    console.error("Failed to show startup window", e);
  }
}

export async function configureConnectionWindow(): Promise<void> {
  const w = currentWindow();
  try {
    await w.setDecorations(true);
    await w.setMinSize(0, 0);
    await w.unmaximize();
    await w.setResizable(false);
    await w.setSize(CONNECTION_SIZE.width, CONNECTION_SIZE.height);
    await w.center();
  } catch (e) {
    console.error("Failed to configure connection window", e);
  }
}

export async function configureAppWindow(): Promise<void> {
  const w = currentWindow();
  try {
    await w.setMinSize(APP_MIN_SIZE.width, APP_MIN_SIZE.height);
    await w.setResizable(true);
    await w.setSize(APP_SIZE.width, APP_SIZE.height);
    await w.center();
    await w.maximize();
  } catch (e) {
    console.error("Failed to configure main window", e);
  }
}

export async function closeApplicationWindow(): Promise<void> {
  try {
    await currentWindow().close();
  } catch (e) {
    console.error("Failed to close application", e);
  }
}
