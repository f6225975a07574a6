// Turning a drawn element into an SVG text or a PNG, and PNGs onto the
// clipboard. Theme colours are written out, so a saved SVG looks the same
// outside the program.
import { toPng } from "html-to-image";
import { base64Of } from "../exports/io";
import { invoke } from "../platform/core";

/** `var(--name, fallback)` replaced by the theme's value (or the fallback). */
export function resolveThemeColours(text: string, root: Element = document.documentElement): string {
  const style = getComputedStyle(root);
  return text.replace(/var\((--[\w-]+)(?:,\s*([^()]*(?:\([^()]*\))?[^()]*))?\)/g, (_, name: string, fallback?: string) => {
    const v = style.getPropertyValue(name).trim();
    return v || (fallback ?? "").trim() || "currentColor";
  });
}

export function svgText(svg: SVGSVGElement): string {
  const copy = svg.cloneNode(true) as SVGSVGElement;
  copy.setAttribute("xmlns", "http://www.w3.org/2000/svg");
  const text = new XMLSerializer().serializeToString(copy);
  return `<?xml version="1.0" encoding="UTF-8"?>\n${resolveThemeColours(text)}\n`;
}

export function bytesOfDataUrl(url: string): Uint8Array {
  const comma = url.indexOf(",");
  if (comma < 0 || !url.slice(0, comma).includes("base64")) throw new Error("The image could not be made.");
  const bin = atob(url.slice(comma + 1));
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/** The element as PNG bytes at the pixel ratio, on the background colour. */
export async function pngOf(el: HTMLElement | SVGElement, pixelRatio: number, backgroundColor: string): Promise<Uint8Array> {
  let url: string;
  try {
    url = await toPng(el as HTMLElement, { pixelRatio, backgroundColor, cacheBust: false, skipFonts: true });
  } catch {
    throw new Error("The image could not be made.");
  }
  return bytesOfDataUrl(url);
}

/** The page's background colour, for images of what it shows. */
export function surfaceColour(): string {
  return getComputedStyle(document.documentElement).getPropertyValue("--tazlo-surface").trim() || "#ffffff";
}

/** PNG bytes onto the desktop's clipboard, through the shell. */
export async function copyPng(bytes: Uint8Array): Promise<void> {
  await invoke("plugin:clipboard-manager|write_image", { base64: base64Of(bytes) });
}
