// One way to write how many rows a result holds, for the tab, the toolbar and the status line.

/** "1,234" or "1,234+" when more rows remain in the database. */
export function rowCountText(n: number, more: boolean): string {
  return `${n.toLocaleString("en-US")}${more ? "+" : ""}`;
}

/** The status line's count: the focused row's place when a row has focus, else the count alone. */
export function rowPlaceText(focusRow: number | null, fetched: number, more: boolean): string {
  if (focusRow == null) return `${rowCountText(fetched, more)} ${fetched === 1 && !more ? "row" : "rows"} fetched`;
  return `Row ${focusRow.toLocaleString("en-US")} of ${rowCountText(fetched, more)} fetched`;
}
