// Clipboard text as rows for pasting into an editable result.

/** Rows of tab-separated cells; a cell opened by a double quote runs to its closing quote. */
export function splitPaste(text: string): string[][] {
  let t = text.replace(/\r\n?/g, "\n");
  if (t.endsWith("\n")) t = t.slice(0, -1);
  const rows: string[][] = [];
  let row: string[] = [];
  let i = 0;
  for (;;) {
    let cell = "";
    if (t[i] === '"') {
      i++;
      for (; i < t.length; i++) {
        if (t[i] === '"') {
          if (t[i + 1] === '"') { cell += '"'; i++; continue; }
          i++;
          break;
        }
        cell += t[i];
      }
      while (i < t.length && t[i] !== "\t" && t[i] !== "\n") cell += t[i++];
    } else {
      while (i < t.length && t[i] !== "\t" && t[i] !== "\n") cell += t[i++];
    }
    row.push(cell);
    if (i >= t.length) { rows.push(row); break; }
    if (t[i] === "\n") { rows.push(row); row = []; }
    i++;
  }
  return rows;
}

export interface PastePlan {
  /** Rows of column position → value (null for an empty cell). */
  rows: Array<Record<number, string | null>>;
  asNewRows: boolean;
}

/** What the grid copied last: its text, and the columns and values behind it. */
export interface OwnCopy {
  text: string;
  columns: string[];
  values: (string | null)[][];
}

/** Where pasted cells go: by a header of column names, else the visible columns from the current one. */
export function planPaste(text: string, columns: string[], visible: number[], currentPos: number, askNew = false, own?: OwnCopy | null): PastePlan {
  if (own && own.text === text) return planOwnPaste(own, columns, visible, currentPos, askNew);
  const cells = splitPaste(text);
  const names = columns.map((c) => c.toLowerCase());
  const header = cells.length > 1 && cells[0].every((c) => names.includes(c.trim().toLowerCase()));
  const body = header ? cells.slice(1) : cells;
  const targets: Array<number | null> = header
    ? cells[0].map((c) => {
        const exact = columns.indexOf(c.trim());
        return exact >= 0 ? exact : names.indexOf(c.trim().toLowerCase());
      })
    : body[0]?.map((_, k) => visible[currentPos + k] ?? null) ?? [];
  const wholeRows = header ? targets.filter((t) => t !== null && t >= 0).length >= visible.length : body.length > 1 && body.every((r) => r.length === visible.length);
  const rows = body.map((r) => {
    const out: Record<number, string | null> = {};
    r.forEach((v, k) => {
      const col = header ? targets[k] : (wholeRows ? visible[k] : targets[k]);
      if (col !== null && col !== undefined && col >= 0) out[col] = v === "" ? null : v;
    });
    return out;
  });
  return { rows, asNewRows: askNew || wholeRows };
}

// The grid's own copy pasted back: its values as they were (a NULL stays
// NULL, an empty text stays empty). Several copied columns go to the columns
// of their names when this result has them all; otherwise, as for a single
// column, the cells go from the current column on.
function planOwnPaste(own: OwnCopy, columns: string[], visible: number[], currentPos: number, askNew: boolean): PastePlan {
  const names = columns.map((c) => c.toLowerCase());
  const byName = own.columns.map((c) => {
    const exact = columns.indexOf(c);
    return exact >= 0 ? exact : names.indexOf(c.toLowerCase());
  });
  const named = own.columns.length > 1 && byName.every((t) => t >= 0);
  const targets = named ? byName : own.columns.map((_, k) => visible[currentPos + k] ?? -1);
  const wholeRows = named ? new Set(byName).size >= visible.length : own.values.length > 1 && own.columns.length === visible.length;
  const rows = own.values.map((r) => {
    const out: Record<number, string | null> = {};
    r.forEach((v, k) => {
      const col = wholeRows && !named ? visible[k] : targets[k];
      if (col !== undefined && col >= 0) out[col] = v;
    });
    return out;
  });
  return { rows, asNewRows: askNew || wholeRows };
}
