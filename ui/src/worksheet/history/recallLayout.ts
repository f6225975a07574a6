// Where the Recall dialog's preview sits and how much of the dialog it takes.
// The share is the preview's, in percent; it is kept for the rest of the run.

export type PreviewPosition = "right" | "bottom";

export const PREVIEW_SHARE = 45;
export const MIN_SHARE = 15;
export const MAX_SHARE = 80;
/** One arrow key press moves the splitter this many pixels. */
const KEY_STEP_PX = 24;

export function previewPosition(pref: unknown): PreviewPosition {
  return pref === "bottom" ? "bottom" : "right";
}

export function clampShare(share: number): number {
  if (!Number.isFinite(share)) return PREVIEW_SHARE;
  return Math.min(MAX_SHARE, Math.max(MIN_SHARE, share));
}

/** The preview's share when the splitter is at the pointer, inside the box that list and preview share. */
export function shareAtPointer(position: PreviewPosition, box: { left: number; top: number; width: number; height: number }, x: number, y: number): number {
  const size = position === "right" ? box.width : box.height;
  if (!(size > 0)) return PREVIEW_SHARE;
  const fromEnd = position === "right" ? box.left + box.width - x : box.top + box.height - y;
  return clampShare((fromEnd / size) * 100);
}

/**
 * The share after an arrow key on the splitter, or null for another key. The arrow
 * towards the preview's far side shrinks it (Right when it is on the right, Down when
 * it is at the bottom); the opposite arrow grows it.
 */
export function shareAfterKey(position: PreviewPosition, key: string, share: number, size: number): number | null {
  const [grow, shrink] = position === "right" ? ["ArrowLeft", "ArrowRight"] : ["ArrowUp", "ArrowDown"];
  const step = (KEY_STEP_PX / (size > 0 ? size : 1)) * 100;
  if (key === grow) return clampShare(share + step);
  if (key === shrink) return clampShare(share - step);
  if (key === "Home") return MIN_SHARE;
  if (key === "End") return MAX_SHARE;
  return null;
}

let keptShare = PREVIEW_SHARE;

export function keptPreviewShare(): number {
  return keptShare;
}

export function keepPreviewShare(share: number): void {
  keptShare = clampShare(share);
}
