// The editor zoom's bounds and steps, shared by the status bar control and the zoom commands.
export const ZOOM_MIN = 50;
export const ZOOM_MAX = 300;

/** The next multiple of 10 up or down, within the bounds. */
export function zoomStep(value: number, dir: 1 | -1): number {
  const next = dir > 0 ? Math.floor(value / 10) * 10 + 10 : Math.ceil(value / 10) * 10 - 10;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, next));
}
