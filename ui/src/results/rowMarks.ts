// Per row of a result, the columns marked in it (NULL, or cut to the fetch
// limit). Most rows have none, so only rows with marks are kept: a list per
// row cost a slot for each of a million rows.

const NONE: readonly number[] = Object.freeze([]) as readonly number[];

export class RowMarks {
  private marked = new Map<number, readonly number[]>();
  private size = 0;

  /** Marks from per-row lists (missing lists mark nothing). */
  static of(lists: readonly (readonly number[] | undefined)[] = []): RowMarks {
    const m = new RowMarks();
    lists.forEach((l, i) => {
      if (l && l.length) m.marked.set(i, l);
    });
    m.size = lists.length;
    return m;
  }

  /** `count` rows from per-column lists of the rows marked in each column (as a batch sends them). */
  static ofColumns(count: number, columns: readonly (readonly number[])[]): RowMarks {
    const m = new RowMarks();
    m.size = count;
    // Rows marked in the same columns share one list.
    const shared = new Map<string, readonly number[]>();
    const byRow = new Map<number, number[]>();
    columns.forEach((rows, c) => {
      for (const k of rows) {
        if (!(k >= 0 && k < count)) throw new Error(`A batch column names row ${k} of ${count}.`);
        const l = byRow.get(k);
        if (l) l.push(c);
        else byRow.set(k, [c]);
      }
    });
    for (const [k, l] of byRow) {
      const key = l.join(",");
      let s = shared.get(key);
      if (!s) shared.set(key, (s = Object.freeze(l)));
      m.marked.set(k, s);
    }
    return m;
  }

  get length(): number {
    return this.size;
  }

  /** The columns marked in row `i` (none outside the rows). */
  at(i: number): readonly number[] {
    return this.marked.get(i) ?? NONE;
  }

  has(i: number, col: number): boolean {
    const l = this.marked.get(i);
    return !!l && l.includes(col);
  }

  push(list: readonly number[] | undefined): void {
    if (list && list.length) this.marked.set(this.size, list);
    this.size++;
  }

  /** Unmarked rows up to `n` rows in all. */
  padTo(n: number): void {
    if (n > this.size) this.size = n;
  }

  /** Appends the rows of another list from row `from` up to row `to`. */
  append(other: RowMarks, from = 0, to = other.length): void {
    const base = this.size - from;
    for (const [k, l] of other.marked) if (k >= from && k < to) this.marked.set(base + k, l);
    this.size += Math.max(0, Math.min(to, other.size) - from);
  }

  truncate(n: number): void {
    if (n >= this.size) return;
    for (const k of [...this.marked.keys()]) if (k >= n) this.marked.delete(k);
    this.size = Math.max(0, n);
  }

  copy(): RowMarks {
    const m = new RowMarks();
    m.marked = new Map(this.marked);
    m.size = this.size;
    return m;
  }

  /** Replaces row `i`'s marks in place. */
  set(i: number, list: readonly number[]): void {
    if (list.length) this.marked.set(i, list);
    else this.marked.delete(i);
  }

  /** A copy with row `i`'s marks replaced. */
  withRow(i: number, list: readonly number[]): RowMarks {
    const m = this.copy();
    m.set(i, list);
    return m;
  }

  /** A copy with one more row. */
  plus(list: readonly number[]): RowMarks {
    const m = this.copy();
    m.push(list);
    return m;
  }

  /** A new list of the rows `keep` takes. */
  filter(keep: (list: readonly number[], i: number) => boolean): RowMarks {
    const m = new RowMarks();
    for (let i = 0; i < this.size; i++) if (keep(this.at(i), i)) m.push(this.at(i));
    return m;
  }

  map<T>(fn: (list: readonly number[], i: number) => T): T[] {
    const out = new Array<T>(this.size);
    for (let i = 0; i < this.size; i++) out[i] = fn(this.at(i), i);
    return out;
  }

  slice(from = 0, to = this.size): number[][] {
    const out: number[][] = [];
    for (let i = Math.max(0, from); i < Math.min(to, this.size); i++) out.push([...this.at(i)]);
    return out;
  }

  /** Written as the lists of its rows. */
  toJSON(): number[][] {
    return this.slice();
  }
}
