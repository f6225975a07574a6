// The designer's width, kept in the interface's local storage.
export const WIDTH_KEY = "tazlo.report.designerWidth";
export const USUAL_WIDTH = 400;
export const MIN_WIDTH = 300;

/** The stored width; missing, unreadable or below 300 pixels gives the usual one. */
export function storedWidth(text: string | null): number {
  const n = Number(text);
  return text !== null && text.trim() !== "" && Number.isFinite(n) && n >= MIN_WIDTH ? Math.round(n) : USUAL_WIDTH;
}

/** A dragged width, kept between the narrowest and most of the window. */
export const clampWidth = (w: number, windowWidth: number) => Math.round(Math.max(MIN_WIDTH, Math.min(w, Math.max(MIN_WIDTH, windowWidth - 200))));
