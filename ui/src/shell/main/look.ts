// Look and theme of the document: data-theme, data-palette and data-style
// on the root, page zoom, the preference colour variables, the native frame
// theme and the caption colour.
import { call } from "../../commands/client";
import { invoke } from "../../platform/core";

/** Named palettes and whether each is dark. */
export const PALETTES: Readonly<Record<string, "light" | "dark">> = {
  atomOneLight: "light",
  ayuDark: "dark",
  ayuLight: "light",
  catppuccinLatte: "light",
  catppuccinMocha: "dark",
  cityLights: "dark",
  dracula: "dark",
  eclipse: "light",
  githubDark: "dark",
  githubLight: "light",
  githubPrimer: "light",
  moonlight: "dark",
  nightOwl: "dark",
  noctis: "dark",
  oneDarkPro: "dark",
  oneMonokai: "dark",
  tokyoNight: "dark",
  warmLight: "light",
};

export type ThemeAttr = "light" | "dark" | "windows" | "high-contrast" | null;

export function themeAttribute(theme: unknown): { theme: ThemeAttr; palette: string | null } {
  const t = typeof theme === "string" ? theme : "";
  if (Object.prototype.hasOwnProperty.call(PALETTES, t)) return { theme: PALETTES[t], palette: t };
  if (t === "light" || t === "custom") return { theme: "light", palette: null };
  if (t === "windows") return { theme: "windows", palette: null };
  if (t === "dark") return { theme: "dark", palette: null };
  if (t === "highContrast") return { theme: "high-contrast", palette: null };
  return { theme: null, palette: null };
}

export function styleAttribute(look: unknown): "classic" | "fluent" {
  return look === "classic" ? "classic" : "fluent";
}

/** The frame theme: dark and high-contrast give dark; light and windows light; otherwise the desktop's. */
export function frameTheme(attr: ThemeAttr, prefersDark: boolean): "dark" | "light" {
  if (attr === "dark" || attr === "high-contrast") return "dark";
  if (attr === "light" || attr === "windows") return "light";
  return prefersDark ? "dark" : "light";
}

const COLOR_SLOTS = [
  "accent", "workspace", "panel", "toolbar", "menu", "statusBar", "border", "tabActive", "tabInactive",
  "hover", "selection", "focus", "info", "success", "warning", "error",
];

const CSS_COLOR = /^(#[0-9a-fA-F]{3,8}|rgba?\([0-9.,\s%]+\)|hsla?\([0-9.,\s%deg]+\)|[a-zA-Z]+)$/;

/** The colour and font variables built from the preferences; values that are not colours are left out. */
export function preferenceCss(get: (key: string) => unknown): string {
  const lines: string[] = [];
  for (const slot of COLOR_SLOTS) {
    const v = get(`appearance.color.${slot}`);
    if (typeof v === "string" && v.trim() !== "" && CSS_COLOR.test(v.trim())) {
      lines.push(`  --tazlo-color-${slot.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase())}: ${v.trim()};`);
    }
  }
  const family = get("editor.font.family");
  if (typeof family === "string" && family.trim() !== "" && !/[;{}<>]/.test(family)) lines.push(`  --tazlo-font-editor: ${family.trim()};`);
  const size = get("editor.font.size");
  if (typeof size === "number" && Number.isFinite(size) && size > 0) lines.push(`  --tazlo-font-editor-size: ${size}px;`);
  return lines.length ? `:root {\n${lines.join("\n")}\n}\n` : "";
}

let lastCaption: string | null = null;
let lastFrame: string | null = null;

export function applyLook(get: (key: string) => unknown, doc: Document = document): void {
  const root = doc.documentElement;
  const { theme, palette } = themeAttribute(get("appearance.theme"));
  if (theme) root.setAttribute("data-theme", theme);
  else root.removeAttribute("data-theme");
  if (palette) root.setAttribute("data-palette", palette);
  else root.removeAttribute("data-palette");
  root.setAttribute("data-style", styleAttribute(get("appearance.ui.look")));

  let style = doc.getElementById("tazlo-preferences-style");
  if (!style) {
    style = doc.createElement("style");
    style.id = "tazlo-preferences-style";
    doc.head.appendChild(style);
  }
  style.textContent = preferenceCss(get);

  try {
    const scale = Number(get("appearance.ui.scale"));
    (root.style as CSSStyleDeclaration & { zoom: string }).zoom = Number.isFinite(scale) && scale > 0 ? `${scale}%` : "";
  } catch (e) {
    console.error("[Tazlo IDE] Could not apply UI scaling", e);
  }

  const prefersDark = typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches;
  const frame = frameTheme(theme, prefersDark);
  if (frame !== lastFrame) {
    lastFrame = frame;
    invoke("plugin:window|set_theme", { value: frame }).catch((e) => console.error("[Tazlo IDE] Could not apply the window frame theme", e));
  }
  sendCaptionColor(doc);
}

export function sendCaptionColor(doc: Document = document): void {
  let bg = "";
  try {
    bg = getComputedStyle(doc.documentElement).getPropertyValue("--tazlo-bg").trim();
  } catch {
    return;
  }
  if (bg === lastCaption) return;
  lastCaption = bg;
  call("set_caption_color", bg ? { color: bg } : {}).catch((e) => console.error("[Tazlo IDE] Could not color the title bar", e));
}

/** Applies the look now and after every change; also follows the desktop's dark/light switch. */
export function installLook(get: (key: string) => unknown, subscribe: (l: () => void) => () => void): () => void {
  const apply = () => applyLook(get);
  apply();
  const off = subscribe(apply);
  let mq: MediaQueryList | null = null;
  if (typeof matchMedia === "function") {
    mq = matchMedia("(prefers-color-scheme: dark)");
    mq.addEventListener?.("change", apply);
  }
  return () => {
    off();
    mq?.removeEventListener?.("change", apply);
  };
}
