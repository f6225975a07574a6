// A number cut at the cell's edge reads as another number ("1458801…" of
// 14588012.5): a number that does not fit shows an overflow mark instead,
// the whole value staying in the tooltip.

export const CELL_PADDING = 13;
export const OVERFLOW_MARK = "#";

/** The text a number cell shows: `textWidth` is the drawn width of `text`, `charWidth` that of one mark. */
export function numberCellText(text: string, width: number, textWidth: number, charWidth: number): { text: string; overflow: boolean } {
  const room = width - CELL_PADDING;
  if (textWidth <= room) return { text, overflow: false };
  return { text: OVERFLOW_MARK.repeat(Math.max(1, Math.min(Math.floor(room / Math.max(1, charWidth)), 12))), overflow: true };
}
