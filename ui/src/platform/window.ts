// Windows of the desktop shell, addressed by label.
import { currentLabel, invoke } from "./core";

export class ShellWindow {
  constructor(readonly label: string) {}
  private call<T = void>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, { label: this.label, ...args });
  }
  show() { return this.call("show"); }
  close() { return this.call("close"); }
  destroy() { return this.call("destroy"); }
  center() { return this.call("center"); }
  maximize() { return this.call("maximize"); }
  unmaximize() { return this.call("unmaximize"); }
  setFocus() { return this.call("set_focus"); }
  setTitle(title: string) { return this.call("set_title", { value: title }); }
  setResizable(value: boolean) { return this.call("set_resizable", { value }); }
  setDecorations(value: boolean) { return this.call("set_decorations", { value }); }
  setFullscreen(value: boolean) { return this.call("set_fullscreen", { value }); }
  setSize(width: number, height: number) { return this.call("set_size", { width, height }); }
  setMinSize(width: number, height: number) { return this.call("set_min_size", { width, height }); }
  isMaximized() { return this.call<boolean>("is_maximized"); }
  isVisible() { return this.call<boolean>("is_visible"); }
  isFocused() { return this.call<boolean>("is_focused"); }
  title() { return this.call<string>("title"); }
  isDecorated() { return this.call<boolean>("is_decorated"); }
  isResizable() { return this.call<boolean>("is_resizable"); }
  isFullscreen() { return this.call<boolean>("is_fullscreen"); }
  innerSize() { return this.call<{ width: number; height: number }>("inner_size"); }
  outerSize() { return this.call<{ width: number; height: number }>("outer_size"); }
  outerPosition() { return this.call<{ x: number; y: number }>("outer_position"); }
  scaleFactor() { return this.call<number>("scale_factor"); }
}

export function currentWindow(): ShellWindow {
  return new ShellWindow(currentLabel());
}

export function windowByLabel(label: string): ShellWindow {
  return new ShellWindow(label);
}

export interface CreateWindowOptions {
  url: string;
  title: string;
  width: number;
  height: number;
  minWidth?: number;
  minHeight?: number;
  center?: boolean;
}

/** Opens a new window of our own pages; fails when the label is taken. */
export function createWindow(label: string, options: CreateWindowOptions): Promise<void> {
  return invoke("plugin:webview|create_webview_window", { label, options });
}
