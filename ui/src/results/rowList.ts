// The rows of a result as the page holds them. Pages of a run come as row
// arrays; a pass over all rows comes column by column, one text per column
// whose cells each end with a NUL, and is kept so: a cell is cut from its
// column's text when it is read. A million rows held as an array of arrays
// of strings cost the web process ten times their text; as column texts
// with where every sixteenth cell starts they cost little more than it.

const STEP = 16;

interface ColumnText {
  text: string;
  /** Where cells 0, STEP, 2·STEP, … start in `text`. */
  marks: Uint32Array;
  // The cell after the one read last, and where it starts: rows are mostly
  // read in order, and then each read is one search.
  nextRow: number;
  nextAt: number;
}

/** Rows kept as they came: arrays, or columns (a null column holds "" in every row). */
type Chunk = { rows: string[][] } | { count: number; first: number; columns: (ColumnText | null)[] };

const NO_ROW: readonly string[] = Object.freeze([]) as readonly string[];

/** A column of `count` NUL-ended cells; a text that does not hold exactly that many is refused. */
export function columnText(text: string, count: number): ColumnText {
  const marks = new Uint32Array(Math.ceil(count / STEP));
  let at = -1;
  for (let k = 0; k < count; k++) {
    if (k % STEP === 0) marks[k / STEP] = at + 1;
    at = text.indexOf("\0", at + 1);
    if (at < 0) break;
  }
  if (count === 0 ? text !== "" : at < 0 || at !== text.length - 1) {
    const held = text === "" ? 0 : text.split("\0").length - 1;
    throw new Error(`A batch column holds ${held} cells where ${count} were sent.`);
  }
  return { text, marks, nextRow: 0, nextAt: 0 };
}

// Where cell `k` starts; the column's length for the cell after the last.
function startOf(c: ColumnText, k: number): number {
  let row: number, at: number;
  if (c.nextRow <= k && c.nextRow >= k - (k % STEP)) {
    row = c.nextRow;
    at = c.nextAt;
  } else {
    row = Math.min(k - (k % STEP), (c.marks.length - 1) * STEP);
    at = c.marks[row / STEP];
  }
  for (; row < k; row++) at = c.text.indexOf("\0", at) + 1;
  return at;
}

function sizeOf(c: Chunk): number {
  return "rows" in c ? c.rows.length : c.count;
}

function cellOf(c: ColumnText | null, k: number): string {
  if (!c) return "";
  const from = startOf(c, k);
  const end = c.text.indexOf("\0", from);
  c.nextRow = k + 1;
  c.nextAt = end + 1;
  return c.text.slice(from, end);
}

// Row arrays are copied when another list takes them, as their owner may
// still push to them; column chunks never change and are shared.
function shared(c: Chunk, from = 0, to = sizeOf(c)): Chunk {
  return "rows" in c ? { rows: c.rows.slice(from, to) } : { count: to - from, first: c.first + from, columns: c.columns };
}

export class RowList {
  private chunks: Chunk[] = [];
  private starts: number[] = [];
  private last = 0;
  private size = 0;
  // Row arrays this list made itself: only these take pushes, as arrays
  // handed to `of` may be held elsewhere too.
  private owned = new WeakSet<Chunk>();

  /** Rows held as arrays; the list keeps `rows` itself, so it is not to be changed afterwards. */
  static of(rows: readonly (readonly string[])[] = []): RowList {
    const list = new RowList();
    if (rows.length) list.add({ rows: rows as string[][] });
    return list;
  }

  /**
   * `count` rows from NUL-ended column texts (null: a column of ""); throws
   * when a text does not hold `count` cells. Beside `base` (another list of
   * the same batch), a column whose text equals base's column shares it.
   */
  static ofColumns(count: number, texts: readonly (string | null)[], base?: RowList): RowList {
    const c = base?.chunks.length === 1 ? base.chunks[0] : undefined;
    const same = c && !("rows" in c) && c.count === count && c.first === 0 ? c.columns : [];
    const list = new RowList();
    const columns = texts.map((t, i) => (t === null ? null : same[i]?.text === t ? same[i] : columnText(t, count)));
    if (count) list.add({ count, first: 0, columns });
    return list;
  }

  get length(): number {
    return this.size;
  }

  private add(c: Chunk): void {
    this.starts.push(this.size);
    this.chunks.push(c);
    this.size += sizeOf(c);
  }

  private find(i: number): number {
    const s = this.starts;
    let at = this.last;
    if (at < s.length && s[at] <= i && (at + 1 === s.length || s[at + 1] > i)) return at;
    let lo = 0, hi = s.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (s[mid] <= i) lo = mid;
      else hi = mid - 1;
    }
    this.last = at = lo;
    return at;
  }

  /** One cell; "" outside the rows or the row's cells. */
  cell(i: number, col: number): string {
    if (!(i >= 0 && i < this.size)) return "";
    const at = this.find(i);
    const c = this.chunks[at];
    const k = i - this.starts[at];
    if ("rows" in c) return c.rows[k][col] ?? "";
    return col >= 0 && col < c.columns.length ? cellOf(c.columns[col], k + c.first) : "";
  }

  /** One row's cells, or undefined outside the rows. Not to be changed. */
  at(i: number): readonly string[] | undefined {
    if (!(i >= 0 && i < this.size)) return undefined;
    const at = this.find(i);
    const c = this.chunks[at];
    const k = i - this.starts[at];
    if ("rows" in c) return c.rows[k];
    return c.columns.map((col) => cellOf(col, k + c.first));
  }

  /** One row's cells; an empty row outside the rows. */
  row(i: number): readonly string[] {
    return this.at(i) ?? NO_ROW;
  }

  /** Appends one row. */
  push(row: readonly string[]): void {
    const tail = this.chunks[this.chunks.length - 1];
    if (tail && "rows" in tail && this.owned.has(tail)) {
      tail.rows.push(row as string[]);
      this.size++;
      return;
    }
    const own = { rows: [row as string[]] };
    this.owned.add(own);
    this.add(own);
  }

  /** Appends the rows of another list from row `from` up to row `to`. */
  append(other: RowList, from = 0, to = other.length): void {
    for (let at = 0; at < other.chunks.length; at++) {
      const c = other.chunks[at];
      const start = other.starts[at];
      const n = sizeOf(c);
      if (start + n <= from || start >= to || !n) continue;
      const part = shared(c, Math.max(0, from - start), Math.min(n, to - start));
      if ("rows" in part) this.owned.add(part);
      this.add(part);
    }
  }

  /** Replaces row `i` in place; a column chunk is split around it. */
  set(i: number, row: readonly string[]): void {
    if (!(i >= 0 && i < this.size)) return;
    const at = this.find(i);
    const c = this.chunks[at];
    const k = i - this.starts[at];
    if ("rows" in c && this.owned.has(c)) {
      c.rows[k] = row as string[];
      return;
    }
    const own = { rows: [row as string[]] };
    this.owned.add(own);
    const parts = [shared(c, 0, k), own, shared(c, k + 1)].filter((p) => sizeOf(p) > 0);
    for (const p of parts) if ("rows" in p) this.owned.add(p);
    this.chunks.splice(at, 1, ...parts);
    this.starts = [];
    let n = 0;
    for (const p of this.chunks) {
      this.starts.push(n);
      n += sizeOf(p);
    }
    this.last = 0;
  }

  /** A copy with row `i` replaced. */
  withRow(i: number, row: readonly string[]): RowList {
    const list = new RowList();
    list.append(this, 0, i);
    list.push(row);
    list.append(this, i + 1);
    return list;
  }

  /** Rows of "" up to `n` rows in all. */
  padTo(n: number): void {
    if (n > this.size) this.add({ count: n - this.size, first: 0, columns: [] });
  }

  /** Keeps the first `n` rows. */
  truncate(n: number): void {
    if (n >= this.size) return;
    if (n <= 0) {
      this.chunks = [];
      this.starts = [];
      this.size = 0;
      this.last = 0;
      return;
    }
    const at = this.find(n - 1);
    const c = this.chunks[at];
    const keep = n - this.starts[at];
    this.chunks.length = at;
    this.starts.length = at;
    this.size = this.starts.length ? this.starts[at - 1] + sizeOf(this.chunks[at - 1]) : 0;
    this.last = 0;
    const kept = shared(c, 0, keep);
    if ("rows" in kept) this.owned.add(kept);
    this.add(kept);
  }

  /** A list of the same rows that later changes of either do not reach. */
  copy(): RowList {
    const list = new RowList();
    list.append(this);
    return list;
  }

  /** The characters of all cells. */
  chars(): number {
    let n = 0;
    for (const c of this.chunks) {
      if ("rows" in c) {
        for (const r of c.rows) for (const v of r) n += v.length;
        continue;
      }
      if (!c.count) continue;
      for (const col of c.columns) {
        if (!col) continue;
        n += startOf(col, c.first + c.count) - startOf(col, c.first) - c.count;
      }
    }
    return n;
  }

  slice(from = 0, to = this.size): string[][] {
    const a = Math.max(0, from < 0 ? this.size + from : from);
    const b = Math.min(this.size, to < 0 ? this.size + to : to);
    const out: string[][] = [];
    for (let i = a; i < b; i++) out.push(this.row(i) as string[]);
    return out;
  }

  map<T>(fn: (row: readonly string[], i: number) => T): T[] {
    const out = new Array<T>(this.size);
    for (let i = 0; i < this.size; i++) out[i] = fn(this.row(i), i);
    return out;
  }

  /** A new list of the rows `keep` takes. */
  filter(keep: (row: readonly string[], i: number) => boolean): RowList {
    const out: string[][] = [];
    for (let i = 0; i < this.size; i++) {
      const r = this.row(i);
      if (keep(r, i)) out.push(r as string[]);
    }
    return RowList.of(out);
  }

  /** A copy with one more row at the end. */
  plus(row: readonly string[]): RowList {
    const list = this.copy();
    list.push(row);
    return list;
  }

  /** Written as the arrays of its rows. */
  toJSON(): string[][] {
    return this.slice();
  }
}
